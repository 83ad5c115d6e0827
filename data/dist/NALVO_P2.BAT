@ECHO OFF
REM The main loop of the Nalvo system: the shell with the profile %1, started again
REM after each end until the start menu shuts the system down (status 3). Status 4 or more:
REM the shell cannot start, and the loop stops.
:LOOP
NALVO.EXE %1
IF ERRORLEVEL 4 GOTO FAILED
IF NOT ERRORLEVEL 3 GOTO LOOP
GOTO END
:FAILED
ECHO Nalvo has stopped.
:END
