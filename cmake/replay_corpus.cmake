# Run by ctest as fuzz_corpus_<name>: replays the seed corpus with
# ${PROGRAM} (a replay_<name> program), which must pass, and checks that the
# program answers a request for help, or a folder that is not there, with
# its usage and exit status 2 rather than a crash. A cross build runs it
# through ${EMULATOR}.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${CORPUS} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "replaying ${CORPUS} failed: ${status}")
endif()
foreach(argument --help ${CORPUS}/not-there)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${argument} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 2 OR NOT err MATCHES "usage: ")
    message(FATAL_ERROR "${PROGRAM} ${argument}: status ${status}, expected 2 with its usage:\n${out}${err}")
  endif()
endforeach()
