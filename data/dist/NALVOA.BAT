@ECHO OFF
REM The start of the Nalvo system installed in %s: the title program, then the main
REM loop, both in the installation directory. The installer wrote its drive and directory.
%d
CD %s
NALVO_P1.EXE
NALVO_P2.BAT NALVO.INI
