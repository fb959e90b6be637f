#include "app/SettingsFile.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "core/TextMacroTable.h"
#include "platform/FileSystem.h"

#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <memory>

void VisitSettingsFile(std::string_view path, const std::function<void(CScriptKeyword&)>& visit)
{
    std::unique_ptr<CScriptKeyword> statements = ParseSettingsScript(path);
    for (CScriptKeyword* statement = statements.get(); statement; statement = statement->m_pNext)
        visit(*statement);
}

const std::string* ExpandedStringParam(CScriptKeyword& statement, size_t index)
{
    CScriptParam* param = statement.GetParam(index);
    std::string* text = param ? param->GetText() : nullptr;
    if (text && g_pEngine && g_pEngine->m_TextMacros)
        g_pEngine->m_TextMacros->Expand(*text);
    return text;
}

int32_t IntParam(const CScriptKeyword& statement, size_t index)
{
    const CScriptParam* param = statement.GetParam(index);
    return param ? param->GetInt() : 0;
}

bool WriteSettingsFile(std::string_view path, std::string_view text, const char* errorFormat)
{
    if (!MayRewriteSettings(path))
        return false;
    FILE* file = CFileSystem::OpenFile(path, "wb+");
    bool written = file && fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file && fclose(file) != 0)
        written = false;
    if (!written)
        CrashLogPrintf(errorFormat, std::string(path).c_str());
    return written;
}

std::string FormatSettingsLine(const char* format, ...)
{
    // Settings hold ints and names only: no locale-dependent conversion is involved.
    char line[512];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return std::string(line, length < 0 ? 0 : std::min<size_t>(size_t(length), sizeof line - 1));
}
