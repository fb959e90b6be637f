/*
 * Fills the engine's text macro table from the String statements of script files and lets Java
 * code use it. LoadStringTable and Text.FromFile both end in the two-argument LoadStringFile,
 * which parses the whole file before it expands and adds entry by entry. Text.Get expands a Java
 * string with the same table, converting it to code page 852 before and back after.
 */
#include "app/TextTable.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "core/ScriptParser.h"
#include "core/TextMacroTable.h"
#include "platform/CodePage.h"
#include "script/ScriptNatives.h"

#include <algorithm>
#include <memory>
#include <string>

namespace
{
constexpr const char* StringTablePath = "Data/strings.scr";

CTextMacroTable* EngineTable()
{
    // May be null, so both callers test the result.
    return EngineManager(&CEngineGlobals::m_TextMacros);
}

std::u16string ReadUtf16(JNIEnv* env, jstring text)
{
    std::u16string characters;
    if (!text)
        return characters;
    // GetStringLength counts UTF-16 units, the same unit as char16_t, so the buffer fits exactly.
    // A null string gives an empty result.
    characters.resize(size_t(env->GetStringLength(text)));
    if (!characters.empty())
        env->GetStringRegion(text, 0, jsize(characters.size()), reinterpret_cast<jchar*>(characters.data()));
    return characters;
}
} // namespace

bool LoadStringFile(std::string_view path, CTextMacroTable& table)
{
    CScriptFileParser parser(path);
    bool failed = false;
    std::unique_ptr<CScriptKeyword> statements(parser.ParseFile(failed));
    if (failed)
        return false;
    // What the file's texts may grow by through their macros, all together: as much as the file
    // holds, or the table's fixed allowance, whichever is more. Macros of macros double a text with
    // each line, and a few short lines would otherwise fill the memory.
    size_t written = 0;
    for (CScriptKeyword* statement = statements.get(); statement; statement = statement->m_pNext)
        if (statement->IsNamed("String"))
            for (size_t i = 0; i < 2; ++i)
                if (CScriptParam* param = statement->GetParam(i); param && param->GetText())
                    written += param->GetText()->size();
    const size_t budget = std::max(CTextMacroTable::MaxGrowth, written);
    // What remains of the budget, shared by all keys and texts of this file; the budget itself is
    // kept unchanged for the warning.
    size_t left = budget;
    const std::string file(path);
    auto expand = [&](std::string& text, const std::string& key, const char* what) {
        const size_t before = text.size();
        CTextMacroTable::STooLong tooLong;
        table.Expand(text, &tooLong, left);
        // A text grown past the bound stays as written, and the file's author is told which.
        if (!tooLong.m_sMacro.empty())
            CrashLogPrintf("WARNING: %s %s in %s would grow the file's texts by more than %zu bytes through macro "
                           "&%s& of %s - left unexpanded\n",
                           what, key.c_str(), file.c_str(), budget, tooLong.m_sMacro.c_str(),
                           tooLong.m_sSource.empty() ? "the game" : tooLong.m_sSource.c_str());
        // Charges only growth: from 10 to 25 bytes costs 15, and a text that shrinks costs 0. The
        // outer min stops at zero, because the unsigned count would otherwise wrap round to a huge
        // allowance.
        left -= std::min(left, text.size() - std::min(text.size(), before));
    };
    for (CScriptKeyword* statement = statements.get(); statement; statement = statement->m_pNext)
    {
        if (!statement->IsNamed("String"))
            continue;
        std::string* key = statement->GetParam(0) ? statement->GetParam(0)->GetText() : nullptr;
        std::string* text = statement->GetParam(1) ? statement->GetParam(1)->GetText() : nullptr;
        // A statement lacking either string is skipped, and the rest of the file still loads.
        if (!key || !text)
            continue;
        // The key goes first, so that a warning about its text names the key under which the entry
        // is stored.
        expand(*key, *key, "key");
        expand(*text, *key, "text of key");
        table.Add(*key, *text, file);
    }
    return true;
}

bool LoadStringFile(std::string_view path)
{
    CTextMacroTable* table = EngineTable();
    // Without an engine table the answer is false, the same as for a file that does not parse.
    return table && LoadStringFile(path, *table);
}

void LoadStringTable()
{
    LoadStringFile(StringTablePath);
}

void CText::RegisterNatives()
{
    CScriptManager* manager = CScriptManager::Instance();
    manager->RegisterEngineClass("Text");
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_Get>("Get", "(Ljava/lang/String;)Ljava/lang/String;",
                          "The text with every &key& replaced by the text table's text of the key, both read as "
                          "code page 852 (GetSParam and DisplayText read the table as Windows-1250)"),
        Native<&JAVA_FromFile>("FromFile", "(Ljava/lang/String;)Z",
                               "Adds the String entries of a .scr file to the text table; false on a bad file"),
    };
    manager->RegisterNativeTable("Text", NativeObjectUnused, Natives);
}

jstring CText::JAVA_Get(JNIEnv* env, jclass, jstring text)
{
    if (!text)
        return nullptr;
    // As long as the string is: the buffers grow with it.
    std::string bytes = Utf16ToCodePage(ReadUtf16(env, text), ECodePage::Oem852);
    // Without a table the text still makes the trip through the code page, only unexpanded.
    if (CTextMacroTable* table = EngineTable())
        table->Expand(bytes);
    std::u16string expanded = CodePageToUtf16(bytes, ECodePage::Oem852);
    jstring result = env->NewString(reinterpret_cast<const jchar*>(expanded.data()), jsize(expanded.size()));
    // NewString returns null with an exception pending when memory runs out; clearing it makes the
    // Java caller receive null instead of the exception.
    if (!result)
        env->ExceptionClear();
    return result;
}

uint8_t CText::JAVA_FromFile(JNIEnv* env, jclass, jstring path)
{
    return LoadStringFile(JavaStringToUtf8(env, path)) ? JNI_TRUE : JNI_FALSE;
}
