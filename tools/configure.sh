# The build folders, configured alike wherever they are made; sourced by tools/test.sh,
# tools/fuzz.sh and tools/demo.sh from the repository's top folder. Both build with clang, which
# with its precompiled headers (cmake/Pinwheel.cmake) builds the project in about 60% of g++'s
# CPU time.

# build/: the engine as it ships (-O2) with its test programs. For build time: line tables only,
# debug information enough for a backtrace or a core dump; each test program's sources compiled
# as one unit, unoptimised (the engine's libraries they test keep -O2; the suite runs no slower,
# and the build takes an eighth less); the engine's libraries up to 16 sources a unit (most of a
# source's time went into parsing the engine's own headers); each program linked on one thread.
configure_main() {
    cmake -S . -B build -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DPINWHEEL_UNITY_TESTS=ON -DPINWHEEL_TEST_OPTIMIZATION=-O0 -DPINWHEEL_UNITY_LIBRARIES=ON \
        -DPINWHEEL_SERIAL_LINK=ON
}

# build-asan/: everything again under AddressSanitizer and UndefinedBehaviorSanitizer, with the
# libFuzzer targets built from the same libraries (one sanitized build serves both). For build
# time: -O1 and line tables; the test programs' own sources as one unit each at -O0 (the
# sanitizers check unoptimised code just as well) and without the fuzzers' coverage
# instrumentation; the engine's libraries up to 16 sources a unit and each program linked on one
# thread, as in build/; the benchmark programs, which no test runs, left out. Its suite runs
# each test program that does not start the Java VM whole, in one process (cmake/Pinwheel.cmake
# says why).
configure_sanitized() {
    cmake -S . -B build-asan -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPINWHEEL_SANITIZE=ON -DPINWHEEL_FUZZ=ON \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
        -DPINWHEEL_UNITY_TESTS=ON -DPINWHEEL_TEST_OPTIMIZATION=-O0 -DPINWHEEL_UNITY_LIBRARIES=ON \
        -DPINWHEEL_SERIAL_LINK=ON -DPINWHEEL_BENCHMARKS=OFF \
        -DPINWHEEL_WHOLE_PROGRAM_TESTS=ON
}

# build-standalone/: the project's defaults (g++, one source a unit, no precompiled headers), as
# a packager or an IDE configures it; tools/standalone.sh compiles each source alone with its
# commands, and nothing in it is built.
configure_standalone() {
    cmake -S . -B build-standalone -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
}
