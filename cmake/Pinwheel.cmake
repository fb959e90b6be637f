# Build helpers shared by every folder.

# pinwheel_library(<target>): one static library from the .cpp files of the calling folder.
function(pinwheel_library target)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# With PINWHEEL_UNITY_TESTS (the test command's builds) the sources of each test program are
# compiled together, up to 8 in one unit, so that the test framework's headers are read and its
# templates built once a unit, not once a file: names at file scope (anonymous namespaces
# included) must then differ between the files of one program.
option(PINWHEEL_UNITY_TESTS "Compile each test program's sources as one unit" OFF)
# The test command also compiles the test programs' own sources with less optimisation than the
# engine's libraries (what they test, built as the build type says): most of a build's time goes
# into optimising the test framework's generated code.
set(PINWHEEL_TEST_OPTIMIZATION "" CACHE STRING "Optimisation of the test programs' own sources, e.g. -O1 (empty: the build type's)")

# With PINWHEEL_WHOLE_PROGRAM_TESTS (the test command's sanitized suite) each test program that
# does not start the Java VM is one CTest test that runs all its tests in one process: a sanitized
# process costs about half a CPU second to start and end (its shared libraries, the leak check at
# exit), more than most tests. The main suite keeps a process per test, so between them such a
# program is checked both ways. A program that starts the VM needs a process per test (one VM a
# process, each with its own classes) in both.
option(PINWHEEL_WHOLE_PROGRAM_TESTS "Run each test program whole, as one CTest test" OFF)

