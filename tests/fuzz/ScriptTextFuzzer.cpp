// ".scr" text form: the parser, its includes (files of the working folder) and the binary form
// of every tree it gives.
#include "FuzzSupport.h"

#include "core/ScriptParser.h"

#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    CScriptFileParser parser(data, size);
    std::unique_ptr<CScriptKeyword> tree = parser.Parse();
    // A comment that hid lines starts with its "//" inside the text, on a line before those it hid.
    const SHiddenLines& hidden = parser.GetHiddenLines();
    const std::string_view comment = parser.GetHiddenText();
    if (hidden.m_iCommentLine != 0 && (hidden.m_iFirst <= hidden.m_iCommentLine || hidden.m_iLast < hidden.m_iFirst ||
                                       comment.size() > size || !comment.starts_with("//")))
        __builtin_trap();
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
