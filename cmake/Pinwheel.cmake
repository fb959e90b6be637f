# Build helpers shared by every folder.

# pinwheel_library(<target>): one static library from the .cpp files of the calling folder.
function(pinwheel_library target)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# pinwheel_test(<target> SOURCES ... LIBS ... [LABELS ...] [OWN_MAIN])
# Every TEST runs as its own CTest process, in the build's test folder, so that tests which
# start the Java VM (once per process) or write "crash.log" never share a process.
function(pinwheel_test target)
    cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} pw_testing GTest::gtest GTest::gmock)
    if(NOT ARG_OWN_MAIN)
        target_link_libraries(${target} PRIVATE GTest::gtest_main)
    endif()
    set(properties ENVIRONMENT "PINWHEEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};PINWHEEL_BINARY_DIR=${CMAKE_BINARY_DIR}")
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${target}
        TEST_PREFIX "${target}."
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
endfunction()
