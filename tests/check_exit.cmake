# Run by CTest: the exit-logging program must end with code 0 and have
# written its lines, the static destructor's included.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "exit code ${rc}\n${out}\n${err}")
endif()
foreach(expected "main running" "main returning" "static destructor 1" "static destructor 2")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing \"${expected}\" in:\n${out}\n${err}")
  endif()
endforeach()
