# Shared libraries land here, where every executable and loaded module of
# the build finds them.
set(ZOV_LIBRARY_DIR ${CMAKE_BINARY_DIR}/lib)
# Installed audio-unit extensions: the effect's bundle is built here, and
# hosts look for extensions here by default.
set(ZOV_COMPONENTS_DIR ${CMAKE_BINARY_DIR}/components)
# Bundle resources, produced by resources/: the application's bundle.
set(ZOV_RESOURCES_DIR ${CMAKE_BINARY_DIR}/resources)

# zov_unity_build(<target>)
# Compiles the target's files in batches of 16 where the build asks for it
# (ZOV_UNITY_BUILD): larger batches parse the headers the files share fewer
# times, and 16 still leaves a small machine's cores a batch each to compile.
function(zov_unity_build name)
  if(ZOV_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
endfunction()

# zov_library(<name> SOURCES ... [DEPS ...])
# One library per folder, with the shared warnings, compiled in batches
# (zov_unity_build(): mind the names of a new file's own helpers). The container
# application and the effect it loads at run time share one process, so
# what both link must exist once in it: the libraries of platform/ and
# common/ are shared libraries that the executable and the effect's module
# both use (one main queue, one line sink, one component registry, one set
# of user defaults). The others are static; the effect's module holds its
# own (and only) copy of them.
function(zov_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^(platform|common)(/|$)")
    add_library(${name} SHARED ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ZOV_LIBRARY_DIR})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE zov_warnings)
  zov_unity_build(${name})
endfunction()

# zov_loadable_module(<name> SOURCES ... DEPS ...)
# A module that a host loads at run time (the effect). Only its entry
# points (ZOV_MODULE_ENTRY, platform/module_entry.h) are visible outside
# it: its own code and the static libraries in it bind to themselves, while
# everything of the shared libraries is the host's one copy.
function(zov_loadable_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zov_warnings)
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
  zov_unity_build(${name})
endfunction()

# zov_tool(<name> SOURCES ... DEPS ...)
# A program for a person working on the product (a picture of what a part
# of it shows, say). The ThreadSanitizer build, whose suites run no such
# program, leaves it out of its default build.
function(zov_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zov_warnings)
  zov_unity_build(${name})
  if(ZOV_THREAD_TESTS_ONLY)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# Headers nearly every suite includes: the test framework and the standard
# library. Precompiled once for all suites (by a program of their own, built
# with the suites' flags), they spare each test file most of its parsing.
set(ZOV_TEST_PRECOMPILED_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <string_view> <thread> <vector>)

function(zov_test_precompiled_headers name)
  if(NOT TARGET zov_test_pch)
    add_executable(zov_test_pch EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/support/precompiled_headers.cpp)
    target_link_libraries(zov_test_pch PRIVATE GTest::gtest GTest::gmock zov_warnings)
    target_precompile_headers(zov_test_pch PRIVATE ${ZOV_TEST_PRECOMPILED_HEADERS})
  endif()
  target_precompile_headers(${name} REUSE_FROM zov_test_pch)
endfunction()

# How long, in seconds, a ctest entry may run before ctest ends it and fails
# it. A wait without end in a test (a window that is never shown, a child
# that never answers) would otherwise hold the whole run, and CI with it,
# until CI's own time ends, without a word of where: an entry ended so shows
# what it printed, the test it was in last ("[ RUN      ]") among it. The
# longest entries, the shards of the application's suite under the dev
# preset's sanitizers, end within 5 minutes on two cores beside two busy
# loops; 25 minutes is five times that, and leaves CI's 90 the time to say
# which entry hung. (Held to two cores of a larger machine whose load was
# ten for each of them, which stretches the suites' own waits ten times,
# they took up to 23 minutes.) Every entry registered has it; the entry
# test_timeouts checks that none is left without it.
set(ZOV_TEST_TIMEOUT 1500)

