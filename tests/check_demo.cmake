# Run by CTest: started from a folder without examples/demo.properties, the
# demo finds the file beside its own folder (bin/../examples, as the build
# tree, the ZIP and an install lay it out); where there is none either, it
# says which files it looked for. A named file that is missing is named.
function(run_demo folder)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${folder} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/elsewhere)

run_demo(${WORK}/elsewhere ${EMULATOR} ${PROGRAM})
if(NOT rc EQUAL 0 OR NOT out MATCHES "INFO  demo         <> - demo done" OR
   err MATCHES "sorvane:(ERROR|WARN)")
  message(FATAL_ERROR "demo from another folder (${rc}):\n${out}\n${err}")
endif()

run_demo(${WORK}/elsewhere ${EMULATOR} ${PROGRAM} --config missing.properties)
if(rc EQUAL 0 OR NOT err MATCHES "demo: cannot read the configuration missing.properties")
  message(FATAL_ERROR "demo --config missing.properties (${rc}):\n${out}\n${err}")
endif()

# A copy of the program alone in a folder (Linux, where it still finds the
# library through its run path): no configuration anywhere.
if(NOT EMULATOR)
  file(COPY ${PROGRAM} DESTINATION ${WORK}/alone/bin)
  get_filename_component(_name ${PROGRAM} NAME)
  run_demo(${WORK}/elsewhere ${WORK}/alone/bin/${_name})
  if(rc EQUAL 0 OR NOT err MATCHES
     "demo: no configuration found; looked for [^\n]*/elsewhere/examples/demo.properties and [^\n]*/alone/examples/demo.properties")
    message(FATAL_ERROR "demo without a configuration (${rc}):\n${out}\n${err}")
  endif()
endif()
