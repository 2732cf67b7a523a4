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
