# The layering of the tree, checked on its sources: every quoted include that names a folder
# of the tree ("kit/kit.h") must name a folder that the including folder may use, and the suite
# (the kit and the programs) may include only the platform headers of machine/ and the standard
# C headers, nothing of Linux.
#
#   cmake -DROOT=DIR -P layering.cmake     checks the tree at DIR; exits 1 naming each violation
#
# The layers, from the ground: machine; the kit and the front end pc98 above it; the programs
# above the kit; the stand-ins, the tools and the data's sample program on top; the tests and
# benchmarks over everything. A folder not in the table below is not checked.
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=DIR -P layering.cmake")
endif()

set(programs icons start computer wastebin install)
set(everything machine pc98 kit ${programs} standins tools data tests bench)
# may_<folder>: the folders its sources may include from.
set(may_machine machine)
set(may_pc98 machine pc98)
set(may_kit machine kit)
foreach(p ${programs})
  set(may_${p} machine kit ${programs})
endforeach()
set(may_standins machine kit ${programs} standins)
set(may_tools machine kit ${programs} tools)
set(may_data machine kit ${programs} data)
set(may_tests ${everything})
set(may_bench ${everything})
# The suite: the platform headers are all it may include of machine/.
set(suite kit ${programs})
set(platform_headers machine/platform.h machine/hw.h machine/dos.h machine/dos_errors.h
  machine/program_note.h)   # the note: what marks a program of this machine, and an accessory
set(c_headers assert.h ctype.h errno.h float.h inttypes.h limits.h math.h setjmp.h stdarg.h
  stdbool.h stddef.h stdint.h stdio.h stdlib.h string.h time.h)

set(violations 0)
macro(violation text)
  message("${src}: ${text}")
  math(EXPR violations "${violations} + 1")
endmacro()
# A violation unless item is one of the list named.
macro(violation_unless_in item list text)
  list(FIND ${list} ${item} at)
  if(at EQUAL -1)
    violation("${text}")
  endif()
endmacro()
foreach(folder ${everything})
  if(NOT IS_DIRECTORY ${ROOT}/${folder})
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h
    ${ROOT}/${folder}/*.c)
  list(FIND suite ${folder} in_suite)
  list(FILTER sources EXCLUDE REGEX "^tests/layering/fixture/")   # breaks it on purpose
  foreach(src ${sources})
    file(STRINGS ${ROOT}/${src} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(header ${CMAKE_MATCH_1})
        if(header MATCHES "^\\.\\./")
          violation("\"${header}\": include by the path from the tree's root")
        elseif(header MATCHES "^([^/]+)/")
          set(top ${CMAKE_MATCH_1})
          list(FIND everything ${top} known)
          list(FIND may_${folder} ${top} allowed)
          if(known GREATER -1 AND allowed EQUAL -1)
            violation("\"${header}\": ${folder}/ may not include from ${top}/ (a layer above it)")
          elseif(top STREQUAL "machine" AND in_suite GREATER -1)
            violation_unless_in(${header} platform_headers
              "\"${header}\": the suite includes only the platform headers of machine/ (${platform_headers})")
          endif()
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>" AND in_suite GREATER -1)
        violation_unless_in(${CMAKE_MATCH_1} c_headers
          "<${CMAKE_MATCH_1}>: the suite includes no host header, only the standard C headers")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) break the layering")
endif()
message("layering kept")
