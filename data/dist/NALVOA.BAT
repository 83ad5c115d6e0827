@ECHO OFF
REM The start of the Nalvo system: the title program, then the main loop, both in the
REM installation directory. An installation elsewhere changes the two lines below.
A:
CD \NALVO
NALVO_P1.EXE
NALVO_P2.BAT NALVO.INI
