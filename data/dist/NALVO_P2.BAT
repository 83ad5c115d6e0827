@ECHO OFF
REM The main loop of the Nalvo system: the shell with the profile %1, started again
REM after each end until the start menu shuts the system down (status 3). Status 4 or more:
REM the shell cannot go on, and the loop stops. Before each start the error level is set to
REM 255, which no end of the shell leaves: a start that does not happen (no NALVO.EXE, or a
REM file of that name that is no program) leaves the level as it was, and the loop stops.
:LOOP
IF NOT EXIST NALVO.EXE GOTO NOSHELL
COMMAND /C EXIT 255
NALVO.EXE %1
IF ERRORLEVEL 255 GOTO NOSHELL
IF ERRORLEVEL 4 GOTO FAILED
IF NOT ERRORLEVEL 3 GOTO LOOP
GOTO END
:NOSHELL
ECHO Cannot start NALVO.EXE.
:FAILED
ECHO Nalvo has stopped.
:END
