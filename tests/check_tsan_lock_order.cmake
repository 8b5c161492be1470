# Run by CTest under ThreadSanitizer: the program takes two of the library's
# mutexes in both orders; the sanitizer must name the inversion.
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT err MATCHES "lock-order-inversion")
  message(FATAL_ERROR "no lock-order inversion reported (exit code ${rc})\n${out}\n${err}")
endif()
