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
                 lib/pkgconfig/sorvane.pc lib/pkgconfig/sorvane-format.pc)
  if(NOT EXISTS ${PREFIX}/${required})
    message(FATAL_ERROR "missing after install: ${required}")
  endif()
endforeach()
# The tests' hook into the wall clock is not a public header.
if(EXISTS ${PREFIX}/include/sorvane/helpers/testclock.h)
  message(FATAL_ERROR "the install holds the test hook include/sorvane/helpers/testclock.h")
endif()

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

# 2. pkg-config: sorvane alone, and sorvane-format, which requires {fmt}.
#    pkg-config finds {fmt} where the system keeps its files; a cross build
#    has none for its target, so a fmt.pc of the {fmt} headers it uses
#    (header-only) stands in for the user's {fmt} package.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
if(FMT_HEADERS)
  file(STRINGS ${FMT_HEADERS}/fmt/core.h _fmt_version REGEX "^#define FMT_VERSION [0-9]+")
  string(REGEX REPLACE "[^0-9]*([0-9]+)" "\\1" _fmt_version "${_fmt_version}")
  math(EXPR _major "${_fmt_version} / 10000")
  math(EXPR _minor "${_fmt_version} / 100 % 100")
  math(EXPR _patch "${_fmt_version} % 100")
  file(WRITE ${WORK}/fmt-pkgconfig/fmt.pc
       "Name: fmt\nDescription: {fmt}, header-only\nVersion: ${_major}.${_minor}.${_patch}\n"
       "Cflags: -I${FMT_HEADERS} -DFMT_HEADER_ONLY\n")
  set(_fmt_pc_path ${WORK}/fmt-pkgconfig)
else()
  run(${PKG_CONFIG} --variable pc_path pkg-config)
  string(STRIP "${LAST_OUTPUT}" _fmt_pc_path)
endif()
set(ENV{PKG_CONFIG_PATH} ${PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${PREFIX}/lib/pkgconfig)
file(MAKE_DIRECTORY ${WORK}/pkg-config-build)
foreach(_package sorvane sorvane-format)
  set(_defines "")
  if(_package STREQUAL "sorvane-format")
    set(ENV{PKG_CONFIG_LIBDIR} "${PREFIX}/lib/pkgconfig:${_fmt_pc_path}")
    set(_defines -DSORVANE_CONSUMER_FORMAT)
  endif()
  run(${PKG_CONFIG} --cflags --libs ${_package})
  string(STRIP "${LAST_OUTPUT}" _flags)
  separate_arguments(_flags UNIX_COMMAND "${_flags}")
  set(_program ${WORK}/pkg-config-build/${_package}${_exe})
  run(${CXX} -std=c++17 ${_defines} ${SOURCE}/main.cpp ${_flags} -o ${_program})
  run(${EMULATOR} ${_program})
  if(NOT LAST_OUTPUT MATCHES "consumer ok INFO")
    message(FATAL_ERROR "pkg-config consumer (${_package}) printed: ${LAST_OUTPUT}")
  endif()
endforeach()
message(STATUS "installed package builds through CMake and pkg-config (sorvane, sorvane-format)")
