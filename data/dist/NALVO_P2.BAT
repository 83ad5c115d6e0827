@ECHO OFF
REM The main loop of the Nalvo desktop system: the shell.
NALVO.EXE
