@ECHO OFF
REM Starts the Nalvo desktop system from its installation directory:
REM the title program, then the main loop.
NALVO_P1.EXE
NALVO_P2.BAT
