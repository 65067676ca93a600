# Run by the Layering.* tests (cmake -P): which headers of the library the
# compiler finds with the include directories INCLUDES, against the
# expected REACHABLE and UNREACHABLE ones; then the reachable ones must
# compile together. Lists are separated by '|'.

cmake_minimum_required(VERSION 3.20)

foreach(var INCLUDES REACHABLE UNREACHABLE)
  string(REPLACE "|" ";" ${var} "${${var}}")
endforeach()
set(flags -std=c++17)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags "-I${dir}")
endforeach()
file(MAKE_DIRECTORY ${WORK})

# The compiler's own search answers, one line per header found, in the
# view's directories alone (the standard library has a hashtable.h too).
set(probe "")
foreach(header IN LISTS REACHABLE UNREACHABLE)
  string(APPEND probe "#if __has_include(\"${header}\")\nfound ${header}\n#endif\n")
endforeach()
file(WRITE ${WORK}/search.cpp "${probe}")
execute_process(COMMAND ${COMPILER} ${flags} -nostdinc -nostdinc++ -E -P ${WORK}/search.cpp
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${VIEW}: the header search did not run:\n${errors}")
endif()
string(REGEX MATCHALL "found [^\n]+" lines "${output}")
set(found "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^found " "" header "${line}")
  list(APPEND found ${header})
endforeach()

set(faults "")
foreach(header IN LISTS UNREACHABLE)
  if(header IN_LIST found)
    string(APPEND faults "\n  ${header} is reachable, but belongs to a layer this view must not see")
  endif()
endforeach()
foreach(header IN LISTS REACHABLE)
  if(NOT header IN_LIST found)
    string(APPEND faults "\n  ${header} is not reachable, but belongs to this view")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "${VIEW}:${faults}\nInclude directories:\n  ${INCLUDES}")
endif()

set(unit "")
foreach(header IN LISTS REACHABLE)
  string(APPEND unit "#include \"${header}\"\n")
endforeach()
file(WRITE ${WORK}/compile.cpp "${unit}")
execute_process(COMMAND ${COMPILER} ${flags} -fsyntax-only ${WORK}/compile.cpp
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${VIEW}: the headers of this view do not compile in it:\n${errors}")
endif()
message(STATUS "${VIEW}: ${REACHABLE}")
