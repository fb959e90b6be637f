// "setup.inf" as the installer reads it, then every section, key and field the
// way the installer's readers take them.
#include "FuzzSupport.h"

#include "setup/InfScript.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<CInfScript> script = ParseInfText(bytes, "StringsPL");
    if (!script)
        return 0;
    // The late substitutions of an install.
    ReplaceDestinationToken(*script, 65600, "/games/Pinwheel");
    ReplaceInScript(*script, "%DESKTOP%", "/home/user/Desktop");
    // Each line keeps the number of the file's line it begins on, in file order.
    if (script->m_auFileLines.size() != script->m_aLines.size())
        __builtin_trap();
    for (size_t i = 1; i < script->m_auFileLines.size(); ++i)
        if (script->m_auFileLines[i] < script->m_auFileLines[i - 1] || script->m_auFileLines[i - 1] == 0)
            __builtin_trap();

    // The sections the install's lists name, as the undo's reach is taken from them.
    for (const char* list : {"AddReg", "DelReg", "CopyRgFiles"})
        InfListedLines(*script, list);

    const char* keys[] = {"ProductKey", "Sizes", "Button1", "Shortcut1", "Messages", "ProgressInfo", "TextColor"};
    const size_t sizes[] = {0, 1, InfTextSize, 260, InfWorkBufferSize};
    for (size_t header = 0; header < script->m_aLines.size(); ++header)
    {
        std::optional<std::string_view> name = InfSectionName(script->m_aLines[header]);
        if (!name)
            continue;
        CInfCursor cursor;
        if (!FindInfSection(*script, std::string(*name), nullptr, cursor))
            continue;
        for (const char* key : keys)
        {
            CInfCursor keyed = cursor;
            std::string text;
            ReadInfText(keyed, key, text);
        }
        for (int lines = 0; cursor.HasLine() && lines < 32; NextInfLine(cursor), ++lines)
        {
            // The file's line the logs name.
            InfLinePlace(cursor);
            for (int field = 0; field < 12; ++field)
            {
                std::string text;
                ReadInfField(cursor, field, text, sizes[size_t(field) % std::size(sizes)]);
                int number = 0;
                ReadInfNumber(cursor, field, number);
                if (field < 3)
                    ReadInfString(cursor, field);
            }
        }
    }
    return 0;
}
