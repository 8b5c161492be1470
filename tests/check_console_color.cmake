# Run by CTest: Color=auto colours only the stream that is a terminal. The
# probe runs under script(1), which gives it a pseudo-terminal as standard
# output, while its standard error goes to a file.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${SCRIPT} -qec "'${PROGRAM}' 2>'${WORK}/err.txt'" ${WORK}/terminal.txt
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the probe failed under script: ${rc}")
endif()
file(READ ${WORK}/terminal.txt terminal)
file(READ ${WORK}/err.txt err)
string(ASCII 27 esc)
# The colour ends before the line does (the terminal turned "\n" into "\r\n").
if(NOT terminal MATCHES "${esc}\\[33mWARN - to stdout${esc}\\[0m\r?\n")
  message(FATAL_ERROR "the terminal got no colour: [${terminal}]")
endif()
if(NOT err STREQUAL "WARN - to stderr\n")
  message(FATAL_ERROR "the file got: [${err}]")
endif()
message(STATUS "auto colours the terminal and not the file")
