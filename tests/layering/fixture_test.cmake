# The layering check run on a small tree with known violations (fixture/): it must fail and name
# exactly these includes, and none of the allowed ones.
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_LIST_DIR}/fixture
  -P ${CMAKE_CURRENT_LIST_DIR}/layering.cmake RESULT_VARIABLE status ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "expected the check to fail on the fixture; it passed:\n${out}")
endif()
set(expected
  "machine/state.h: \"kit/kit.h\": machine/ may not include from kit/"
  "pc98/run.cpp: \"kit/kit.h\": pc98/ may not include from kit/"
  "kit/draw.cpp: \"machine/state.h\": the suite includes only the platform headers"
  "icons/editor.cpp: \"standins/shell/desktop.h\": icons/ may not include from standins/"
  "icons/editor.cpp: <unistd.h>: the suite includes no host header"
  "icons/editor.cpp: \"../kit/kit.h\": include by the path from the tree's root"
  "6 include(s) break the layering")
foreach(line ${expected})
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected in the output: ${line}\nactual output:\n${out}")
  endif()
endforeach()
# The allowed includes: none of them is named.
foreach(clean "(^|\n)standins/" "(^|\n)tests/" "machine/state.h: \"machine/hw.h\""
    "kit/draw.cpp: \"machine/(platform|dos_errors).h\"" "<string.h>" "\"start/groups.h\""
    "pc98/run.cpp: \"machine/state.h\"")
  if(out MATCHES "${clean}")
    message(FATAL_ERROR "an allowed include was named (${clean}):\n${out}")
  endif()
endforeach()
