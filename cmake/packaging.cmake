# Packages made by cpack from the install rules: a Debian package (with its
# debug symbols in a -dbgsym package beside it) on Linux, a ZIP on Windows
# that holds the DLL, the mingw runtime DLLs it needs, the import library,
# headers, the CMake package and the two example programs (unless
# SORVANE_BUILD_EXAMPLES is off), ready to run from the unpacked folder.
#
# The packages take the build as it is: the presets build RelWithDebInfo
# (optimised, with debug information); the packaged binaries are stripped and
# their debug information is kept beside them.
#
#   cmake --build --preset linux && (cd build/linux && cpack)
#   cmake --build --preset windows && (cd build/windows && cpack)

set(CPACK_PACKAGE_NAME sorvane)
set(CPACK_PACKAGE_VENDOR "sorvane")
set(CPACK_PACKAGE_CONTACT "sorvane developers <sorvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "C++ logging library with a logger tree, appenders, layouts and properties configuration")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)

if(WIN32)
  # The ZIP runs as it is unpacked: the example programs beside the DLL
  # (when they are built: SORVANE_BUILD_EXAMPLES), and every mingw DLL that
  # the DLL and the programs load (the C++ runtime, libgcc, winpthread, and
  # zlib once the library links it), found by reading their import tables.
  # Windows' own DLLs stay out.
  set(_executables "")
  if(SORVANE_BUILD_EXAMPLES)
    install(TARGETS demo receiver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/examples/demo.properties
                  ${PROJECT_SOURCE_DIR}/examples/receiver.properties
            DESTINATION examples)
    set(_executables "EXECUTABLES \"$<TARGET_FILE:demo>\" \"$<TARGET_FILE:receiver>\"")
  endif()
  find_program(SORVANE_OBJDUMP NAMES i686-w64-mingw32-objdump REQUIRED)
  set(_runtime_dirs "")
  foreach(_dir IN LISTS SORVANE_MINGW_RUNTIME_DIRS)
    string(APPEND _runtime_dirs " \"${_dir}\"")
  endforeach()
  install(CODE "
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${SORVANE_OBJDUMP}\")
    file(GET_RUNTIME_DEPENDENCIES
      LIBRARIES \"$<TARGET_FILE:sorvane>\"
      ${_executables}
      DIRECTORIES ${_runtime_dirs}
      PRE_INCLUDE_REGEXES \"^lib.*[.]dll$\" \"^zlib1[.]dll$\"
      PRE_EXCLUDE_REGEXES \".*\"
      POST_EXCLUDE_REGEXES \"sorvane[.]dll$\"
      RESOLVED_DEPENDENCIES_VAR _sorvane_runtime
      UNRESOLVED_DEPENDENCIES_VAR _sorvane_missing)
    if(_sorvane_missing)
      message(FATAL_ERROR \"mingw DLLs not found: \${_sorvane_missing}\")
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
         TYPE SHARED_LIBRARY FOLLOW_SYMLINK_CHAIN FILES \${_sorvane_runtime})
  ")

  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # Splits debug information off the staged binaries (see the script).
  find_program(SORVANE_OBJCOPY NAMES ${CMAKE_CXX_COMPILER_TARGET}-objcopy i686-w64-mingw32-objcopy
               REQUIRED)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/splitdebug.cmake.in
                 ${PROJECT_BINARY_DIR}/splitdebug.cmake @ONLY)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/splitdebug.cmake)
else()
  set(CPACK_GENERATOR DEB)
  # The install scripts see the final prefix /usr in CMAKE_INSTALL_PREFIX
  # and write into the staging folder through DESTDIR, so that the
  # pkg-config file names the prefix the package installs to.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  # Depends on the C and C++ runtimes, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # cpack strips libsorvane.so and puts its debug information into the
  # package sorvane-dbgsym, under /usr/lib/debug/.build-id/ where gdb looks
  # for it.
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
endif()

include(CPack)
