# Shared libraries land here, where every executable and loaded module of
# the build finds them.
set(ZOV_LIBRARY_DIR ${CMAKE_BINARY_DIR}/lib)
# Installed audio-unit extensions: the effect's bundle is built here, and
# hosts look for extensions here by default.
set(ZOV_COMPONENTS_DIR ${CMAKE_BINARY_DIR}/components)
# Bundle resources, produced by resources/: the application's bundle.
set(ZOV_RESOURCES_DIR ${CMAKE_BINARY_DIR}/resources)

# zov_library(<name> SOURCES ... [DEPS ...])
# One library per folder, with the shared warnings. The container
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
