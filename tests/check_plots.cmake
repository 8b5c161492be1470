# Run by CTest: scripts/plots makes the throughput and cost charts from the
# rows bench/compare writes, skips the latency chart when there are no
# latency rows, and makes it when there are; it writes into the build
# folder unless told to write the docs' charts.
function(expect_png file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "scripts/plots did not make ${file}")
  endif()
  file(READ ${file} signature LIMIT 8 HEX)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${file} is not a PNG image")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(rows
  "cost\tdisabled call, macro (ns/call)\tsorvane\t1.8\tspdlog\t3.2"
  "rate\t1 thread, buffered file (events/s)\tspdlog\t2000000\tsorvane\t2200000"
  "rate\t4 threads, \"one\" file (events/s)\tsorvane\t1500000\tspdlog\t900000"
  "rate\tRollingFileAppender vs FileAppender\trolling\t3000000\tfile\t3100000")
string(REPLACE ";" "\n" text "${rows}")
file(WRITE ${WORK}/sync.tsv "${text}\n")
file(WRITE ${WORK}/async.tsv "${text}\n"
     "latency\tasync file, 4 threads\tsorvane\t850\t4200\t35000\n"
     "latency\tasync file, 4 threads\tspdlog\t900\t5200\t80000\n")

execute_process(COMMAND ${PLOTS} ${WORK}/sync.tsv ${WORK}/sync RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scripts/plots failed (${rc}):\n${out}\n${err}")
endif()
expect_png(${WORK}/sync/throughput.png)
expect_png(${WORK}/sync/cost.png)
if(EXISTS ${WORK}/sync/latency.png OR NOT out MATCHES "no latency rows")
  message(FATAL_ERROR "scripts/plots made a latency chart without latency rows:\n${out}")
endif()

execute_process(COMMAND ${PLOTS} ${WORK}/async.tsv ${WORK}/async RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scripts/plots failed (${rc}):\n${out}\n${err}")
endif()
expect_png(${WORK}/async/latency.png)

# Without a folder the charts go to the build folder of the script's tree,
# and only --docs writes into its docs/images: a copy of the script in a
# tree of its own shows where each goes.
file(COPY ${PLOTS} DESTINATION ${WORK}/tree/scripts)
execute_process(COMMAND ${WORK}/tree/scripts/plots ${WORK}/sync.tsv RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR EXISTS ${WORK}/tree/docs)
  message(FATAL_ERROR "scripts/plots without a folder (${rc}):\n${out}\n${err}")
endif()
expect_png(${WORK}/tree/build/plots/throughput.png)
execute_process(COMMAND ${WORK}/tree/scripts/plots --docs ${WORK}/sync.tsv RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scripts/plots --docs failed (${rc}):\n${out}\n${err}")
endif()
expect_png(${WORK}/tree/docs/images/throughput.png)

execute_process(COMMAND ${PLOTS} ${WORK}/missing.tsv ${WORK}/none RESULT_VARIABLE rc
                OUTPUT_QUIET ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "cannot read")
  message(FATAL_ERROR "scripts/plots on a missing file: ${rc} ${err}")
endif()
