#include "script/ParseKeyword.h"

#include "core/EngineGlobals.h"
#include "core/ScriptParser.h"
#include "core/TextMacroTable.h"
#include "platform/HandleTable.h"
#include "script/JavaText.h"
#include "script/NativeTable.h"
#include "script/ScriptManager.h"

#include <jni.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// The shared text buffer's size, less its terminator: no path a game names is longer.
constexpr size_t MaxPath = CScriptManager::SharedTextSize - 1;
// Texts longer than this equal no statement name.
constexpr size_t MaxName = 255;

struct SScript;

// A statement Java holds a handle of.
struct SStatement
{
    SScript* m_pScript = nullptr;
    CScriptKeyword* m_pKeyword = nullptr;
    int32_t m_iHandle = 0;
};

// One parsed file kept for Java: its statements, and the handles given for them.
struct SScript
{
    CScriptKeyword* m_pFirst = nullptr;
    std::unordered_map<const CScriptKeyword*, std::unique_ptr<SStatement>> m_aStatements;

    ~SScript()
    {
        for (auto& [keyword, statement] : m_aStatements)
            EngineHandles().Remove(statement->m_iHandle);
        CScriptFileParser::FreeKeywords(m_pFirst);
    }

    // The handle of a statement of this script, made on first request; 0 when the table is full.
    int32_t HandleOf(CScriptKeyword* keyword)
    {
        std::unique_ptr<SStatement>& statement = m_aStatements[keyword];
        if (!statement)
        {
            statement = std::make_unique<SStatement>();
            statement->m_pScript = this;
            statement->m_pKeyword = keyword;
            statement->m_iHandle = EngineHandles().Add(statement.get(), HandleKindKeyword);
        }
        return statement->m_iHandle;
    }
};

std::vector<std::unique_ptr<SScript>> g_aScripts;

jclass ParseKeywordClass()
{
    CScriptClass* record = FindScriptClass("ParseKeyword");
    return record ? static_cast<jclass>(record->m_pClass) : nullptr;
}

jfieldID IdField(JNIEnv* env)
{
    jclass classRef = ParseKeywordClass();
    jfieldID field = classRef ? env->GetFieldID(classRef, "nID", "I") : nullptr;
    if (!field)
        env->ExceptionClear();
    return field;
}

// A new ParseKeyword naming the statement (0: none); null when the class cannot be made.
jobject NewParseKeyword(JNIEnv* env, int32_t handle)
{
    jclass classRef = ParseKeywordClass();
    jfieldID field = IdField(env);
    jmethodID constructor = classRef ? env->GetMethodID(classRef, "<init>", "()V") : nullptr;
    if (!constructor || !field)
    {
        env->ExceptionClear();
        return nullptr;
    }
    jobject created = env->NewObject(classRef, constructor);
    if (!created || env->ExceptionCheck())
    {
        CScriptManager::Instance()->CheckJavaException();
        return nullptr;
    }
    env->SetIntField(created, field, handle);
    return created;
}

// The statement a ParseKeyword names; null for nID 0 (silently) and, after the refusal, for a
// stale or foreign handle.
SStatement* StatementOf(JNIEnv* env, jobject self)
{
    jfieldID field = IdField(env);
    const int32_t handle = field && self ? env->GetIntField(self, field) : 0;
    if (handle == 0)
        return nullptr;
    if (auto* statement = EngineHandles().GetAs<SStatement>(handle, HandleKindKeyword))
        return statement;
    if (EngineHandles().Get(handle, HandleKindAny))
        RefuseNativeCall("nID %d is a foreign handle (it names no statement)", int(handle));
    else
        RefuseNativeCall("nID %d is stale (its script was deleted)", int(handle));
    return nullptr;
}

// Parameter n of the statement; null for a negative or too large n.
CScriptParam* ParamOf(JNIEnv* env, jobject self, int32_t index)
{
    SStatement* statement = StatementOf(env, self);
    return statement && index >= 0 ? statement->m_pKeyword->GetParam(size_t(index)) : nullptr;
}

// A new ParseKeyword on a statement of the same script; null when there is none.
jobject Neighbour(JNIEnv* env, jobject self, CScriptKeyword* CScriptKeyword::*link)
{
    SStatement* statement = StatementOf(env, self);
    CScriptKeyword* keyword = statement ? statement->m_pKeyword->*link : nullptr;
    return keyword ? NewParseKeyword(env, statement->m_pScript->HandleOf(keyword)) : nullptr;
}
}  // namespace

