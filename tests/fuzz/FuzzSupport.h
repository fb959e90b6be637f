#pragma once

// What the fuzz targets share. Each target is one LLVMFuzzerTestOneInput over one parser of
// outside input, built with libFuzzer (clang, PINWHEEL_FUZZ) and replayed by CTest tests over
// the checked-in seeds and regressions (FuzzReplayTest.cpp). Its source is compiled with the
// entry renamed to FuzzEntry_<name>, so that one replay program holds every target; the fuzzer's
// own LLVMFuzzerTestOneInput (FuzzTargetName.cpp) calls it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The name in the registry ("mesh") of the target whose inputs run: the folders of its inputs are
// named after it.
extern const char* g_szFuzzTarget;

// The replay program's targets (written by CMakeLists.txt from its registry).
struct SFuzzEntry
{
    const char* m_szName;
    int (*m_pEntry)(const uint8_t* data, size_t size);
};
extern const SFuzzEntry g_aFuzzEntries[];
extern const size_t g_nFuzzEntries;

// Called once per input before the parser runs: the first call makes a folder of the process's
// own under "fuzz-work/" in /dev/shm (or, without it, in the current folder) and works in it (it
// goes again at exit); every call starts a new "crash.log" there and sets the clock to a manual
// time that stands still.
void BeginFuzzInput();

// Writes the input as a file of that name in the working folder.
void WriteFuzzFile(const char* name, const uint8_t* data, size_t size);

// The input as a read-only stream (null for an empty input); the caller closes it.
FILE* OpenFuzzStream(const uint8_t* data, size_t size);
