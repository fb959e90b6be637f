// Mistakes in a game class that Java accepts and the engine would pass over in silence: a field
// that hides one the engine reads, a method named like a handler whose signature the engine
// never calls. Each is said once, when the class scan registers the class.
#include "script/ScriptManager.h"

#include "core/Log.h"
#include "script/HandlerBindings.h"
#include "script/JavaLocalFrame.h"
#include "script/JvmtiSupport.h"

#include <jvmti.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr jint StaticModifier = 0x0008;

// (name, signature) of each instance field or method the class itself declares.
std::vector<std::pair<std::string, std::string>> DeclaredFields(jvmtiEnv* jvmti, jclass classRef)
{
    std::vector<std::pair<std::string, std::string>> fields;
    jint count = 0;
    jfieldID* ids = nullptr;
    if (jvmti->GetClassFields(classRef, &count, &ids) != JVMTI_ERROR_NONE)
        return fields;
    for (jint i = 0; i < count; ++i)
    {
        jint modifiers = 0;
        char* name = nullptr;
        char* signature = nullptr;
        if (jvmti->GetFieldModifiers(classRef, ids[i], &modifiers) != JVMTI_ERROR_NONE ||
            jvmti->GetFieldName(classRef, ids[i], &name, &signature, nullptr) != JVMTI_ERROR_NONE)
            continue;
        std::string fieldName = TakeJvmtiText(jvmti, name);
        std::string fieldSignature = TakeJvmtiText(jvmti, signature);
        if (!(modifiers & StaticModifier))
            fields.emplace_back(std::move(fieldName), std::move(fieldSignature));
    }
    jvmti->Deallocate(reinterpret_cast<unsigned char*>(ids));
    return fields;
}

std::vector<std::pair<std::string, std::string>> DeclaredMethods(jvmtiEnv* jvmti, jclass classRef)
{
    std::vector<std::pair<std::string, std::string>> methods;
    jint count = 0;
    jmethodID* ids = nullptr;
    if (jvmti->GetClassMethods(classRef, &count, &ids) != JVMTI_ERROR_NONE)
        return methods;
    for (jint i = 0; i < count; ++i)
    {
        jint modifiers = 0;
        char* name = nullptr;
        char* signature = nullptr;
        if (jvmti->GetMethodModifiers(ids[i], &modifiers) != JVMTI_ERROR_NONE ||
            jvmti->GetMethodName(ids[i], &name, &signature, nullptr) != JVMTI_ERROR_NONE)
            continue;
        std::string methodName = TakeJvmtiText(jvmti, name);
        std::string methodSignature = TakeJvmtiText(jvmti, signature);
        if (!(modifiers & StaticModifier))
            methods.emplace_back(std::move(methodName), std::move(methodSignature));
    }
    jvmti->Deallocate(reinterpret_cast<unsigned char*>(ids));
    return methods;
}

// One JNI type ("I", "LVector;", "[F") as Java writes it; at is moved past it.
std::string JavaTypeName(const std::string& signature, size_t& at)
{
    std::string suffix;
    while (at < signature.size() && signature[at] == '[')
    {
        suffix += "[]";
        ++at;
    }
    if (at >= signature.size())
        return "?";
    const char code = signature[at++];
    switch (code)
    {
    case 'Z': return "boolean" + suffix;
    case 'B': return "byte" + suffix;
    case 'C': return "char" + suffix;
    case 'S': return "short" + suffix;
    case 'I': return "int" + suffix;
    case 'J': return "long" + suffix;
    case 'F': return "float" + suffix;
    case 'D': return "double" + suffix;
    case 'V': return "void" + suffix;
    case 'L':
    {
        const size_t end = signature.find(';', at);
        std::string name = signature.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? signature.size() : end + 1;
        // The package goes: the engine's and the game's classes have none, and java.lang's
        // String reads better bare.
        const size_t slash = name.rfind('/');
        return (slash == std::string::npos ? name : name.substr(slash + 1)) + suffix;
    }
    default: return "?";
    }
}

// "(int, boolean, char)" for "(IZC)V".
std::string JavaParameterList(const std::string& signature)
{
    std::string list = "(";
    size_t at = signature.empty() || signature[0] != '(' ? 0 : 1;
    while (at < signature.size() && signature[at] != ')')
    {
        if (list.size() > 1)
            list += ", ";
        list += JavaTypeName(signature, at);
    }
    return list + ")";
}
} // namespace

void CScriptManager::CheckGameClass(const CScriptClass& record)
{
    JNIEnv* env = m_pEnv;
    auto classRef = static_cast<jclass>(record.m_pClass);
    if (!env || !classRef || !FetchJvmti())
        return;
    jvmtiEnv* jvmti = m_pJvmti;
    CJavaLocalFrame frame(env, 16);
    const char* name = record.m_sName.c_str();

    // A field of the same name declared again hides the engine's: the game's code writes its own
    // copy, the engine reads the one it declared (every instance field of the engine's classes is
    // one the engine reads or writes).
    for (const auto& [fieldName, signature] : DeclaredFields(jvmti, classRef))
        for (const CScriptClass* ancestor = record.m_pParent; ancestor; ancestor = ancestor->m_pParent)
        {
            if (ancestor->m_bGameClass || !ancestor->m_pClass)
                continue;
            bool declared = false;
            for (const auto& engineField : DeclaredFields(jvmti, static_cast<jclass>(ancestor->m_pClass)))
                declared |= engineField.first == fieldName;
            if (!declared)
                continue;
            CrashLogPrintf("WARNING: class %s declares the field %s again, which hides the field %s of the engine "
                           "class %s: the engine reads %s.%s and never sees the value %s gives its own. Remove "
                           "the declaration and set it in the constructor instead (%s = ...;).\n",
                           name, fieldName.c_str(), fieldName.c_str(), ancestor->m_sName.c_str(),
                           ancestor->m_sName.c_str(), fieldName.c_str(), name, fieldName.c_str());
            break;
        }

    // A handler is called by name and signature: an overload of another signature never is. The
    // game's own classes (this one and those above it) may still have the handler itself.
    std::vector<std::pair<std::string, std::string>> gameMethods;
    for (const CScriptClass* game = &record; game && game->m_bGameClass && game->m_pClass; game = game->m_pParent)
        for (auto& method : DeclaredMethods(jvmti, static_cast<jclass>(game->m_pClass)))
            gameMethods.push_back(std::move(method));
    for (const auto& [methodName, signature] : DeclaredMethods(jvmti, classRef))
        for (const SHandlerBinding& binding : HandlerBindings())
        {
            if (methodName != binding.m_sMethod || signature == binding.m_sSignature ||
                !record.IsKindOfClass(binding.m_sClass))
                continue;
            const std::pair<std::string, std::string> handler(binding.m_sMethod, binding.m_sSignature);
            if (std::find(gameMethods.begin(), gameMethods.end(), handler) != gameMethods.end())
                break;
            CrashLogPrintf("WARNING: %s.%s%s is never called: the engine calls the handler %s of %s as %s%s "
                           "(signature %s, not %s).\n",
                           name, methodName.c_str(), JavaParameterList(signature).c_str(), binding.m_sMethod,
                           binding.m_sClass, binding.m_sMethod, JavaParameterList(binding.m_sSignature).c_str(),
                           binding.m_sSignature, signature.c_str());
            break;
        }
}
