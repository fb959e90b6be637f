#pragma once

#include "ScriptTestSupport.h"
#include "WorldTestSupport.h"

#include "app/EngineRegistrars.h"

#include <cstdarg>
#include <filesystem>
#include <string>

// A started Java host with every registrar run and the world's fixture classes scanned, and a
// test game for the world. Each test is its own process. Another subsystem's tests name their own
// fixture folder (under the build folder) and script class.
class CWorldVmTest : public CScriptVmTest
{
protected:
    explicit CWorldVmTest(const char* fixtureFolder = "/tests/world/JavaFixtures", const char* scriptClass = "WorldScript")
        : m_pFixtureFolder(fixtureFolder), m_pScriptClass(scriptClass)
    {
    }

    void SetUp() override
    {
        namespace fs = std::filesystem;
        const fs::path classes = fs::path(m_Folder.Path()) / "Java";
        fs::create_directories(classes);
        for (const fs::directory_entry& entry : fs::directory_iterator(BinaryDir() + m_pFixtureFolder))
            fs::copy_file(entry.path(), classes / entry.path().filename(), fs::copy_options::overwrite_existing);
        ASSERT_TRUE(StartVm());
        InstallEngineRegistrars();
        Manager().RegisterJavaClasses();
        TakeJavaCalls();
    }

    // A new level of the fixture class WorldModule, initialised.
    CLevel* NewLevel()
    {
        return static_cast<CLevel*>(CObjectFactory::CreateObjectByName("WorldModule", nullptr, true, -1, 0));
    }

    template <class T> T* Create(const char* className, CGSObject* parent, const char* name = nullptr)
    {
        CGSObject* object = CObjectFactory::CreateObjectByName(className, parent, false, -1, 0);
        if (object && name)
            object->SetName(name);
        if (object)
            object->InitObject();
        return static_cast<T*>(object);
    }

    // A static String method of the script class taking one object.
    std::string Script(const char* method, const char* signature, jobject argument)
    {
        return StaticText(m_pScriptClass, method, signature, argument);
    }

    // A static String method of a fixture class taking one object.
    std::string StaticText(const char* className, const char* method, const char* signature, jobject argument)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 16);
        jclass script = env->FindClass(className);
        jmethodID id = script ? env->GetStaticMethodID(script, method, signature) : nullptr;
        if (!id)
        {
            env->ExceptionClear();
            return "<no method>";
        }
        auto text = static_cast<jstring>(env->CallStaticObjectMethod(script, id, argument));
        Manager().CheckJavaException();
        return JavaStringToUtf8(env, text);
    }

    jint CallInt(jobject object, const char* method, const char* signature, ...)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 16);
        jmethodID id = env->GetMethodID(env->GetObjectClass(object), method, signature);
        va_list arguments;
        va_start(arguments, signature);
        jint result = env->CallIntMethodV(object, id, arguments);
        va_end(arguments);
        Manager().CheckJavaException();
        return result;
    }

    void SetStatic(const char* className, const char* field, const char* signature, jobject value)
    {
        JNIEnv* env = Env();
        jclass classRef = env->FindClass(className);
        env->SetStaticObjectField(classRef, env->GetStaticFieldID(classRef, field, signature), value);
        env->DeleteLocalRef(classRef);
    }

    jobject NewVector(float x, float y, float z)
    {
        jobject vector = Manager().GetTypeCache()->NewVector();
        Manager().GetTypeCache()->SetVector(vector, {x, y, z});
        return vector;
    }

    const char* m_pFixtureFolder;
    const char* m_pScriptClass;
    CTestWorldHost m_Host;
};
