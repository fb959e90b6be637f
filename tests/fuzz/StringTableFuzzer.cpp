// The string table ("Data/strings.scr"): String(key, text) statements expanded through the text
// macros loaded before them, then the table used the way Text.Get uses it.
#include "FuzzSupport.h"

#include "app/TextTable.h"
#include "core/TextMacroTable.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    WriteFuzzFile("strings.scr", data, size);
    CTextMacroTable table;
    LoadStringFile("strings.scr", table);
    // The input itself as a text to expand, the way Text.Get expands Java strings.
    std::string text(reinterpret_cast<const char*>(data), size);
    table.Expand(text);
    return 0;
}
