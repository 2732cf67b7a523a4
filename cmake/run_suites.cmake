# Run by ctest as one entry made of several test programs: runs each of
# SUITES ("program=filter|program=filter", a filter may be empty for the
# whole program) one after the other, each in a working folder of its own
# below WORK, and fails when any fails, showing that one's output. What the
# entry is for comes from its environment (ZOV_TEST_DECIMAL_COMMA=1). A cross
# build runs each through ${EMULATOR}.
string(REPLACE "|" ";" suites "${SUITES}")
set(failed "")
foreach(suite IN LISTS suites)
  string(FIND "${suite}" "=" at)
  string(SUBSTRING "${suite}" 0 ${at} program)
  math(EXPR from "${at} + 1")
  string(SUBSTRING "${suite}" ${from} -1 filter)
  get_filename_component(name "${program}" NAME)
  set(arguments "")
  if(filter)
    set(arguments "--gtest_filter=${filter}")
  endif()
  file(MAKE_DIRECTORY "${WORK}/${name}")
  string(TIMESTAMP started "%s")
  execute_process(COMMAND ${EMULATOR} "${program}" ${arguments} WORKING_DIRECTORY "${WORK}/${name}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0)
    string(REGEX MATCH "\\[  PASSED  \\] [0-9]+ tests?" passed "${out}")
    string(TIMESTAMP ended "%s")
    math(EXPR seconds "${ended} - ${started}")
    message("${name}: ${passed}, ${seconds} s")
  else()
    message("${out}${err}")
    list(APPEND failed "${name} (${status})")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "failed: ${failed}")
endif()