# zov_test(<name> SOURCES ... DEPS ... [SHARDS n] [COST seconds] [PROCESSORS n]
#          [THREAD_SUITES filter [THREAD_SOURCES ...] [SOUND_SERVER]])
# One GoogleTest executable per folder. CTest runs it whole, split into SHARDS
# processes by GoogleTest's own sharding (<name>_1of<n> ...), so that a test
# pays for starting a process once per shard rather than once per test; the
# shard's output names every failing test with its message, and the last
# "[ RUN      ]" line names the test a crash stopped. COST, about how long
# each entry takes, has CTest start the longest first, so that on a fresh
# build (which has no times of earlier runs) they do not start last and end
# the run long after the rest.
#
# PROCESSORS is how many cores each entry keeps busy at once: a suite that
# starts display servers, compositors, window managers or the application
# beside itself, or plays sessions in real time, takes 2. CTest, run with as
# many jobs as the machine has cores (make test), starts an entry only where
# that many are free, so that such a suite never shares a two-core machine
# with another entry, and its waits and the bounds it gives the application
# (tests/support/wait_bounds.h) are kept there.
#
# THREAD_SUITES is the GoogleTest filter of the tests that run threads against
# each other. The ThreadSanitizer build (ZOV_THREAD_TESTS_ONLY) registers only
# those, as <name>_threads, and leaves the suites without them out of its
# default build. THREAD_SOURCES, where given, are the files of SOURCES that
# hold those tests and what they need: that build compiles only them, as it
# runs no other test of the suite. A filter that finds no test fails there;
# every other build checks that each test the filter finds lies in those
# files (<name>_thread_sources), so that none is left out of it unsaid.
#
# SOUND_SERVER marks a suite whose thread tests reach the machine's sound card
# (PortAudio's start, which opens every device ALSA names). The
# ThreadSanitizer build runs them once more, as <name>_threads_sound_server,
# against a PulseAudio server of their own through PulseAudio's plugin for
# ALSA (tests/support/with_sound_server.sh), as in a person's desktop session
# with PulseAudio; <name>_threads meets whatever the machine has. Where no
# such server can be started, the entry is skipped and says why.
#
# Tests run with their own working folder so that no test writes into the tree.
function(zov_test name)
  cmake_parse_arguments(ARG "SOUND_SERVER" "SHARDS;COST;PROCESSORS;THREAD_SUITES" "SOURCES;THREAD_SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  set(sources ${ARG_SOURCES})
  if(ZOV_THREAD_TESTS_ONLY AND ARG_THREAD_SOURCES)
    set(sources ${ARG_THREAD_SOURCES})
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock zov_test_main zov_warnings)
  zov_test_precompiled_headers(${name})
  zov_unity_build(${name})
  if(ZOV_UNITY_BUILD)
    # g++ 12 at -O3, inlining a batch of test files at once, reports a literal
    # put before a std::string as a copy of a negative size: a false positive
    # of its string inlining, fixed in g++ 13. The sanitizer builds run the
    # same copies for real.
    target_compile_options(${name} PRIVATE
      $<${ZOV_GNU_BEFORE_13}:-Wno-array-bounds>
      $<${ZOV_GNU_BEFORE_13}:-Wno-stringop-overflow>)
  endif()
  if(ZOV_THREAD_TESTS_ONLY AND NOT ARG_THREAD_SUITES)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  set(environment "ZOV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ZOV_THREAD_TESTS_ONLY)
    add_test(NAME ${name}_threads COMMAND ${name} --gtest_filter=${ARG_THREAD_SUITES}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}_threads PROPERTIES ENVIRONMENT "${environment}"
                         FAIL_REGULAR_EXPRESSION "Running 0 tests" PROCESSORS ${ARG_PROCESSORS}
                         TIMEOUT ${ZOV_TEST_TIMEOUT})
    if(ARG_SOUND_SERVER)
      add_test(NAME ${name}_threads_sound_server
               COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/with_sound_server.sh
                       $<TARGET_FILE:${name}> --gtest_filter=${ARG_THREAD_SUITES}
               WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${name}_threads_sound_server PROPERTIES ENVIRONMENT "${environment}"
                           FAIL_REGULAR_EXPRESSION "Running 0 tests" SKIP_RETURN_CODE 77
                           PROCESSORS ${ARG_PROCESSORS} TIMEOUT ${ZOV_TEST_TIMEOUT})
    endif()
    return()
  endif()
  if(ARG_THREAD_SOURCES)
    string(REPLACE ";" "," thread_sources "${ARG_THREAD_SOURCES}")
    add_test(NAME ${name}_thread_sources
             COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}> "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                     "-DFILTER=${ARG_THREAD_SUITES}"
                     -DSOURCES=${thread_sources} -DLIST=${CMAKE_CURRENT_BINARY_DIR}/${name}_thread_tests.json
                     -P ${PROJECT_SOURCE_DIR}/cmake/thread_sources.cmake
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}_thread_sources PROPERTIES TIMEOUT ${ZOV_TEST_TIMEOUT})
  endif()
  if(ARG_SHARDS EQUAL 1)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" PROCESSORS ${ARG_PROCESSORS}
                         TIMEOUT ${ZOV_TEST_TIMEOUT})
    if(ARG_COST)
      set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
    endif()
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(test ${name}_${number}of${ARG_SHARDS})
    add_test(NAME ${test} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${test} PROPERTIES ENVIRONMENT
      "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}" PROCESSORS ${ARG_PROCESSORS}
      TIMEOUT ${ZOV_TEST_TIMEOUT})
    if(ARG_COST)
      set_tests_properties(${test} PROPERTIES COST ${ARG_COST})
    endif()
  endforeach()
endfunction()

# zov_fuzz_target(<name> DEPS ...)
# Called from fuzz/<name>/CMakeLists.txt, next to target.cpp (which defines
# LLVMFuzzerTestOneInput) and the seed corpus in corpus/. The fuzz preset
# builds a libFuzzer program fuzz_<name> (all of them: target zov_fuzz_targets);
# every other build replays the corpus as the test fuzz_corpus_<name>.
function(zov_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(ZOV_BUILD_FUZZ)
    add_executable(fuzz_${name} target.cpp)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS} zov_warnings)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    # Every fuzz program, without the rest of the build.
    if(NOT TARGET zov_fuzz_targets)
      add_custom_target(zov_fuzz_targets)
    endif()
    add_dependencies(zov_fuzz_targets fuzz_${name})
  elseif(ZOV_BUILD_TESTS AND NOT ZOV_THREAD_TESTS_ONLY)
    add_executable(replay_${name} target.cpp)
    target_link_libraries(replay_${name} PRIVATE ${ARG_DEPS} zov_fuzz_replay_main zov_warnings)
    add_test(NAME fuzz_corpus_${name}
             COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:replay_${name}> "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                     -DCORPUS=${CMAKE_CURRENT_SOURCE_DIR}/corpus -P ${PROJECT_SOURCE_DIR}/cmake/replay_corpus.cmake)
    set_tests_properties(fuzz_corpus_${name} PROPERTIES TIMEOUT ${ZOV_TEST_TIMEOUT})
  endif()
endfunction()
