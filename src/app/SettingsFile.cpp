/*
 * Walks the parsed statements of a settings file and reads their arguments, turning absent ones
 * into null or 0.
 */
#include "app/SettingsFile.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "core/TextMacroTable.h"

#include <memory>

void VisitSettingsFile(std::string_view path, const std::function<void(CScriptKeyword&)>& visit)
{
    // The parsed list lives only for this call, so visit must copy what it wants to keep.
    std::unique_ptr<CScriptKeyword> statements = ParseSettingsScript(path);
    for (CScriptKeyword* statement = statements.get(); statement; statement = statement->m_pNext)
        visit(*statement);
}

const std::string* ExpandedStringParam(CScriptKeyword& statement, size_t index)
{
    CScriptParam* param = statement.GetParam(index);
    std::string* text = param ? param->GetText() : nullptr;
    // Without an engine or macro table the text is returned as written.
    if (text && g_pEngine && g_pEngine->m_TextMacros)
        g_pEngine->m_TextMacros->Expand(*text);
    return text;
}

int32_t IntParam(const CScriptKeyword& statement, size_t index)
{
    const CScriptParam* param = statement.GetParam(index);
    return param ? param->GetInt() : 0;
}
