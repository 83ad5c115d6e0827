# Installs a folder of the machine's files (included by install(CODE), at install time, when
# the build has laid the folder out): every file of FROM (or only the paths FILES of it, when
# given) at its path under NAME, programs of the machine (ELF executables, whatever their
# names) under LIB/NAME with mode 755, the rest under DATA/NAME with mode 644. LIB and DATA
# are relative to the installation prefix. With CMAKE_INSTALL_DO_STRIP (cpack's
# CPACK_STRIP_FILES, cmake --install --strip) the programs are stripped; the machine's exec
# needs only their program note, which stripping keeps.
if(NOT FILES)
  file(GLOB_RECURSE FILES LIST_DIRECTORIES false RELATIVE ${FROM} ${FROM}/*)
endif()
if(NOT FILES)
  message(FATAL_ERROR "${FROM} is empty: build the project before installing it")
endif()
# file(INSTALL) puts DESTDIR in front of its destination itself
set(root ${CMAKE_INSTALL_PREFIX})
foreach(f IN LISTS FILES)
  if(NOT EXISTS ${FROM}/${f})
    message(FATAL_ERROR "${FROM}/${f} is missing: build the project before installing it")
  endif()
  file(READ ${FROM}/${f} magic LIMIT 4 HEX)
  get_filename_component(sub ${f} DIRECTORY)
  if(magic STREQUAL "7f454c46")
    set(dest ${root}/${LIB}/${NAME}/${sub})
    file(INSTALL ${FROM}/${f} DESTINATION ${dest} FILE_PERMISSIONS OWNER_READ OWNER_WRITE
      OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    if(CMAKE_INSTALL_DO_STRIP)
      get_filename_component(file_name ${f} NAME)
      execute_process(COMMAND ${STRIP} $ENV{DESTDIR}${dest}/${file_name}
        RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "cannot strip $ENV{DESTDIR}${dest}/${file_name}")
      endif()
    endif()
  else()
    file(INSTALL ${FROM}/${f} DESTINATION ${root}/${DATA}/${NAME}/${sub}
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
