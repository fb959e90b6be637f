// Font maps ("debug.fnt"): read, and written back when they read.
#include "FuzzSupport.h"

#include "ui/FontMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    WriteFuzzFile("font.fnt", data, size);
    CFontMap map;
    if (map.Read("font.fnt"))
        map.Write("written.fnt");
    return 0;
}
