# Helpers shared by every folder: one static library per folder, its tests beside it.
include(GoogleTest)

set(QVX_SHUFFLE_SEED 1 CACHE STRING "Seed of the shuffled one-process test runs")

# The test framework's headers take a quarter of a test file's compile time: one precompiled header,
# made once by a small target of its own (an executable, so that it is compiled with the flags of
# the test executables), serves every test binary.
option(QVX_TEST_PCH "Precompile the test framework's headers for the test binaries" ON)
if(QVX_TEST_PCH AND TARGET GTest::gtest AND NOT TARGET qvx_test_pch)
    # The compiler cache takes files compiled with a precompiled header only when told to ignore the
    # macros defined before it and the header's time stamp macros.
    if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
        set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
                                        ${CMAKE_CXX_COMPILER_LAUNCHER})
    endif()
    add_executable(qvx_test_pch ${CMAKE_CURRENT_LIST_DIR}/testpch.cpp)
    target_link_libraries(qvx_test_pch PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_options(qvx_test_pch PRIVATE ${QVX_TEST_SANITIZE_OPTIONS})
    target_precompile_headers(qvx_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <cstdint> <cstring>
                              <functional> <map> <memory> <string> <vector>)
endif()

# qvx_library(<target> [DEPS ...]) builds the folder's sources into a static library.
function(qvx_library target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    if(ARG_DEPS)
        target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    endif()
endfunction()

# A sanitised test binary as a position-independent executable carries about a million relative
# relocations that the loader applies at every start, a third of a one-test process's time; a test
# binary gains nothing from being position-independent.
function(qvx_fast_start target)
    target_link_options(${target} PRIVATE -no-pie)
endfunction()

# qvx_tests(<target> [DEPS ...]) builds tests/*.cpp of the folder into one GoogleTest executable.
function(qvx_tests target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(NOT srcs)
        return()
    endif()
    add_executable(${target} ${srcs})
    # The tests find their data at run time (testing/paths.h).
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} qvx_testing_paths GTest::gtest GTest::gmock GTest::gtest_main)
    qvx_fast_start(${target})
    target_compile_options(${target} PRIVATE ${QVX_TEST_SANITIZE_OPTIONS})
    if(TARGET qvx_test_pch)
        target_precompile_headers(${target} REUSE_FROM qvx_test_pch)
    endif()
    # One process runs all of the binary's tests, in shuffled order: that catches state one test leaves
    # behind for the next, and costs a fraction of one process per test (a sanitised process takes
    # a quarter to half a second to start and end). gtest prints the seed; a fixed one makes a failure
    # reproduce. One test alone: run the binary with --gtest_filter. A hanging test fails the run.
    add_test(NAME ${target}
             COMMAND ${target} --gtest_shuffle --gtest_random_seed=${QVX_SHUFFLE_SEED}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${target} PROPERTIES TIMEOUT 900 LABELS unit)
endfunction()

# qvx_bench(<target> [DEPS ...]) builds bench/*.cpp into one Google Benchmark executable (not run by ctest).
function(qvx_bench target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
    if(NOT srcs)
        return()
    endif()
    add_executable(${target} ${srcs})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
    target_compile_options(${target} PRIVATE ${QVX_BENCH_SANITIZE_OPTIONS})
endfunction()
