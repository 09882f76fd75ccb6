# Helpers shared by every folder: one static library per folder, its tests beside it.
include(GoogleTest)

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

# qvx_tests(<target> [DEPS ...]) builds tests/*.cpp of the folder into one GoogleTest executable.
function(qvx_tests target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(NOT srcs)
        return()
    endif()
    add_executable(${target} ${srcs})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE QVX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                 QVX_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests")
    # A hanging test must fail the run, not stall it.
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES TIMEOUT 120)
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
endfunction()
