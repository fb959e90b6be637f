// A fuzzer's name and entry, from the registry (CMakeLists.txt): its target's entry, compiled
// under the name FuzzEntry_<name>, is what libFuzzer calls.
#include "FuzzSupport.h"

extern "C" int PINWHEEL_FUZZ_ENTRY(const uint8_t* data, size_t size);

const char* g_szFuzzTarget = PINWHEEL_FUZZ_TARGET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return PINWHEEL_FUZZ_ENTRY(data, size);
}
