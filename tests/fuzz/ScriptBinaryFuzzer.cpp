// The binary keyword form of ".scr" trees.
#include "FuzzSupport.h"

#include "core/ScriptParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    if (FILE* file = OpenFuzzStream(data, size))
    {
        CScriptKeyword::LoadBinary(file);
        fclose(file);
    }
    return 0;
}
