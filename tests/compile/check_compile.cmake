cmake_minimum_required(VERSION 3.20)
# Run by CTest: compile-time behaviour of the statement macros, checked by
# running the compiler itself.
#  - Statements below SORVANE_MIN_LEVEL leave no string in the object file,
#    even at -O0; without the floor the same strings are there.
#  - A _FMT format string that does not fit its arguments does not compile.
# Arguments: CXX, SOURCE_DIR (tests/compile), INCLUDES (;-list), DEFINES
# (;-list), WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(_flags -std=c++17 -O0 -c)
foreach(dir IN LISTS INCLUDES)
  list(APPEND _flags -I${dir})
endforeach()
foreach(def IN LISTS DEFINES)
  list(APPEND _flags -D${def})
endforeach()

function(compile source object result)
  execute_process(COMMAND ${CXX} ${_flags} ${ARGN} ${SOURCE_DIR}/${source} -o ${WORK}/${object}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${rc} PARENT_SCOPE)
  set(LAST_ERROR "${out}${err}" PARENT_SCOPE)
endfunction()

# The strings of an object file that start with "floor-".
function(floor_strings object result)
  file(STRINGS ${WORK}/${object} found REGEX "floor-(removed|kept)-[a-z-]*")
  set(names "")
  foreach(line IN LISTS found)
    string(REGEX MATCHALL "floor-(removed|kept)-[a-z-]*" matches "${line}")
    list(APPEND names ${matches})
  endforeach()
  set(${result} "${names}" PARENT_SCOPE)
endfunction()

compile(min_level.cpp floored.o rc -DSORVANE_MIN_LEVEL=20000)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "min_level.cpp with a floor does not compile:\n${LAST_ERROR}")
endif()
compile(min_level.cpp unfloored.o rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "min_level.cpp without a floor does not compile:\n${LAST_ERROR}")
endif()
floor_strings(floored.o floored)
floor_strings(unfloored.o unfloored)
foreach(name floor-removed-trace-method floor-removed-debug-stream floor-removed-every-ms-fmt
             floor-kept-info-stream floor-kept-fatal-first-n-fmt)
  if(NOT name IN_LIST unfloored)
    message(FATAL_ERROR "without a floor the object lacks ${name}: the search is broken")
  endif()
endforeach()
foreach(name IN LISTS floored)
  if(name MATCHES "^floor-removed-")
    message(FATAL_ERROR "a statement below the floor left ${name} in the object file")
  endif()
endforeach()
foreach(name floor-kept-info-stream floor-kept-warn-fmt floor-kept-error-every-n
             floor-kept-fatal-first-n-fmt)
  if(NOT name IN_LIST floored)
    message(FATAL_ERROR "a statement at or above the floor lost ${name}")
  endif()
endforeach()

compile(bad_format.cpp good.o rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "bad_format.cpp without a fault does not compile:\n${LAST_ERROR}")
endif()
foreach(fault BAD_TOO_FEW_ARGUMENTS BAD_TYPE BAD_SYNTAX)
  compile(bad_format.cpp bad.o rc -D${fault})
  if(rc EQUAL 0)
    message(FATAL_ERROR "a format string with ${fault} compiled")
  endif()
endforeach()
message(STATUS "floor removes statements at -O0; bad format strings do not compile")
