#pragma once

// What the fuzz targets share. Each target is one LLVMFuzzerTestOneInput over one parser of
// outside input, built with libFuzzer (clang, PINWHEEL_FUZZ) and, in the main build, replayed
// by a CTest test over the checked-in seeds and regressions (FuzzReplayTest.cpp).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The target's name in the registry ("mesh"): the folders of its inputs are named after it.
extern const char* const g_szFuzzTarget;

// Called once per input before the parser runs: the first call makes a folder of the process's
// own under "fuzz-work/" in /dev/shm (or, without it, in the current folder) and works in it (it
// goes again at exit); every call starts a new "crash.log" there.
void BeginFuzzInput();

// Writes the input as a file of that name in the working folder.
void WriteFuzzFile(const char* name, const uint8_t* data, size_t size);

// The input as a read-only stream (null for an empty input); the caller closes it.
FILE* OpenFuzzStream(const uint8_t* data, size_t size);
