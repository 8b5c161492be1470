# Run by CTest: makes the Windows ZIP with cpack, checks what it holds, unpacks
# it into an empty folder and runs the demo and the receiver from there under
# wine, with no WINEPATH: every DLL they need must be in the ZIP. Then builds
# the README's quick start against the unpacked ZIP through its CMake package
# and runs it from the ZIP's bin folder.
include(${CMAKE_CURRENT_LIST_DIR}/readme_snippets.cmake)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY ${RUN_IN})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
  set(LAST_ERROR "${err}" PARENT_SCOPE)
endfunction()

set(RUN_IN ${BUILD_DIR})
file(REMOVE_RECURSE ${WORK})
run(${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}/packages)
set(_zip ${WORK}/packages/sorvane-${VERSION}-win32.zip)
if(NOT EXISTS ${_zip})
  file(GLOB _made ${WORK}/packages/*.zip)
  message(FATAL_ERROR "cpack did not make ${_zip}; it made: ${_made}")
endif()

set(_unpacked ${WORK}/unpacked)
file(MAKE_DIRECTORY ${_unpacked})
set(RUN_IN ${_unpacked})
run(${CMAKE_COMMAND} -E tar xf ${_zip})
set(_required bin/sorvane.dll bin/libstdc++-6.dll bin/libgcc_s_dw2-1.dll bin/libwinpthread-1.dll
              lib/libsorvane.dll.a include/sorvane/sorvane.h
              lib/cmake/sorvane/sorvaneConfig.cmake lib/pkgconfig/sorvane.pc
              lib/pkgconfig/sorvane-format.pc bin/sorvane.dll.debug)
if(EXAMPLES)
  list(APPEND _required bin/demo.exe bin/receiver.exe bin/demo.exe.debug bin/receiver.exe.debug
                        examples/demo.properties)
endif()
foreach(required IN LISTS _required)
  if(NOT EXISTS ${_unpacked}/${required})
    message(FATAL_ERROR "missing from the ZIP: ${required}")
  endif()
endforeach()
# Test hooks are not part of the package.
if(EXISTS ${_unpacked}/include/sorvane/helpers/testclock.h)
  message(FATAL_ERROR "the ZIP holds the test hook include/sorvane/helpers/testclock.h")
endif()

# Every mingw DLL the library imports is in the ZIP (zlib1.dll too, when the
# library links zlib).
run(${OBJDUMP} -p bin/sorvane.dll)
string(REGEX MATCHALL "DLL Name: (lib[^\n]*|zlib1)[.]dll" _imports "${LAST_OUTPUT}")
if(NOT _imports)
  message(FATAL_ERROR "no mingw runtime DLL among the imports of sorvane.dll:\n${LAST_OUTPUT}")
endif()
foreach(_import IN LISTS _imports)
  string(REPLACE "DLL Name: " "" _dll "${_import}")
  if(NOT EXISTS ${_unpacked}/bin/${_dll})
    message(FATAL_ERROR "sorvane.dll imports ${_dll}, which the ZIP lacks")
  endif()
endforeach()

# The DLL is stripped and linked to its debug file, which holds the debug
# information.
run(${OBJDUMP} -h bin/sorvane.dll)
if(LAST_OUTPUT MATCHES "[.]debug_info" OR NOT LAST_OUTPUT MATCHES "[.]gnu_debuglink")
  message(FATAL_ERROR "bin/sorvane.dll is not stripped and linked to its debug file:\n"
                      "${LAST_OUTPUT}")
endif()
run(${OBJDUMP} -h bin/sorvane.dll.debug)
if(NOT LAST_OUTPUT MATCHES "[.]debug_info")
  message(FATAL_ERROR "bin/sorvane.dll.debug holds no debug information")
endif()

if(EXAMPLES)
  # From the unpacked folder, as a user starts it, and from bin/, as a
  # double-click does: demo.exe reads examples/demo.properties, logs one
  # round and ends.
  foreach(_from . bin)
    set(RUN_IN ${_unpacked}/${_from})
    run(${CMAKE_COMMAND} -E env --unset=WINEPATH ${EMULATOR} ${_unpacked}/bin/demo.exe)
    if(NOT LAST_OUTPUT MATCHES "INFO  demo         <> - demo done")
      message(FATAL_ERROR "demo.exe, started in ${_from}, printed:\n${LAST_OUTPUT}\n${LAST_ERROR}")
    endif()
    if(LAST_ERROR MATCHES "sorvane:(ERROR|WARN)")
      message(FATAL_ERROR "demo.exe, started in ${_from}, reported:\n${LAST_ERROR}")
    endif()
  endforeach()
  set(RUN_IN ${_unpacked})
  run(${CMAKE_COMMAND} -E env --unset=WINEPATH ${EMULATOR} bin/receiver.exe --help)
  if(NOT LAST_OUTPUT MATCHES "^usage: receiver")
    message(FATAL_ERROR "receiver.exe printed:\n${LAST_OUTPUT}\n${LAST_ERROR}")
  endif()
endif()

set(RUN_IN ${WORK})
sorvane_write_quickstart(${README} ${WORK}/quickstart)
run(${CMAKE_COMMAND} -S ${WORK}/quickstart -B ${WORK}/cmake-build -G ${GENERATOR}
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_PREFIX_PATH=${_unpacked} -DCMAKE_FIND_ROOT_PATH=${_unpacked})
run(${CMAKE_COMMAND} --build ${WORK}/cmake-build)
file(COPY ${WORK}/cmake-build/app.exe DESTINATION ${_unpacked}/bin)
set(RUN_IN ${_unpacked})
run(${CMAKE_COMMAND} -E env --unset=WINEPATH ${EMULATOR} bin/app.exe)
sorvane_check_quickstart_output("${LAST_OUTPUT}")
message(STATUS "the ZIP runs the demo, the receiver and the quick start from its own folder")
