# Run by CTest: the program returns from main with both of its network
# appenders disconnected; each reports the 1000 events it dropped, once.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "exit code ${rc}\n${out}\n${err}")
endif()
string(REGEX MATCHALL "sorvane:ERROR 1000 events dropped while disconnected\r?\n" reports "${err}")
list(LENGTH reports count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected the count from each of the two appenders, got:\n${err}")
endif()
