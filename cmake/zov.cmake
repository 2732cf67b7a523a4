# zov_library(<name> SOURCES ... [DEPS ...])
# One static library per folder, with the shared warnings.
function(zov_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE zov_warnings)
endfunction()

# zov_test(<name> SOURCES ... DEPS ...)
# One GoogleTest executable per folder; each test case is registered with CTest.
# Tests run with their own working folder so that no test writes into the tree.
function(zov_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock zov_test_main zov_warnings)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ZOV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# zov_fuzz_target(<name> DEPS ...)
# Called from fuzz/<name>/CMakeLists.txt, next to target.cpp (which defines
# LLVMFuzzerTestOneInput) and the seed corpus in corpus/. The fuzz preset
# builds a libFuzzer program fuzz_<name>; every other build replays the corpus
# as the test fuzz_corpus_<name>.
function(zov_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(ZOV_BUILD_FUZZ)
    add_executable(fuzz_${name} target.cpp)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS} zov_warnings)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  elseif(ZOV_BUILD_TESTS)
    add_executable(replay_${name} target.cpp)
    target_link_libraries(replay_${name} PRIVATE ${ARG_DEPS} zov_fuzz_replay_main zov_warnings)
    add_test(NAME fuzz_corpus_${name}
             COMMAND replay_${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
endfunction()
