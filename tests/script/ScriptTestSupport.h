#pragma once

#include "TestEngine.h"
#include "TestSupport.h"
#include "script/ScriptNatives.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

// A test folder with a "Java/" class folder (the engine's classes and the fixture classes asked
// for) and a started Java host. One per test process: the VM can be created once.
class CScriptVmTest : public testing::Test
{
protected:
    ~CScriptVmTest() override;

    // Copies the classes and starts the VM; fails the test when the VM does not start.
    bool StartVm(std::initializer_list<const char*> fixtureClasses = {});

    JNIEnv* Env() const { return m_pManager->GetEnv(); }
    CScriptManager& Manager() const { return *m_pManager; }

    // The calls recorded by the fixture class Recorder since the last take, joined with ";".
    std::string TakeJavaCalls();
    // Calls a static void ()V method of a fixture class.
    void CallStatic(const char* className, const char* methodName);
    // Calls a void method of a Java object by name and signature, with the given arguments.
    void CallJava(jobject object, const char* methodName, const char* signature, ...);

    std::string CrashLog() const { return m_Folder.ReadFile("crash.log"); }
    // The console lines since the test began, joined.
    std::string ConsoleText() const;

    CTestFolder m_Folder;
    CTestEngine m_Engine;
    std::unique_ptr<CScriptManager> m_pManager;
};

// Where the build put the engine's and the fixtures' class files.
std::string EngineClassFolder();
std::string FixtureClassFolder();
// Fills folder/Java with the engine's classes, Recorder and the named fixture classes.
void CopyJavaClasses(const std::string& folder, std::initializer_list<const char*> fixtureClasses);

// The main of test programs that start the VM: runs the tests on a large-stack engine thread and
// fails the program when the VM printed any JNI check warning.
int RunVmTests(int argc, char** argv);
