# Run by CTest: makes the Debian packages of the build with cpack, unpacks
# them into a root of their own (as dpkg -i would, without installing) and
# builds and runs the README's quick start against that root, once through
# the CMake package and once through pkg-config.
include(${CMAKE_CURRENT_LIST_DIR}/readme_snippets.cmake)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
  set(LAST_ERROR "${err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
run(${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}/packages)
run(dpkg --print-architecture)
string(STRIP "${LAST_OUTPUT}" _arch)
set(_deb ${WORK}/packages/sorvane_${VERSION}_${_arch}.deb)
set(_dbg ${WORK}/packages/sorvane-dbgsym_${VERSION}_${_arch}.ddeb)
foreach(_package ${_deb} ${_dbg})
  if(NOT EXISTS ${_package})
    file(GLOB _made ${WORK}/packages/*deb)
    message(FATAL_ERROR "cpack did not make ${_package}; it made: ${_made}")
  endif()
endforeach()

# What dpkg -i checks first: the package's name, version and dependencies on
# the C and C++ runtimes and OpenSSL (TLS).
run(dpkg-deb --field ${_deb} Package Version Depends)
if(NOT LAST_OUTPUT MATCHES "Package: sorvane\nVersion: ${VERSION}\nDepends: [^\n]*libstdc\\+\\+6"
   OR NOT LAST_OUTPUT MATCHES "Depends: [^\n]*libssl3")
  message(FATAL_ERROR "control fields of ${_deb}:\n${LAST_OUTPUT}")
endif()

# What dpkg -i would do on this machine, simulated by apt: every dependency
# is met, and nothing else is installed or removed.
find_program(APT_GET apt-get)
if(APT_GET)
  run(${APT_GET} install --simulate --no-download ${_deb})
  if(NOT LAST_OUTPUT MATCHES "\nInst sorvane [(]${VERSION} " OR LAST_OUTPUT MATCHES "\nRemv ")
    message(FATAL_ERROR "apt-get would not install ${_deb} as it is:\n${LAST_OUTPUT}")
  endif()
endif()

set(_root ${WORK}/root)
run(dpkg-deb -x ${_deb} ${_root})
run(dpkg-deb -x ${_dbg} ${_root})
set(_library ${_root}/usr/lib/libsorvane.so.${VERSION})
foreach(required ${_library} ${_root}/usr/lib/libsorvane.so ${_root}/usr/include/sorvane/sorvane.h
                 ${_root}/usr/lib/cmake/sorvane/sorvaneConfig.cmake
                 ${_root}/usr/lib/pkgconfig/sorvane.pc ${_root}/usr/lib/pkgconfig/sorvane-format.pc)
  if(NOT EXISTS ${required})
    message(FATAL_ERROR "missing from the package: ${required}")
  endif()
endforeach()
if(EXISTS ${_root}/usr/include/sorvane/helpers/testclock.h)
  message(FATAL_ERROR "the package holds the test hook include/sorvane/helpers/testclock.h")
endif()

# The library is stripped; its debug information is in the -dbgsym package,
# under the build id gdb looks it up by.
run(${READELF} -S -n ${_library})
if(LAST_OUTPUT MATCHES "[.]debug_info")
  message(FATAL_ERROR "the packaged library keeps its debug information")
endif()
if(NOT LAST_OUTPUT MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "the packaged library has no build id:\n${LAST_OUTPUT}")
endif()
set(_debug_file ${_root}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
if(NOT EXISTS ${_debug_file})
  message(FATAL_ERROR "no debug file for the library's build id: ${_debug_file}")
endif()
run(${READELF} -S ${_debug_file})
if(NOT LAST_OUTPUT MATCHES "[.]debug_info")
  message(FATAL_ERROR "${_debug_file} holds no debug information")
endif()

# The README's quick start against the unpacked root. The programs load the
# packaged library, not the build's.
sorvane_write_quickstart(${README} ${WORK}/quickstart)
set(ENV{LD_LIBRARY_PATH} ${_root}/usr/lib)

# 1. find_package(sorvane): the CMake package finds its files from its own
#    place, wherever the root is.
run(${CMAKE_COMMAND} -S ${WORK}/quickstart -B ${WORK}/cmake-build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${_root}/usr)
run(${CMAKE_COMMAND} --build ${WORK}/cmake-build)
run(${WORK}/cmake-build/app)
sorvane_check_quickstart_output("${LAST_OUTPUT}")

# 2. pkg-config: the file names the prefix /usr, which the sysroot moves to
#    the unpacked root.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_LIBDIR} ${_root}/usr/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${_root})
run(${PKG_CONFIG} --cflags --libs sorvane)
string(STRIP "${LAST_OUTPUT}" _flags)
if(NOT _flags MATCHES "-L${_root}/usr/lib")
  message(FATAL_ERROR "pkg-config gave: ${_flags}")
endif()
separate_arguments(_flags UNIX_COMMAND "${_flags}")
file(MAKE_DIRECTORY ${WORK}/pkg-config-build)
run(${CXX} -std=c++17 ${WORK}/quickstart/app.cpp ${_flags} -o ${WORK}/pkg-config-build/app)
run(${WORK}/pkg-config-build/app)
sorvane_check_quickstart_output("${LAST_OUTPUT}")
message(STATUS "the Debian package builds the quick start through CMake and pkg-config")
