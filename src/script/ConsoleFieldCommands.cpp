// The developer's console commands "set" and "show" Class.Field: an int field of every live Java
// object of a class (its subclasses included), written or printed.
#include "script/ScriptManager.h"

#include "core/Console.h"
#include "core/Log.h"
#include "script/GSObject.h"
#include "script/JavaLocalFrame.h"
#include "script/JavaText.h"

#include <string>

namespace
{
enum class EFieldCommand
{
    Set,
    Show,
};

// Runs "set" or "show" over the live objects: int fields only.
int32_t RunFieldCommand(std::span<const CConsoleParam> params, EFieldCommand command)
{
    const bool set = command == EFieldCommand::Set;
    if (params.empty() || (set && params.size() < 2))
        return ConsoleInvalidParameter;
    const std::string target = params[0].m_sText;
    const size_t dot = target.find('.');
    if (dot == std::string::npos)
    {
        ConsolePrintf(set ? "First param should be Class.Field\n" : "Param should be Class.Field\n");
        return ConsoleInvalidParameter;
    }
    const std::string className = target.substr(0, dot);
    const std::string fieldName = target.substr(dot + 1);
    CScriptManager* manager = CScriptManager::Instance();
    CScriptClass* record = manager ? manager->FindClass(className.c_str()) : nullptr;
    if (!record)
    {
        ConsolePrintf("No such CLASS:%s\n", className.c_str());
        return ConsoleInvalidParameter;
    }
    JNIEnv* env = manager->GetEnv();
    if (!env || !IsJniName(fieldName))
        return ConsoleCommandDone;

    const int32_t value = set ? params[1].ToInt() : 0;
    // Setting and reading fields runs no Java code: the list stays as it is.
    for (CGSObject* object : manager->GetLivePeers())
    {
        jobject peer = object->GetPeer();
        if (!peer || !object->GetClass() || !object->GetClass()->IsDescendantOf(record))
            continue;
        CJavaLocalFrame frame(env, 4);
        jfieldID field = env->GetFieldID(env->GetObjectClass(peer), fieldName.c_str(), "I");
        if (!field)
        {
            env->ExceptionClear();
            continue;
        }
        // Java never sees engine addresses, and the console shows what Java can see: ThisID.
        const unsigned id = unsigned(object->GetHandle());
        if (set)
            env->SetIntField(peer, field, value);
        else
            ConsolePrintf("Object <%X>.%s=%d\n", id, fieldName.c_str(), int(env->GetIntField(peer, field)));
    }
    return ConsoleCommandDone;
}

int32_t ConsoleSetField(std::span<const CConsoleParam> params)
{
    return RunFieldCommand(params, EFieldCommand::Set);
}

int32_t ConsoleShowField(std::span<const CConsoleParam> params)
{
    return RunFieldCommand(params, EFieldCommand::Show);
}
}  // namespace

void CScriptManager::RegisterFieldConsoleCommands()
{
    CConsoleParam text;
    text.m_eType = EConsoleType::String;
    CConsoleParam number;
    number.m_eType = EConsoleType::Int;
    const CConsoleParam setParams[] = {text, number};
    const CConsoleParam showParams[] = {text};
    // One command of each name: the console would refuse a second one with a warning on every start.
    CConsole& console = CConsole::Instance();
    console.RegisterCommand(&ConsoleSetField, "set", setParams);
    console.RegisterCommand(&ConsoleShowField, "show", showParams);
}
