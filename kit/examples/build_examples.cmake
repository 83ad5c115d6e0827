# Installs the kit's component "dev" of the build BUILD_DIR into STAGE and builds each of
# EXAMPLES (DIR/PROGRAM=DESTINATION: the example DIR of the installed examples, the program it
# makes, the folder it goes to) in WORK/DIR with the C++ compiler CXX, then copies the program
# to its destination when it changed (cmake -P). The installed examples lie in
# STAGE/DATADIR/nalvo-kit/examples, as cmake/kit_install.cmake puts them.
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component dev --prefix ${STAGE}
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installing the kit into ${STAGE} failed:\n${err}")
endif()
foreach(example IN LISTS EXAMPLES)
  string(REGEX MATCH "^([^/]+)/([^=]+)=(.*)$" _ ${example})
  set(dir ${CMAKE_MATCH_1})
  set(program ${CMAKE_MATCH_2})
  set(destination ${CMAKE_MATCH_3})
  set(source ${STAGE}/${DATADIR}/nalvo-kit/examples/${dir})
  set(build ${WORK}/${dir})
  if(NOT EXISTS ${build}/CMakeCache.txt)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${build}
        -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_PREFIX_PATH=${STAGE}
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      file(REMOVE ${build}/CMakeCache.txt)
      message(FATAL_ERROR "configuring the example ${dir} failed:\n${out}\n${err}")
    endif()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the example ${dir} failed:\n${out}\n${err}")
  endif()
  file(MAKE_DIRECTORY ${destination})
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${build}/${program} ${destination}/${program})
endforeach()
