# Run by CTest: install, then build and run a consumer through the CMake
# package and through pkg-config.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

foreach(required include/sorvane/sorvane.h lib/cmake/sorvane/sorvaneConfig.cmake
                 lib/pkgconfig/sorvane.pc)
  if(NOT EXISTS ${PREFIX}/${required})
    message(FATAL_ERROR "missing after install: ${required}")
  endif()
endforeach()

if(WIN32_TARGET)
  # The program finds sorvane.dll through WINEPATH, as a Windows program
  # finds it through PATH.
  set(ENV{WINEPATH} "${PREFIX}/bin;$ENV{WINEPATH}")
  set(_exe .exe)
else()
  set(ENV{LD_LIBRARY_PATH} "${PREFIX}/lib:$ENV{LD_LIBRARY_PATH}")
  set(_exe "")
endif()

# 1. The CMake package.
set(_config_args -S ${SOURCE} -B ${WORK}/cmake-build -G ${GENERATOR}
                 -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=Release)
if(TOOLCHAIN)
  list(APPEND _config_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_FIND_ROOT_PATH=${PREFIX})
endif()
if(FMT_HEADERS)
  list(APPEND _config_args -DFMT_HEADERS=${FMT_HEADERS})
endif()
run(${CMAKE_COMMAND} ${_config_args})
run(${CMAKE_COMMAND} --build ${WORK}/cmake-build)
run(${EMULATOR} ${WORK}/cmake-build/consumer${_exe})
if(NOT LAST_OUTPUT MATCHES "consumer ok INFO")
  message(FATAL_ERROR "CMake consumer printed: ${LAST_OUTPUT}")
endif()

# 2. pkg-config.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${PREFIX}/lib/pkgconfig)
run(${PKG_CONFIG} --cflags --libs sorvane)
string(STRIP "${LAST_OUTPUT}" _flags)
separate_arguments(_flags UNIX_COMMAND "${_flags}")
file(MAKE_DIRECTORY ${WORK}/pkg-config-build)
run(${CXX} -std=c++17 ${SOURCE}/main.cpp ${_flags} -o ${WORK}/pkg-config-build/consumer${_exe})
run(${EMULATOR} ${WORK}/pkg-config-build/consumer${_exe})
if(NOT LAST_OUTPUT MATCHES "consumer ok INFO")
  message(FATAL_ERROR "pkg-config consumer printed: ${LAST_OUTPUT}")
endif()
message(STATUS "installed package builds through CMake and pkg-config")
