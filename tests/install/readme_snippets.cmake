# Writes the README's quick start into FOLDER as a project of its own: its
# ```cpp block as app.cpp, built by a CMakeLists.txt around the README's
# ```cmake block (find_package and target_link_libraries), so that what the
# README shows is what the package tests build.
function(sorvane_write_quickstart readme folder)
  file(READ "${readme}" text)
  string(FIND "${text}" "\n## Quick start\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "README.md has no \"## Quick start\" section")
  endif()
  string(SUBSTRING "${text}" ${start} -1 section)
  string(REGEX MATCH "\n```cpp\n(.*)" _ "${section}")
  string(FIND "${CMAKE_MATCH_1}" "\n```" stop)
  string(SUBSTRING "${CMAKE_MATCH_1}" 0 ${stop} code)

  string(FIND "${text}" "\n```cmake\n" cmake_start)
  if(cmake_start EQUAL -1 OR cmake_start GREATER start)
    message(FATAL_ERROR "README.md has no ```cmake block before the quick start")
  endif()
  string(SUBSTRING "${text}" ${cmake_start} -1 cmake_section)
  string(REGEX MATCH "\n```cmake\n(.*)" _ "${cmake_section}")
  string(FIND "${CMAKE_MATCH_1}" "\n```" cmake_stop)
  string(SUBSTRING "${CMAKE_MATCH_1}" 0 ${cmake_stop} cmake_code)
  if(NOT cmake_code MATCHES "find_package\\(sorvane")
    message(FATAL_ERROR "README.md's ```cmake block does not use find_package(sorvane)")
  endif()

  file(MAKE_DIRECTORY "${folder}")
  file(WRITE "${folder}/app.cpp" "${code}\n")
  file(WRITE "${folder}/CMakeLists.txt"
       "cmake_minimum_required(VERSION 3.20)\n"
       "project(quickstart LANGUAGES CXX)\n"
       "set(CMAKE_CXX_STANDARD 17)\n"
       "add_executable(app app.cpp)\n"
       "${cmake_code}\n")
endfunction()

# The quick start's console output, checked line by line: the enabled call
# with the thread's context, and not the disabled one.
function(sorvane_check_quickstart_output output)
  if(NOT output MATCHES "INFO  app[.]db[.]pool <request 42> - connected to primary\r?\n")
    message(FATAL_ERROR "the quick start printed:\n${output}")
  endif()
  if(output MATCHES "not built")
    message(FATAL_ERROR "the quick start printed its disabled message:\n${output}")
  endif()
endfunction()
