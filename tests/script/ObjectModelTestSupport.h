#pragma once

#include "ScriptTestSupport.h"

#include "core/Console.h"
#include "core/GameTimer.h"
#include "core/Log.h"

#include <cstdarg>
#include <memory>
#include <string>

// A level as the object model sees one: a Module object with time handlers. The world's level is
// the real one; this stands in for it where the object model alone is tested.
class CTestLevel : public CGSObject
{
public:
    explicit CTestLevel(CScriptClass* record) : CGSObject(record) { m_iTypeId = EngineTypeModule; }
    bool IsKindOf(int type) const override { return type == EngineTypeModule || CGSObject::IsKindOf(type); }
    CTimeHandlerList* GetTimeHandlers() override { return &m_TimeHandlers; }

    CTimeHandlerList m_TimeHandlers;
};

// A started host with the object model's natives, a level "level" on a game timer the test sets,
// and objects of the fixture class CallFixture in it.
class CObjectModelVmTest : public CScriptVmTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartVm({"CallFixture", "CallParams", "CallState", "ReplicatedFixture", "ScriptReader"}));
        m_Engine->m_Timer.Lend(&m_Timer);
        m_Timer.Reset(0.0f);
        Manager().RegisterEngineClass("Module");
        CGSObject::RegisterObjectModelNatives();
        CParseKeyword::RegisterNatives();
        CGSObject::RegisterReplicationSetNatives();
        m_pFixtureClass = Manager().RegisterGSClass("CallFixture", "GameObject");
        m_pLevel = std::make_unique<CTestLevel>(Manager().FindClass("Module"));
        m_pLevel->SetName("level");
        TakeJavaCalls();
    }

    void TearDown() override
    {
        m_aObjects.clear();
        m_pLevel.reset();
        m_Engine->m_Timer.Release();
    }

    // A new CallFixture named name in the level (or in none).
    CGSObject* NewObject(const char* name, bool inLevel = true)
    {
        auto& object = m_aObjects.emplace_back(std::make_unique<CGSObject>(m_pFixtureClass));
        object->SetName(name);
        if (inLevel)
            object->SetLevel(m_pLevel.get());
        return object.get();
    }

    // Forgets an object Java has deleted.
    void Forget(CGSObject* object)
    {
        for (auto& kept : m_aObjects)
            if (kept.get() == object)
                kept.release();
    }

    CTimeHandlerList& List() { return m_pLevel->m_TimeHandlers; }

    // The game time becomes t, and the level dispatches its time handlers.
    void UpdateAt(float time)
    {
        m_Timer.Reset(time);
        List().Update();
    }

    jint CallInt(CGSObject* object, const char* method, const char* signature, ...)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 8);
        jmethodID id = env->GetMethodID(env->GetObjectClass(object->GetPeer()), method, signature);
        va_list arguments;
        va_start(arguments, signature);
        jint result = env->CallIntMethodV(object->GetPeer(), id, arguments);
        va_end(arguments);
        Manager().CheckJavaException();
        return result;
    }

    std::string CallString(CGSObject* object, const char* method, const char* signature, ...)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 8);
        jmethodID id = env->GetMethodID(env->GetObjectClass(object->GetPeer()), method, signature);
        va_list arguments;
        va_start(arguments, signature);
        auto text = static_cast<jstring>(env->CallObjectMethodV(object->GetPeer(), id, arguments));
        va_end(arguments);
        Manager().CheckJavaException();
        return JavaStringToUtf8(env, text);
    }

    jstring Text(const char* text) { return Utf8ToJavaString(Env(), text); }

    // The text crash.log gained while fn ran, every line said anew (and the counts of lines it
    // repeated).
    template <class F> std::string NewCrashLog(F&& run)
    {
        ForgetCrashLogRepeats();
        const std::string before = CrashLog();
        run();
        FlushCrashLogRepeats(true);
        return CrashLog().substr(before.size());
    }

    int32_t ConsoleInt(const char* variable)
    {
        CConsoleVariable* found = CConsole::Instance().FindVariable(variable);
        return found && found->IntValue() ? *found->IntValue() : -12345;
    }

    CGameTimer m_Timer;
    CScriptClass* m_pFixtureClass = nullptr;
    std::unique_ptr<CTestLevel> m_pLevel;
    std::vector<std::unique_ptr<CGSObject>> m_aObjects;
};
