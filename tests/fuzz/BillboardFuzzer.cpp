// Billboard files ".bbd": the input as a tree type's billboard file.
#include "FuzzSupport.h"

#include "landscape/Landscape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    CTrees trees(nullptr);
    CTreeType type;
    trees.ReadBilboards(type, data, size, "fuzz.bbd");
    return 0;
}
