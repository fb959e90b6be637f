// ".scr" text form: the parser, its includes (files of the working folder) and the binary form
// of every tree it gives.
#include "FuzzSupport.h"

#include "core/ScriptParser.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    CScriptFileParser parser(data, size);
    std::unique_ptr<CScriptKeyword> tree = parser.Parse();
    if (tree)
    {
        FILE* file = tmpfile();
        if (file && tree->SaveBinary(file))
        {
            rewind(file);
            std::unique_ptr<CScriptKeyword> loaded = CScriptKeyword::LoadBinary(file);
            if (!loaded)
                __builtin_trap();  // what was saved must load again
        }
        if (file)
            fclose(file);
    }
    return 0;
}
