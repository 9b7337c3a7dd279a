include(GoogleTest)

# bk_library(name SOURCES ... DEPS ...): one static library per folder/namespace.
function(bk_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/cli/internal)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE bk_warnings)
endfunction()

# bk_test(name SOURCES ... DEPS ...): a GoogleTest executable registered with CTest.
function(bk_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} bk_testing GTest::gtest GTest::gmock GTest::gtest_main bk_warnings)
  target_compile_definitions(${name} PRIVATE BK_TESTDATA_DIR="${BK_TESTDATA_DIR}"
                                             BK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "BK_TESTDATA_DIR=${BK_TESTDATA_DIR}")
endfunction()

# bk_fuzz(name SOURCE file DEPS ...): a libFuzzer target; its seed corpus is cli/fuzz/corpus/<name>.
function(bk_fuzz name)
  if(NOT BK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} bk_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY BK_FUZZ_TARGETS ${name})
endfunction()

# bk_bench(name SOURCES ... DEPS ...): a Google Benchmark executable (not run by CTest).
function(bk_bench name)
  if(NOT BK_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark bk_warnings)
endfunction()