# pinwheel_test(<target> SOURCES ... LIBS ... [LABELS ...] [OWN_MAIN] [JAVA_VM])
# Every TEST runs as its own CTest process (unless PINWHEEL_WHOLE_PROGRAM_TESTS), in the build's
# test folder, so that tests which start the Java VM (once per process) never share a process and
# tests that write "crash.log" are also checked alone. JAVA_VM marks programs that start the VM:
# they get the label "vm" and, since the VM owns SIGSEGV and its memory is no leak of ours,
# AddressSanitizer leaves both alone in them.
function(pinwheel_test target)
    cmake_parse_arguments(ARG "OWN_MAIN;JAVA_VM" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    set_property(GLOBAL APPEND PROPERTY PINWHEEL_TEST_PROGRAMS ${target})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} pw_testing pw_test_reset GTest::gtest GTest::gmock)
    if(PINWHEEL_UNITY_TESTS)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    endif()
    if(PINWHEEL_TEST_OPTIMIZATION)
        target_compile_options(${target} PRIVATE ${PINWHEEL_TEST_OPTIMIZATION})
    endif()
    # The fuzzers' coverage instrumentation is for the libraries they fuzz: a test program's own
    # sources compile a fifth faster without it, into objects a third smaller to link (the
    # sanitizers stay).
    if(PINWHEEL_FUZZ)
        target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
    if(NOT ARG_OWN_MAIN)
        target_link_libraries(${target} PRIVATE GTest::gtest_main)
    endif()
    # The discovered tests take each property value as one word (a list comes apart), so the
    # environment holds one variable and the labels are joined ("display,vm": ctest -L and -LE
    # match them as patterns). The folders also have compiled-in defaults.
    if(ARG_JAVA_VM)
        set(properties ENVIRONMENT "ASAN_OPTIONS=handle_segv=0:detect_leaks=0")
        list(APPEND ARG_LABELS vm)
    else()
        set(properties ENVIRONMENT "PINWHEEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    endif()
    if(ARG_LABELS)
        string(JOIN "," labels ${ARG_LABELS})
        list(APPEND properties LABELS "${labels}")
    endif()
    if(PINWHEEL_WHOLE_PROGRAM_TESTS AND NOT ARG_JAVA_VM)
        add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
        set_tests_properties(${target} PROPERTIES ${properties})
        return()
    endif()
    gtest_discover_tests(${target}
        TEST_PREFIX "${target}."
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
endfunction()

# pinwheel_benchmark(<target> <source>...): a program that measures costs; built, never run by
# the tests. With PINWHEEL_BENCHMARKS off (the sanitized pass of the test command) it is left out
# of the default build.
option(PINWHEEL_BENCHMARKS "Build the benchmark programs" ON)
function(pinwheel_benchmark target)
    add_executable(${target} ${ARGN})
    if(NOT PINWHEEL_BENCHMARKS)
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
endfunction()

# The JDK whose headers the Java host compiles against and whose javac builds the Java classes.
# Class files must load in OpenJDK 17's VM even when a newer JDK is on the machine, so javac
# always gets --release 17.
set(PINWHEEL_JDK_HOME "/usr/lib/jvm/java-17-openjdk-amd64" CACHE PATH "JDK 17 used for JNI headers and javac")
if(NOT EXISTS "${PINWHEEL_JDK_HOME}/include/jni.h")
    message(FATAL_ERROR "No JDK 17 at ${PINWHEEL_JDK_HOME} (install openjdk-17-jdk-headless or set PINWHEEL_JDK_HOME)")
endif()
set(PINWHEEL_JNI_INCLUDE_DIRS "${PINWHEEL_JDK_HOME}/include" "${PINWHEEL_JDK_HOME}/include/linux")
set(PINWHEEL_JAVAC "${PINWHEEL_JDK_HOME}/bin/javac")

# pinwheel_java_classes(<target> OUTPUT <folder> SOURCES ... [CLASSPATH <folder>] [DEPENDS ...])
# Compiles Java sources into a folder of class files, emptied first so that no class of a
# removed source lingers.
function(pinwheel_java_classes target)
    cmake_parse_arguments(ARG "" "OUTPUT;CLASSPATH" "SOURCES;DEPENDS" ${ARGN})
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp")
    set(classpath_args "")
    if(ARG_CLASSPATH)
        set(classpath_args -classpath "${ARG_CLASSPATH}")
    endif()
    add_custom_command(OUTPUT "${stamp}"
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${ARG_OUTPUT}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${ARG_OUTPUT}"
        COMMAND "${PINWHEEL_JAVAC}" --release 17 -encoding UTF-8 -nowarn ${classpath_args}
                -d "${ARG_OUTPUT}" ${ARG_SOURCES}
        COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
        DEPENDS ${ARG_SOURCES} ${ARG_DEPENDS}
        COMMENT "Compiling Java classes into ${ARG_OUTPUT}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${stamp}")
endfunction()

# pinwheel_peer_benchmark(<benchmark> PEER <target> SOURCE <file> DEFINE <macro>)
# When Debian's libirrlicht-dev is installed, builds the peer engine's side of a benchmark as its
# own program and hands its path to the benchmark as the macro; otherwise the benchmark runs
# without its peer.
function(pinwheel_peer_benchmark benchmark)
    cmake_parse_arguments(ARG "" "PEER;SOURCE;DEFINE" "" ${ARGN})
    find_path(PINWHEEL_IRRLICHT_INCLUDE_DIR irrlicht.h PATH_SUFFIXES irrlicht)
    find_library(PINWHEEL_IRRLICHT_LIBRARY Irrlicht)
    find_library(PINWHEEL_PEER_GL_LIBRARY GL)
    if(NOT (PINWHEEL_IRRLICHT_INCLUDE_DIR AND PINWHEEL_IRRLICHT_LIBRARY AND PINWHEEL_PEER_GL_LIBRARY))
        message(STATUS "libirrlicht-dev not found: ${benchmark} runs without its peer engine")
        return()
    endif()
    add_executable(${ARG_PEER} ${ARG_SOURCE})
    if(NOT PINWHEEL_BENCHMARKS)
        set_target_properties(${ARG_PEER} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    target_include_directories(${ARG_PEER} PRIVATE ${PINWHEEL_IRRLICHT_INCLUDE_DIR})
    target_link_libraries(${ARG_PEER} PRIVATE ${PINWHEEL_IRRLICHT_LIBRARY} ${PINWHEEL_PEER_GL_LIBRARY})
    # The peer's headers are C++17 (C++20 refuses their constructors' template ids).
    set_target_properties(${ARG_PEER} PROPERTIES CXX_STANDARD 17)
    target_compile_options(${ARG_PEER} PRIVATE -w)
    target_compile_definitions(${benchmark} PRIVATE ${ARG_DEFINE}="$<TARGET_FILE:${ARG_PEER}>")
    add_dependencies(${benchmark} ${ARG_PEER})
endfunction()

# With clang, the standard library's headers, most of what a source parses, are precompiled once
# for all the sources of the build, and with the test framework's for the test programs: that
# takes about 45% off a build. Not with g++: it reads a precompiled header whole, about two CPU
# seconds a source, which costs more than it saves; its builds also still find a source that
# forgets an include.
set(PINWHEEL_PRECOMPILED_STD_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdarg> <cstddef> <cstdint> <cstdio> <cstdlib>
    <cstring> <deque> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <span>
    <sstream> <string> <string_view> <thread> <unordered_map> <utility> <vector>)
set(PINWHEEL_PRECOMPILED_TEST_HEADERS ${PINWHEEL_PRECOMPILED_STD_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# pinwheel_precompiled_headers(): called once every target is declared; gives each C++ target
# of the build the precompiled header it can use (one header serves only sources compiled with
# the same flags and macros: the test programs have their own optimisation).
function(pinwheel_precompiled_headers)
    pinwheel_collect_targets(targets ${PROJECT_SOURCE_DIR})
    get_property(test_programs GLOBAL PROPERTY PINWHEEL_TEST_PROGRAMS)
    add_library(pw_precompiled OBJECT ${PROJECT_SOURCE_DIR}/cmake/Precompiled.cpp)
    target_precompile_headers(pw_precompiled PRIVATE ${PINWHEEL_PRECOMPILED_STD_HEADERS})
    add_library(pw_precompiled_tests OBJECT ${PROJECT_SOURCE_DIR}/cmake/Precompiled.cpp)
    target_link_libraries(pw_precompiled_tests PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(pw_precompiled_tests PRIVATE ${PINWHEEL_PRECOMPILED_TEST_HEADERS})
    if(PINWHEEL_TEST_OPTIMIZATION)
        target_compile_options(pw_precompiled_tests PRIVATE ${PINWHEEL_TEST_OPTIMIZATION})
    endif()
    if(PINWHEEL_FUZZ)
        target_compile_options(pw_precompiled_tests PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        get_target_property(standard ${target} CXX_STANDARD)
        if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
           OR NOT standard STREQUAL CMAKE_CXX_STANDARD
           OR target MATCHES "^pw_precompiled")
            continue()  # custom targets; a program built to another standard; the headers' own
        endif()
        if(target STREQUAL "pw_platform")
            # SDL's flags define _REENTRANT, which glibc's headers look at: a header of its own.
            target_precompile_headers(${target} PRIVATE ${PINWHEEL_PRECOMPILED_STD_HEADERS})
        elseif(target IN_LIST test_programs)
            target_precompile_headers(${target} REUSE_FROM pw_precompiled_tests)
        else()
            target_precompile_headers(${target} REUSE_FROM pw_precompiled)
        endif()
    endforeach()
endfunction()

# With PINWHEEL_UNITY_LIBRARIES (the test command's builds) the engine's libraries are compiled
# up to 16 sources a unit: most of a source's compile time goes into parsing the engine's own
# headers, which a unit then reads once (the libraries build in about half the CPU time). Names
# at file scope (anonymous namespaces included) must then differ between the sources of a
# library. A source with a file-scope using-directive, a macro of its own or the X11 headers
# (whose macros, "None" or "Bool", would reach the next sources) stays a unit of its own.
option(PINWHEEL_UNITY_LIBRARIES "Compile the engine's libraries up to 16 sources a unit" OFF)

# pinwheel_unity_libraries(): called once every target is declared.
function(pinwheel_unity_libraries)
    if(NOT PINWHEEL_UNITY_LIBRARIES)
        return()
    endif()
    pinwheel_collect_targets(targets ${PROJECT_SOURCE_DIR})
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        get_target_property(folder ${target} SOURCE_DIR)
        if(NOT type STREQUAL "STATIC_LIBRARY" OR NOT folder MATCHES "^${PROJECT_SOURCE_DIR}/(src|tests|tools)/")
            continue()
        endif()
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
        get_target_property(sources ${target} SOURCES)
        foreach(source ${sources})
            if(NOT source MATCHES "\\.cpp$")
                continue()
            endif()
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} OUTPUT_VARIABLE path)
            if(NOT EXISTS "${path}")
                continue()  # made by the build (a table), which leaks nothing
            endif()
            file(STRINGS ${path} leaking
                 REGEX "^[ \t]*(using[ \t]+namespace|#[ \t]*define|#[ \t]*include[ \t]*<X11/)")
            if(leaking)
                set_source_files_properties(${path} TARGET_DIRECTORY ${target}
                                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endforeach()
    endforeach()
endfunction()

# pinwheel_collect_targets(<variable> <folder>): the targets declared in a folder and below.
function(pinwheel_collect_targets variable folder)
    get_property(found DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(subfolder ${subfolders})
        pinwheel_collect_targets(below ${subfolder})
        list(APPEND found ${below})
    endforeach()
    set(${variable} ${found} PARENT_SCOPE)
endfunction()