void CParseKeyword::RegisterNatives()
{
    static constexpr SNativeEntry FileNatives[] = {
        Native<&JAVA_ParseFile>("ParseFile", "(Ljava/lang/String;)LParseKeyword;",
                                "Parses a .scr file; a ParseKeyword on its first statement (nID 0 for a file with "
                                "none), also when a later statement is wrong")
            .WithoutObject(),
    };
    RegisterNativeTable("GameObject", NativeObjectUnused, FileNatives);
    // ParseKeyword is no GameObject: each native checks its nID itself.
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_GetIParam>("GetIParam", "(I)I", "Parameter n (from 0) when it is an int; 0 otherwise"),
        Native<&JAVA_GetSParam>("GetSParam", "(I)Ljava/lang/String;",
                                "Parameter n when it is a string, its text macros expanded, read as Windows-1250; "
                                "null otherwise"),
        Native<&JAVA_GetFParam>("GetFParam", "(I)F", "Parameter n when it is a float; 0 otherwise"),
        Native<&JAVA_GetChild>("GetChild", "()LParseKeyword;", "The first statement of the block; null without one"),
        Native<&JAVA_GetNext>("GetNext", "()LParseKeyword;", "The next statement of the same block; null after the "
                                                              "last"),
        Native<&JAVA_delete>("delete", "()V",
                             "On the ParseKeyword ParseFile gave: frees the script; every ParseKeyword of it goes "
                             "stale"),
        Native<&JAVA_Equals>("Equals", "(Ljava/lang/String;)Z",
                             "Whether the statement's name is the text, ignoring case; false for null")
            .Nullable(1),
    };
    RegisterNativeTable("ParseKeyword", NativeObjectUnused, Natives);
}

void CParseKeyword::FreeScripts()
{
    g_aScripts.clear();
}

size_t CParseKeyword::ScriptCount()
{
    return g_aScripts.size();
}

size_t CParseKeyword::HandleCount()
{
    size_t count = 0;
    for (const std::unique_ptr<SScript>& script : g_aScripts)
        count += script->m_aStatements.size();
    return count;
}

jobject CParseKeyword::JAVA_ParseFile(JNIEnv* env, jobject, jstring path)
{
    // A path too long names no file: the answer for a missing file, with the refusal.
    std::string fileName;
    if (!JavaStringToUtf8Bounded(env, path, MaxPath, fileName))
    {
        RefuseNativeCall("the path is longer than %zu bytes", MaxPath);
        return NewParseKeyword(env, 0);
    }
    // The statements read before an error are kept: Java gets what could be read.
    CScriptFileParser parser(fileName);
    bool failed = false;
    CScriptKeyword* first = parser.ParseFile(failed);
    if (!first)
        return NewParseKeyword(env, 0);
    auto script = std::make_unique<SScript>();
    script->m_pFirst = first;
    const int32_t handle = script->HandleOf(first);
    if (!handle)
    {
        RefuseNativeCall("the engine's handle table is full");
        return NewParseKeyword(env, 0);
    }
    g_aScripts.push_back(std::move(script));
    return NewParseKeyword(env, handle);
}

int32_t CParseKeyword::JAVA_GetIParam(JNIEnv* env, jobject self, int32_t index)
{
    CScriptParam* param = ParamOf(env, self, index);
    return param ? param->GetInt() : 0;
}

jstring CParseKeyword::JAVA_GetSParam(JNIEnv* env, jobject self, int32_t index)
{
    CScriptParam* param = ParamOf(env, self, index);
    std::string* text = param ? param->GetText() : nullptr;
    if (!text)
        return nullptr;
    if (g_pEngine && g_pEngine->m_TextMacros)
        g_pEngine->m_TextMacros->Expand(*text);
    return Cp1250ToJavaString(env, *text);
}

float CParseKeyword::JAVA_GetFParam(JNIEnv* env, jobject self, int32_t index)
{
    CScriptParam* param = ParamOf(env, self, index);
    return param ? param->GetFloat() : 0.0f;
}

jobject CParseKeyword::JAVA_GetChild(JNIEnv* env, jobject self)
{
    return Neighbour(env, self, &CScriptKeyword::m_pChildren);
}

jobject CParseKeyword::JAVA_GetNext(JNIEnv* env, jobject self)
{
    return Neighbour(env, self, &CScriptKeyword::m_pNext);
}

void CParseKeyword::JAVA_delete(JNIEnv* env, jobject self)
{
    SStatement* statement = StatementOf(env, self);
    if (!statement)
        return;
    SScript* script = statement->m_pScript;
    // A statement inside a script frees nothing: its predecessor still links to it.
    if (statement->m_pKeyword != script->m_pFirst)
    {
        RefuseNativeCall("only the ParseKeyword ParseFile gave deletes a script, and nID %d is a statement inside one",
                         int(statement->m_iHandle));
        return;
    }
    std::erase_if(g_aScripts, [script](const std::unique_ptr<SScript>& kept) { return kept.get() == script; });
    if (jfieldID field = IdField(env))
        env->SetIntField(self, field, 0);
}

uint8_t CParseKeyword::JAVA_Equals(JNIEnv* env, jobject self, jstring name)
{
    SStatement* statement = StatementOf(env, self);
    if (!statement || !name || size_t(env->GetStringLength(name)) > MaxName)
        return JNI_FALSE;
    return statement->m_pKeyword->IsNamed(JavaStringToCp1250(env, name)) ? JNI_TRUE : JNI_FALSE;
}
