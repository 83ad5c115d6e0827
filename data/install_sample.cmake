# Makes the sample installation (cmake -P) by running the installer as a user would: drive A
# is DRIVE_A, drive B the distribution DIST; SETUP.EXE is started from B:\ and takes its
# defaults, the keys of the input script SCRIPT (data/defaults/setup.script). With files of
# the list LIST missing (not built yet) it is started with an argument, so that it installs
# what there is. The installation is made anew when a file of the distribution or SCRIPT
# is newer than STAMP. Then the files EXTRAS (relative to BUILT: the stand-ins and samples
# that the shell's environment provides) are added beside it, and the desktop items ITEMS
# (title, command, ...) at the end of its profile, as the start menu's "Desk Top" dialog
# adds them.
set(fresh TRUE)
if(EXISTS ${STAMP})
  file(GLOB_RECURSE dist_files ${DIST}/*)
  set(fresh FALSE)
  foreach(f IN LISTS dist_files)
    if(${f} IS_NEWER_THAN ${STAMP})
      set(fresh TRUE)
    endif()
  endforeach()
  if(${SCRIPT} IS_NEWER_THAN ${STAMP})
    set(fresh TRUE)
  endif()
  foreach(f IN LISTS EXTRAS)
    if(${BUILT}/${f} IS_NEWER_THAN ${STAMP})
      set(fresh TRUE)
    endif()
  endforeach()
endif()
if(NOT fresh)
  return()
endif()

set(force)
file(STRINGS ${LIST} lines)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^#" AND NOT line STREQUAL "" AND NOT EXISTS ${DIST}/${line})
    set(force /F)
  endif()
endforeach()

file(REMOVE_RECURSE ${DRIVE_A}/NALVO)
execute_process(COMMAND ${PC98} run --headless --drive A=${DRIVE_A} --drive B=${DIST}
    --cd "B:\\" --input ${SCRIPT} SETUP.EXE ${force}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installer failed on ${DIST} (exit ${status}):\n${out}\n${err}")
endif()
foreach(f IN LISTS EXTRAS)
  get_filename_component(dir ${DRIVE_A}/NALVO/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${BUILT}/${f} ${DRIVE_A}/NALVO/${f})
endforeach()
set(profile ${DRIVE_A}/NALVO/NALVO.INI)
file(SIZE ${profile} size)
math(EXPR at "${size} - 2")
file(READ ${profile} end OFFSET ${at} HEX)
if(NOT end STREQUAL "0d0a")
  message(FATAL_ERROR "the installed profile ${profile} does not end with a line end")
endif()
list(LENGTH ITEMS count)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET ITEMS ${i} title)
    list(GET ITEMS ${j} command)
    file(APPEND ${profile} "-M${title}\r\n${command}\r\n")
  endforeach()
endif()
file(TOUCH ${STAMP})
