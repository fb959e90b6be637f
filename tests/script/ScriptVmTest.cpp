#include "ScriptTestSupport.h"

#include "core/Console.h"
#include "core/EngineWait.h"
#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/HandleTable.h"
#include "script/JavaCallWatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

// The Java VM host: start-up, the error stream, exceptions, the class registry and scan, native
// registration, peers and the base GameObject natives. Each test is its own process.
namespace
{
class CHostTest : public CScriptVmTest
{
protected:
    // The call watch, with the engine's clock standing still from now on and the console empty.
    CJavaCallWatch* StillWatch()
    {
        CClock::UseManualTime(0);
        CConsole::Instance().Clear();
        return Manager().GetCallWatch();
    }
};

// Waits, at most a minute, for what the watch's thread does; whether it came.
bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 60000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// The line of a fixture class's source that holds text, counted from 1; 0 when none does.
int SourceLine(const char* className, const std::string& text)
{
    std::ifstream source(SourceDir() + "/tests/script/java/" + className + ".java");
    std::string line;
    for (int number = 1; std::getline(source, line); ++number)
        if (line.find(text) != std::string::npos)
            return number;
    return 0;
}

// "Class.method(Class.java:line)" of the fixture line that holds text.
std::string Place(const char* className, const char* method, const std::string& text)
{
    return std::string(className) + "." + method + "(" + className + ".java:" +
           std::to_string(SourceLine(className, text)) + ")";
}

void NativeBoo(JNIEnv*, jobject) {}

// The engine's own wait under a Java call, as a level joining its server has it.
void NativeWaitInEngine(JNIEnv*, jobject)
{
    CEngineWait wait("the network server at 127.0.0.1 (game port 47311, comm port 47312) to answer");
    while (!std::filesystem::exists("stop"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

jint NativeTwice(JNIEnv*, jobject, jint value)
{
    return value * 2;
}

jint NativeThrice(JNIEnv*, jobject, jint value)
{
    return value * 3;
}

// The sum of the components of its Vectors, each got as natives get a Vector argument.
jfloat NativeSum(JNIEnv*, jclass, jobject a, jobject b, jobject c, jobject d, jobject e)
{
    float sum = 0.0f;
    for (jobject vector : {a, b, c, d, e})
    {
        CVector3 v;
        CScriptManager::Instance()->GetTypeCache()->GetVector(vector, v);
        sum += v.x + v.y + v.z;
    }
    return sum;
}

// Calls DroppingNative.Drop, which deletes the object, between two lookups of its engine object.
jstring NativeReach(JNIEnv* env, jobject self)
{
    CGSObject* before = GetNativeObject<CGSObject>(env, self);
    std::string found = before ? "found " + before->GetName() : "none";
    jclass classRef = env->GetObjectClass(self);
    env->CallVoidMethod(self, env->GetMethodID(classRef, "Drop", "()V"));
    if (env->ExceptionCheck())
        return nullptr;
    env->DeleteLocalRef(classRef);
    CGSObject* after = GetNativeObject<CGSObject>(env, self);
    found += ", after Drop " + (after ? "found " + after->GetName() : std::string("none"));
    return env->NewStringUTF(found.c_str());
}

TEST_F(CHostTest, SystemErrReachesCrashLogByteForByte)
{
    ASSERT_TRUE(StartVm({"ErrPrinter"}));
    CallStatic("ErrPrinter", "Print");
    EXPECT_EQ(CrashLog(), "a%db\n");
}

// Java threads print at once to System.err and System.out while an engine thread logs. Lines came
// in whole only below 8 kB (the stream's writes), the engine's lines landed inside Java's, and
// lines of any length went in whole (126 MB from 12 lines of 10 MB). Each line is one entry now:
// whole, or cut past an entry's size with the mark that says how much was left out.
TEST_F(CHostTest, WhatJavaThreadsPrintBecomesOneWholeEntryALine)
{
    ASSERT_TRUE(StartVm({"StreamPrinter"}));
    std::atomic<bool> printed {false};
    std::thread engineLines([&printed] {
        for (int i = 0; i < 2000 && !printed; ++i)
            CrashLogPrintf("engine line %d\n", i);
    });
    CallStatic("StreamPrinter", "Print");
    printed = true;
    engineLines.join();

    std::map<std::string, int> expected;  // the lines printed, each to be met once
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 3; ++i)
        {
            const std::string prefix = "T" + std::to_string(t) + " ";
            expected[prefix + std::to_string(i) + " " + std::string(i == 2 ? 1000000 : 40000, 'L') + "BAR"] = 0;
            expected[prefix + "out " + std::to_string(i) + " in pieces ends here"] = 0;
            expected[prefix + "short " + std::to_string(i)] = 0;
        }
    const std::string log = CrashLog();
    EXPECT_LT(log.size(), 24 * LogBufferSize);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("engine line ", 0) == 0 && line.find_first_not_of("0123456789", 12) == std::string::npos)
            continue;
        const size_t mark = line.rfind("[... ");
        std::string whole = line;
        if (mark != std::string::npos)
        {
            // The line printed that begins so, and the mark counts what it lacks.
            auto source = std::find_if(expected.begin(), expected.end(), [&](const auto& entry) {
                return entry.first.size() > mark && entry.first.compare(0, mark, line, 0, mark) == 0;
            });
            ASSERT_NE(source, expected.end()) << line.substr(0, 80) << "..." << line.substr(mark);
            EXPECT_EQ(line.substr(mark), "[... " + std::to_string(source->first.size() - mark) + " bytes left out]");
            EXPECT_GE(line.size() + 1, LogBufferSize - 2);
            EXPECT_LE(line.size() + 1, LogBufferSize - 1);
            whole = source->first;
        }
        auto found = expected.find(whole);
        ASSERT_NE(found, expected.end()) << "a line not printed so: " << line.substr(0, 80) << "... ("
                                         << line.size() << " bytes)";
        ++found->second;
    }
    for (const auto& [line, count] : expected)
        EXPECT_EQ(count, 1) << line.substr(0, 40);
}

TEST_F(CHostTest, SecondVmInOneProcessIsRefusedWithOneLine)
{
    ASSERT_TRUE(StartVm());
    m_Engine->m_ScriptManager.Release();
    m_pManager.reset();
    CScriptManager second;
    EXPECT_FALSE(second.Initialize());
    EXPECT_EQ(CountOf(CrashLog(), "ERROR: couldn't initialize java!\n"), 1u);
    EXPECT_EQ(second.GetEnv(), nullptr);
}

TEST_F(CHostTest, CallerLocationIsEmptyBeforeStartUp)
{
    CScriptManager notStarted;
    EXPECT_STREQ(notStarted.GetJavaCallerLocation(true), "");
}

TEST_F(CHostTest, ThrowingHandlerIsReportedAndTheNextCallRuns)
{
    ASSERT_TRUE(StartVm({"TestObject", "TestState"}));
    CScriptClass* record = Manager().RegisterGSClass("TestObject", "GameObject");
    Manager().RegisterClassHandler(record, HandlerBoundByName, "OnThrow", "()V");
    CGSObject object(record);
    TakeJavaCalls();
    CConsole::Instance().Clear();
    object.CallHandlerByName("OnThrow");
    // What was thrown and where, on one line of its own; the stack trace follows.
    const std::string place = Place("TestObject", "OnThrow", "throw new RuntimeException");
    EXPECT_EQ(ConsoleText(), "JVM EXCEPTION java.lang.RuntimeException: boom at " + place +
                                 "\njava.lang.RuntimeException: boom\n\tat " + place + "\n");
    std::string log = CrashLog();
    EXPECT_NE(log.find("java.lang.RuntimeException: boom"), std::string::npos) << log;
    EXPECT_NE(log.find("at TestObject.OnThrow(TestObject.java:"), std::string::npos) << log;
    object.CallHandler(HandlerOnFrame);
    EXPECT_EQ(TakeJavaCalls(), "OnFrame");
    EXPECT_EQ(CountOf(ConsoleText(), "JVM EXCEPTION "), 1u);
}

// An exception thrown every frame: one line and one stack trace, then the repeats counted and
// said once a second; another exception from another place is said on its own.
TEST_F(CHostTest, AnExceptionRepeatedEveryFrameIsCountedAndSaidOnceASecond)
{
    ASSERT_TRUE(StartVm({"RepeatThrower"}));
    CScriptClass* record = Manager().RegisterGSClass("RepeatThrower", "GameObject");
    CGSObject object(record);
    CClock::UseManualTime(0);
    CConsole::Instance().Clear();
    for (int frame = 0; frame < 60; ++frame)
    {
        object.CallHandler(HandlerOnFrame);
        object.CallHandler(HandlerOnPostUpdate);
        CClock::AdvanceManual(CClock::CounterFrequency / 100);
    }
    const std::string thrown = "java.lang.IllegalStateException: no level yet at " +
                               Place("RepeatThrower", "OnFrame", "throw new IllegalStateException");
    const std::string dereferenced = " at " + Place("RepeatThrower", "OnPostUpdate", "missing.hashCode()");
    // The console's own lines (the stack traces of System.err come between them).
    auto reports = [] {
        std::vector<std::string> found;
        for (const std::string& line : CConsole::Instance().Lines())
            if (line.rfind("JVM EXCEPTION", 0) == 0)
                found.push_back(line);
        return found;
    };
    std::vector<std::string> lines = reports();
    ASSERT_EQ(lines.size(), 2u) << ConsoleText();
    EXPECT_EQ(lines[0], "JVM EXCEPTION " + thrown + "\n");
    EXPECT_EQ(lines[1].rfind("JVM EXCEPTION java.lang.NullPointerException: Cannot invoke \"Object.hashCode()\"", 0),
              0u)
        << lines[1];
    EXPECT_NE(lines[1].find(dereferenced + "\n"), std::string::npos) << lines[1];

    // A second after the first: the count so far, once; the rest at the end.
    CClock::AdvanceManual(CClock::CounterFrequency * 4 / 10);
    object.CallHandler(HandlerOnFrame);
    object.CallHandler(HandlerOnFrame);
    Manager().FlushRepeatedReports(true);
    lines = reports();
    ASSERT_EQ(lines.size(), 5u) << ConsoleText();
    EXPECT_EQ(lines[2], "JVM EXCEPTION " + thrown + " ... 60 more times\n");
    EXPECT_EQ(lines[3].find("JVM EXCEPTION java.lang.NullPointerException"), 0u);
    EXPECT_NE(lines[3].find(dereferenced + " ... 59 more times\n"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "JVM EXCEPTION " + thrown + " ... 1 more time\n");
    // One stack trace for each, in "crash.log", where the counts are too.
    const std::string log = CrashLog();
    EXPECT_EQ(CountOf(log, "java.lang.IllegalStateException: no level yet\n\tat RepeatThrower.OnFrame"), 1u) << log;
    EXPECT_EQ(CountOf(log, "\tat RepeatThrower.OnPostUpdate"), 1u) << log;
    EXPECT_EQ(CountOf(log, "... 60 more times\n"), 1u) << log;
}

// A warning said every frame, then an exception whose message is longer than an entry: the count
// of the warning's repeats came between the exception's line and its stack frame. Counts due come
// before the stack trace, which is written whole.
TEST_F(CHostTest, ARepeatCountNeverSplitsTheStackTraceOfALongMessage)
{
    ASSERT_TRUE(StartVm({"LongThrower"}));
    CScriptClass* record = Manager().RegisterGSClass("LongThrower", "GameObject");
    CGSObject object(record);
    CClock::UseManualTime(0);
    for (int frame = 0; frame < 5; ++frame)
    {
        object.CallHandler(HandlerOnFrame);
        CClock::AdvanceManual(CClock::CounterFrequency / 100);
    }
    CClock::AdvanceManual(CClock::CounterFrequency * 3 / 2);
    CallStatic("LongThrower", "Arm");
    object.CallHandler(HandlerOnFrame);

    const std::string log = CrashLog();
    const std::string warning = "WARNING: LongThrower warns every frame";
    const std::string thrown = "java.lang.IllegalStateException: ";
    const size_t trace = log.find(thrown);
    ASSERT_NE(trace, std::string::npos) << log.substr(0, 400);
    EXPECT_EQ(log.substr(0, trace), warning + "\n" + warning + " (repeated 4 times)\n");
    const std::string report = log.substr(trace);
    const size_t mark = report.find("[... ");
    ASSERT_NE(mark, std::string::npos) << report.substr(0, 80);
    EXPECT_EQ(report.substr(0, mark), thrown + std::string(mark - thrown.size(), 'L'));
    EXPECT_EQ(report.substr(mark), "[... " + std::to_string(thrown.size() + 17000 - mark) + " bytes left out]\n\tat " +
                                       Place("LongThrower", "OnFrame", "throw new") + "\n");
}

// Thirty short-lived Java threads each call a native once. Each was named in a warning of its own,
// and the set of threads warned of grew by one a thread. The first few threads are named; past them
// the first call is said with its caller, and the rest are counted and said in one line.
TEST_F(CHostTest, NativesCalledOnManyJavaThreadsNameTheFirstFewThenAreCounted)
{
    ASSERT_TRUE(StartVm({"ThreadCaller"}));
    CClock::UseManualTime(0);
    CallStatic("ThreadCaller", "CallFromThreads");
    CClock::AdvanceManual(CClock::CounterFrequency);
    Manager().FlushRepeatedReports();

    const std::string caller = "; called from ThreadCaller.run::" + std::to_string(SourceLine("ThreadCaller", "GetName();"));
    std::string expected;
    for (int i = 0; i < 8; ++i)
        expected += "WARNING: GameObject.GetName: called on the Java thread \"caller " + std::to_string(i) +
                    "\", not on the engine's (natives belong to the engine's thread)" + caller + "\n";
    expected += "WARNING: GameObject.GetName: called on a Java thread not named here, not on the engine's (natives "
                "belong to the engine's thread; past the first 8 threads a native's first call is said, and its later "
                "ones are counted and said once a second)" +
                caller + "\n";
    expected += "WARNING: 21 more calls of natives on Java threads not named here, not on the engine's, were refused "
                "(natives belong to the engine's thread): GameObject.GetName 21\n";
    EXPECT_EQ(CrashLog(), expected);
}

// Thirty-two Java threads at once call two natives again and again, printing a line between calls
// (which keeps crash.log from counting the warnings as repeats of one line), and again a second
// later on 32 new threads. Past the 8 threads named, each native's first call is said, and the
// rest come as one count line a second: one for the first burst, said at the second's first call,
// and one for the second, said at the end.
TEST_F(CHostTest, NativesCalledAgainAndAgainOnManyThreadsAtOnceAreCountedInOneLineASecond)
{
    ASSERT_TRUE(StartVm({"ThreadCaller"}));
    CClock::UseManualTime(0);
    constexpr int Threads = 32;  // as ThreadCaller's
    constexpr int Calls = 40;
    CallStatic("ThreadCaller", "CallFromThreadsAtOnce");
    CClock::AdvanceManual(CClock::CounterFrequency);
    CallStatic("ThreadCaller", "CallFromThreadsAtOnce");
    Manager().FlushRepeatedReports(true);

    const std::string log = CrashLog();
    EXPECT_EQ(CountOf(log, "round " + std::to_string(Calls - 1) + "\n"), size_t(2 * Threads)) << log.substr(0, 2000);
    std::vector<std::string> warnings;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("WARNING: ", 0) == 0)
            warnings.push_back(line);
    // Each native on each of the 8 threads named, each native's first call past them, two counts.
    ASSERT_EQ(warnings.size(), 8u * 2 + 2 + 2) << log.substr(0, 4000);
    const std::string named = "WARNING: GameObject.GetName: called on the Java thread \"caller ";
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [&](const std::string& line) { return line.rfind(named, 0) == 0; }),
              8);
    for (const char* native : {"GetName", "SetName"})
        EXPECT_EQ(CountOf(log, std::string("WARNING: GameObject.") + native +
                                   ": called on a Java thread not named here, not on the engine's"),
                  1u)
            << native;
    // The first thread of the second burst calls GetName first, which brings the first count.
    const std::string counts = "WARNING: 1439 more calls of natives on Java threads not named here, not on the "
                               "engine's, were refused (natives belong to the engine's thread): GameObject.GetName "
                               "960, GameObject.SetName 479";
    EXPECT_EQ(warnings[warnings.size() - 2], counts);
    EXPECT_EQ(warnings.back(), "WARNING: 1919 more calls of natives on Java threads not named here, not on the "
                               "engine's, were refused (natives belong to the engine's thread): GameObject.GetName "
                               "1279, GameObject.SetName 640");
}

// A handler that never returns: after 5 s of the engine's clock the watch says which handler of
// which class runs and where it is, again after a minute, and the call goes on to its end.
TEST_F(CHostTest, AHandlerThatDoesNotReturnIsReportedWithItsJavaStack)
{
    ASSERT_TRUE(StartVm({"HangingHandler"}));
    CScriptClass* record = Manager().RegisterGSClass("HangingHandler", "GameObject");
    CGSObject object(record);
    CJavaCallWatch* watch = StillWatch();
    ASSERT_NE(watch, nullptr);
    const std::string frames = "\tat " + Place("HangingHandler", "WaitForStop", "while (!stop.exists())") + "\n\tat " +
                               Place("HangingHandler", "OnFrame", "WaitForStop();") + "\n";
    const uint64_t seenBefore = watch->Sightings();
    std::string afterFiveSeconds;
    std::thread user([&] {
        // The watch must see the call running before the clock moves past it.
        WaitFor([&] { return watch->Sightings() > seenBefore; });
        CClock::AdvanceManual(CClock::CounterFrequency * 5 - 1);
        const uint64_t looked = watch->Looks();
        WaitFor([&] { return watch->Looks() >= looked + 2; });
        afterFiveSeconds = ConsoleText();  // nothing yet: not quite 5 s
        CClock::AdvanceManual(1);
        WaitFor([&] { return ConsoleText().find("for 5 s") != std::string::npos; });
        CClock::AdvanceManual(CClock::CounterFrequency * 55);
        // The report is written a line at a time: the call ends only once its last frame is out.
        WaitFor([&] { return CountOf(ConsoleText(), frames) >= 2; });
        m_Folder.WriteFile("stop", "");
    });
    object.CallHandler(HandlerOnFrame);
    user.join();
    EXPECT_EQ(afterFiveSeconds, "");
    const std::string report = "a call into Java has not returned for 5 s: OnFrame of HangingHandler is running, and "
                               "the game stands still until it returns. The engine thread's Java stack:\n";
    const std::string console = ConsoleText();
    EXPECT_EQ(CountOf(console, "WARNING: " + report), 1u) << console;
    EXPECT_EQ(CountOf(console, "has not returned for 60 s: OnFrame of HangingHandler is running"), 1u) << console;
    EXPECT_NE(console.find(frames), std::string::npos) << console;
    const std::string log = CrashLog();
    EXPECT_EQ(CountOf(log, report), 1u) << log;
    EXPECT_EQ(CountOf(log, frames), 2u) << log;
    // The game goes on: the next call runs, and no more is said.
    object.CallHandler(HandlerOnFrame);
    CClock::AdvanceManual(CClock::CounterFrequency * 120);
    const uint64_t looked = watch->Looks();
    WaitFor([&] { return watch->Looks() >= looked + 2; });
    EXPECT_EQ(CountOf(ConsoleText(), "has not returned"), 2u);
}

// The engine waits under a Java call for something outside the game (a level that a handler makes
// joins its network server): after 5 s the watch says the game stands still for that wait, inside
// which call, and where Java stands, and a look at the engine thread says it too. Once it said
// the Java call had not returned, blaming Java for the engine's own wait.
TEST_F(CHostTest, TheEnginesOwnWaitUnderAJavaCallIsReportedAsTheWaitNotAsJava)
{
    ASSERT_TRUE(StartVm({"WaitingHandler"}));
    CScriptClass* record = Manager().RegisterGSClass("WaitingHandler", "GameObject");
    ASSERT_TRUE(Manager().RegisterNative(
        Native<&NativeWaitInEngine>("WaitInEngine", "()V", "Waits in the engine until the file stop appears"),
        "WaitingHandler"));
    CGSObject object(record);
    CJavaCallWatch* watch = StillWatch();
    ASSERT_NE(watch, nullptr);
    const uint64_t seenBefore = watch->Sightings();
    std::string engineThread;
    std::thread user([&] {
        WaitFor([&] { return watch->Sightings() > seenBefore && !CEngineWait::Current().empty(); });
        CClock::AdvanceManual(CClock::CounterFrequency * 5);
        WaitFor([&] { return ConsoleText().find("for 5 s") != std::string::npos; });
        engineThread = CJavaCallWatch::DescribeEngineThread();
        m_Folder.WriteFile("stop", "");
    });
    object.CallHandler(HandlerOnFrame);
    user.join();
    const std::string wait = "the network server at 127.0.0.1 (game port 47311, comm port 47312) to answer";
    const std::string report = "WARNING: the game has stood still for 5 s: the engine waits for " + wait +
                               ", inside a call into Java (OnFrame of WaitingHandler), and goes on once the wait "
                               "ends. The engine thread's Java stack:\n\tat WaitingHandler.WaitInEngine(Native "
                               "Method)\n\tat " +
                               Place("WaitingHandler", "OnFrame", "        WaitInEngine();") + "\n";
    EXPECT_EQ(CountOf(CrashLog(), report), 1u) << CrashLog();
    EXPECT_EQ(CountOf(ConsoleText(), "has not returned"), 0u);
    EXPECT_NE(engineThread.find("in a call into Java (OnFrame of WaitingHandler), where the engine waits for " + wait),
              std::string::npos)
        << engineThread;
    EXPECT_EQ(CEngineWait::Current(), "");
}

// Two mistakes Java accepts and the engine would pass over: a field that hides one the engine
// reads, handlers with the wrong arguments. Each is said once, when the scan registers the class.
TEST_F(CHostTest, TheScanSaysWhereAGameClassHidesAFieldOrMisspellsAHandler)
{
    ASSERT_TRUE(StartVm({"HidingMesh", "MisnamedHandlers"}));
    Manager().RegisterEngineClass("ControlObject");
    Manager().RegisterEngineClass("MeshObject");
    Manager().RegisterClassDirectory("Java");
    const std::string log = CrashLog();
    EXPECT_EQ(CountOf(log, "WARNING: class HidingMesh declares the field MeshName again, which hides the field MeshName "
                         "of the engine class MeshObject: the engine reads MeshObject.MeshName and never sees the "
                         "value HidingMesh gives its own. Remove the declaration and set it in the constructor "
                         "instead (MeshName = ...;).\n"),
              1u)
        << log;
    EXPECT_EQ(CountOf(log, "WARNING: MisnamedHandlers.OnFrame(float) is never called: the engine calls the handler "
                         "OnFrame of GameObject as OnFrame() (signature ()V, not (F)V).\n"),
              1u)
        << log;
    EXPECT_EQ(CountOf(log, "WARNING: MisnamedHandlers.OnInputKey(int, boolean, int) is never called: the engine calls "
                         "the handler OnInputKey of GameObject as OnInputKey(int, boolean, char) (signature (IZC)V, "
                         "not (IZI)V).\n"),
              1u)
        << log;
    // Nothing else: the field of its own, the overload beside the real handler, another class's
    // handler name.
    EXPECT_EQ(CountOf(log, "WARNING"), 3u) << log;
    EXPECT_NE(ConsoleText().find("declares the field MeshName again"), std::string::npos);
}

TEST_F(CHostTest, ScanRegistersGameClassesBelowTheirAncestors)
{
    ASSERT_TRUE(StartVm({"ScanA", "ScanA$1", "ScanB", "ScanList", "ScanNaming", "ScanSprite"}));
    // An engine class registered by its registrar before the scan, as at start-up.
    SetRegistrar(ERegistrar::Sprite, [] { CScriptManager::Instance()->RegisterEngineClass("Sprite"); });
    Manager().RegisterJavaClasses();
    SetRegistrar(ERegistrar::Sprite, nullptr);

    struct SExpected
    {
        const char* m_sName;
        const char* m_sParent;
        int32_t m_iTypeId;
    };
    const SExpected table[] = {
        {"GameObject", nullptr, 1},
        {"Sprite", "GameObject", 0x8000},
        {"ScanB", "GameObject", 1},        // registered first, for ScanA, which is listed before it
        {"ScanA", "ScanB", 1},
        {"ScanList", nullptr, 0xFFFF},     // a JDK superclass: a root record
        {"ScanNaming", nullptr, 0xFFFF},   // javax.
        {"ScanSprite", "Sprite", 0x8000},
    };
    for (const SExpected& expected : table)
    {
        SCOPED_TRACE(expected.m_sName);
        CScriptClass* record = Manager().FindClass(expected.m_sName);
        ASSERT_NE(record, nullptr);
        EXPECT_NE(record->m_pClass, nullptr);
        EXPECT_EQ(record->m_iTypeId, expected.m_iTypeId);
        if (expected.m_sParent)
            EXPECT_EQ(record->m_pParent, Manager().FindClass(expected.m_sParent));
        else
            EXPECT_EQ(record->m_pParent, nullptr);
    }
    EXPECT_EQ(Manager().FindClass("ScanA$1"), nullptr);
    EXPECT_EQ(Manager().FindClass("ScanA.class"), nullptr);
    // Registered in that order: records are compared by their place in the registry, not by
    // address (a record may sit anywhere the allocator put it).
    auto place = [&](const char* name) {
        size_t i = 0;
        for (const CScriptClass& record : Manager().GetClasses())
        {
            if (record.m_sName == name)
                return i;
            ++i;
        }
        return i;
    };
    EXPECT_LT(place("ScanB"), place("ScanA"));
    // Throw-away peers ran each game class's first-object set-up, nearest class first; the
    // engine class's record stays as it was and no peer is made for it.
    EXPECT_EQ(TakeJavaCalls(), "ScanB.RegisterFields as ScanB;ScanA.RegisterFields;ScanSprite()");
    EXPECT_TRUE(Manager().FindClass("ScanA")->m_bFieldsRegistered);
    EXPECT_FALSE(Manager().FindClass("ScanList")->m_bFieldsRegistered);
    // Handlers bound on GameObject are inherited by scanned classes.
    CScriptMethod* onFrame = Manager().FindClass("ScanA")->FindHandlerById(HandlerOnFrame);
    ASSERT_NE(onFrame, nullptr);
    EXPECT_EQ(onFrame->m_sName, "OnFrame");
    EXPECT_NE(ConsoleText().find("Registering Java classes...\n"), std::string::npos);
}

// A class that is there but does not load says why, after the engine's line: the exception its
// static initialiser threw with the Java line, or what is wrong with its file. A class that is
// simply not there has the engine's line alone.
TEST_F(CHostTest, AClassThatDoesNotLoadSaysWhy)
{
    ASSERT_TRUE(StartVm({"ScanBadInit"}));
    m_Folder.WriteFile("Java/ScanDamaged.class", "not a class file");
    Manager().RegisterJavaClasses();
    Manager().FindOrCreateClass("Ghost");
    const std::string log = CrashLog();
    for (const char* line :
         {"[CScriptManager::RegisterGSClassInternal] Class ScanBadInit not found!\n"
          "[CScriptManager::RegisterGSClassInternal] Class ScanBadInit cannot be loaded: "
          "java.lang.ExceptionInInitializerError; caused by java.lang.IllegalStateException: no limit in the settings "
          "at ScanBadInit.Limit(ScanBadInit.java:8)\n",
          "[CScriptManager::RegisterGSClassInternal] Class ScanDamaged not found!\n"
          "[CScriptManager::RegisterGSClassInternal] Class ScanDamaged cannot be loaded: java.lang.ClassFormatError: "
          "Incompatible magic value",
          "[CScriptManager::RegisterGSClassInternal] Class Ghost not found!\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin\n" << log;
    EXPECT_EQ(log.find("Class Ghost cannot be loaded"), std::string::npos) << log;
    for (const char* name : {"ScanBadInit", "ScanDamaged"})
    {
        ASSERT_NE(Manager().FindClass(name), nullptr) << name;
        EXPECT_EQ(Manager().FindClass(name)->m_pClass, nullptr) << name;
    }
}

TEST_F(CHostTest, RegistryLookupsAndMissingClasses)
{
    ASSERT_TRUE(StartVm());
    EXPECT_EQ(Manager().RegisterGSClass("Camera", 0x2000, "NotThere"), nullptr);
    EXPECT_NE(CrashLog().find("[CScriptManager::RegisterGSClass] Class NotThere not found!\n"), std::string::npos);

    for (const char* name : {"ControlObject", "MeshObject", "Actor"})
        ASSERT_NE(Manager().RegisterEngineClass(name), nullptr);
    CScriptClass* actor = Manager().FindClass("Actor");
    EXPECT_EQ(actor->m_iTypeId, 0x4001);
    EXPECT_TRUE(actor->IsKindOfClass("ControlObject"));
    EXPECT_TRUE(actor->IsKindOfClass("GameObject"));
    EXPECT_FALSE(actor->IsKindOfClass("Sprite"));
    EXPECT_EQ(actor->FindAncestor("MeshObject"), Manager().FindClass("MeshObject"));

    // A second reference of the same class is found, though it differs in value.
    JNIEnv* env = Env();
    jclass local = env->FindClass("MeshObject");
    EXPECT_EQ(Manager().FindClassByJClass(local), Manager().FindClass("MeshObject"));
    env->DeleteLocalRef(local);

    // A class the VM lacks: reported, record without class reference; its natives cannot bind.
    CScriptClass* ghost = Manager().FindOrCreateClass("Ghost");
    EXPECT_EQ(ghost->m_pClass, nullptr);
    EXPECT_NE(CrashLog().find("[CScriptManager::RegisterGSClassInternal] Class Ghost not found!\n"), std::string::npos);
    EXPECT_FALSE(Manager().RegisterNative(Native<&NativeBoo>("Boo", "()V", "Of a class the VM lacks"), "Ghost"));

    // A handler on an unregistered class makes a root record and binds there.
    CScriptMethod* handler = Manager().RegisterHandler("State", HandlerBoundByName, "OnFrame", "()V");
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->m_pClassMethod, nullptr);  // State declares no OnFrame
    EXPECT_EQ(Manager().FindClass("State")->m_iTypeId, 0xFFFF);

    // Of two records of one name the first is found; once it is removed, the second.
    CScriptClass* first = Manager().RegisterGSClass("Twice", 0x4000, "GameObject");
    CScriptClass* second = Manager().RegisterGSClass("Twice", 0x4001, "GameObject");
    ASSERT_NE(second, first);
    EXPECT_EQ(Manager().FindClass("Twice"), first);
    EXPECT_TRUE(Manager().RemoveClass(first));
    EXPECT_EQ(Manager().FindClass("Twice"), second);
    EXPECT_TRUE(Manager().RemoveClass(second));
    EXPECT_EQ(Manager().FindClass("Twice"), nullptr);
    EXPECT_EQ(FindScriptClass("Twice"), nullptr);
    EXPECT_EQ(FindScriptClass(nullptr), nullptr);
}


TEST_F(CHostTest, UndeclaredNativeIsReportedAndLaterOnesStillBind)
{
    ASSERT_TRUE(StartVm({"NativeFixture"}));
    CConsole::Instance().Clear();
    EXPECT_FALSE(Manager().RegisterNative(Native<&NativeThrice>("Thrice", "(I)I", "Declared by no Java class"),
                                          "NativeFixture"));
    EXPECT_TRUE(Manager().RegisterNative(Native<&NativeTwice>("Twice", "(I)I", "Twice the value"), "NativeFixture"));
    EXPECT_EQ(CountOf(ConsoleText(), "JVM EXCEPTION "), 1u);
    EXPECT_NE(CrashLog().find("java.lang.NoSuchMethodError"), std::string::npos);

    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 4);
    jclass fixture = env->FindClass("NativeFixture");
    jmethodID call = env->GetStaticMethodID(fixture, "Call", "(I)I");
    EXPECT_EQ(env->CallStaticIntMethod(fixture, call, 21), 42);
    Manager().CheckJavaException();
}

TEST_F(CHostTest, ANativeWithMoreVectorsThanItsGuardKeepsChecksAndGetsEachOne)
{
    ASSERT_TRUE(StartVm({"VectorsFixture"}));
    ASSERT_TRUE(Manager().RegisterNative(
        Native<&NativeSum>("Sum", "(LVector;LVector;LVector;LVector;LVector;)F", "Sums its Vectors"),
        "VectorsFixture"));
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 4);
    jclass fixture = env->FindClass("VectorsFixture");
    jmethodID call = env->GetStaticMethodID(fixture, "Call", "(FFFFF)F");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const std::string caller =
        "; called from VectorsFixture.Call::" + std::to_string(SourceLine("VectorsFixture", "return Sum("));
    struct SCase
    {
        float x[5];
        float sum;            // 0 when refused
        const char* warning;  // after "WARNING: VectorsFixture.Sum: "
    } const cases[] = {
        {{1, 2, 3, 4, 5}, 25, nullptr},
        {{nan, 2, 3, 4, 5}, 0, "argument 1 (Vector) has a component that is not a finite number (nan, 1, 1)"},
        {{1, 2, 3, -infinity, 5}, 0, "argument 4 (Vector) has a component that is not a finite number (-inf, 1, 1)"},
        {{1, 2, 3, 4, infinity}, 0, "argument 5 (Vector) has a component that is not a finite number (inf, 1, 1)"},
        {{6, 7, 8, 9, 10}, 50, nullptr},
    };
    size_t warnings = 0;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.warning ? c.warning : "finite");
        EXPECT_EQ(env->CallStaticFloatMethod(fixture, call, c.x[0], c.x[1], c.x[2], c.x[3], c.x[4]), c.sum);
        Manager().CheckJavaException();
        const std::string log = CrashLog();
        warnings += c.warning ? 1 : 0;
        EXPECT_EQ(CountOf(log, "WARNING: VectorsFixture.Sum: "), warnings);
        if (c.warning)
            EXPECT_NE(log.find(std::string("WARNING: VectorsFixture.Sum: ") + c.warning + caller + "\n"),
                      std::string::npos) << log;
    }
}

TEST_F(CHostTest, FirstPeerOfADeepClassRegistersFieldsForEachClassOnce)
{
    ASSERT_TRUE(StartVm({"DeepB", "DeepC"}));
    CScriptClass* deepB = Manager().RegisterGSClass("DeepB", "GameObject");
    CScriptClass* deepC = Manager().RegisterGSClass("DeepC", "DeepB");
    ASSERT_NE(deepC, nullptr);
    {
        CGSObject first(deepC);
        // RegisterFields ran on the one Java object for DeepC, DeepB and GameObject in turn, and
        // each time RegisterField declared the fields on the class then being set up.
        EXPECT_EQ(TakeJavaCalls(), "RegisterFields;ReplicationInit;RegisterFields;RegisterFields");
        EXPECT_TRUE(Manager().FindClass("GameObject")->m_bFieldsRegistered);
        EXPECT_NE(deepC->FindField("iC"), nullptr);
        EXPECT_NE(deepC->FindField("iB"), nullptr);
        EXPECT_EQ(deepB->FindField("iC"), nullptr);  // DeepB's class has no iC
        EXPECT_NE(deepB->FindField("iB"), nullptr);
        EXPECT_GE(deepC->m_iReplicationClassNumber, 0);
        EXPECT_EQ(Manager().FindClassByReplicationId(deepC->m_iReplicationClassNumber), deepC);
        CGSObject second(deepC);
        EXPECT_EQ(TakeJavaCalls(), "");
    }
}

// A class's constructor and whether it answers SetThisID are looked up at its first object: every
// later object of it is made the same way, a class that answers SetThisID itself hears it for each
// object (its handle, and 0 when it goes), and one without a constructor of no arguments never
// gets a Java object.
TEST_F(CHostTest, EveryObjectOfAClassGetsItsPeerAsTheFirstDid)
{
    ASSERT_TRUE(StartVm({"HandleListener", "ArgumentsOnly", "PlainPeer"}));
    CScriptClass* listener = Manager().RegisterGSClass("HandleListener", "GameObject");
    CScriptClass* needsArguments = Manager().RegisterGSClass("ArgumentsOnly", "GameObject");
    CScriptClass* plain = Manager().RegisterGSClass("PlainPeer", "GameObject");
    ASSERT_NE(listener, nullptr);
    TakeJavaCalls();
    for (int i = 0; i < 3; ++i)
    {
        auto* heard = new CGSObject(listener);
        auto* quiet = new CGSObject(plain);
        CGSObject none(needsArguments);
        EXPECT_EQ(none.GetPeer(), nullptr) << i;
        for (CGSObject* object : {heard, quiet})
        {
            ASSERT_NE(object->GetPeer(), nullptr) << i;
            EXPECT_EQ(Manager().GetNativeObject(object->GetPeer()), object) << i;
        }
        EXPECT_EQ(TakeJavaCalls(), "SetThisID handle") << i;
        jobject javaHeard = Env()->NewGlobalRef(heard->GetPeer());
        jobject javaQuiet = Env()->NewGlobalRef(quiet->GetPeer());
        delete heard;
        delete quiet;
        EXPECT_EQ(TakeJavaCalls(), "SetThisID 0") << i;
        for (jobject javaObject : {javaHeard, javaQuiet})
        {
            EXPECT_EQ(Manager().GetNativeObject(javaObject), nullptr) << i;
            Env()->DeleteGlobalRef(javaObject);
        }
    }
}

TEST_F(CHostTest, NativesOfADeletedObjectFindNothingAndOldHandlesStayDead)
{
    ASSERT_TRUE(StartVm({"TestObject", "TestState"}));
    CScriptClass* record = Manager().RegisterGSClass("TestObject", "GameObject");
    JNIEnv* env = Env();
    auto* object = new CGSObject(record);
    object->SetName("kept");
    jobject javaObject = env->NewGlobalRef(object->GetPeer());
    int32_t oldHandle = object->GetHandle();
    EXPECT_EQ(Manager().GetNativeObject(javaObject), object);
    EXPECT_EQ(Manager().GetNativeObject(nullptr), nullptr);
    CallJava(javaObject, "KeepSelf", "()V");
    TakeJavaCalls();
    delete object;

    // The Java object outlives its engine object: natives on it do nothing and return null.
    EXPECT_EQ(Manager().GetNativeObject(javaObject), nullptr);
    CallJava(javaObject, "NameKept", "()V");
    EXPECT_EQ(TakeJavaCalls(), "name null");
    CallJava(javaObject, "DeleteSelf", "()V");
    CallJava(javaObject, "EnterState", "()V");

    // Java holding the old int while the slot serves a new object: the generation refuses it.
    CGSObject other(record);
    jclass gameObject = Manager().GetGameObjectJClass();
    env->SetIntField(javaObject, env->GetFieldID(gameObject, "ThisID", "I"), oldHandle);
    EXPECT_EQ(Manager().GetNativeObject(javaObject), nullptr);
    EXPECT_EQ((oldHandle & 0xFFFFF), (other.GetHandle() & 0xFFFFF)) << "the slot was reused";

    // Anything that is not a GameObject is refused outright.
    jclass vectorClass = env->FindClass("Vector");
    jobject vector = env->AllocObject(vectorClass);
    EXPECT_EQ(Manager().GetNativeObject(vector), nullptr);
    env->DeleteLocalRef(vector);
    env->DeleteLocalRef(vectorClass);
    env->DeleteGlobalRef(javaObject);
}

TEST_F(CHostTest, LogNativesPassJavaTextAsItStandsAndNameTheCaller)
{
    ASSERT_TRUE(StartVm({"TestObject", "TestState"}));
    CGSObject object(Manager().RegisterGSClass("TestObject", "GameObject"));
    CConsole::Instance().Clear();
    CallJava(object.GetPeer(), "LogPercent", "()V");
    CallJava(object.GetPeer(), "WhereAmI", "()V");
    std::vector<std::string> lines = CConsole::Instance().Lines();

    // The line of the LogDL call in the fixture's source.
    std::ifstream source(SourceDir() + "/tests/script/java/TestObject.java");
    std::string line;
    int lineNumber = 0, callLine = 0;
    while (std::getline(source, line))
    {
        ++lineNumber;
        if (line.find("LogDL(\"from here\")") != std::string::npos)
            callLine = lineNumber;
    }
    ASSERT_GT(callLine, 0);
    const std::vector<std::string> expected = {
        "%d%s",
        "line %n\n",
        "crash %s",
        "[TestObject.LogPercent] plain",
        "[TestObject.WhereAmI::" + std::to_string(callLine) + "] from here",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(CrashLog(), "crash %s");
}

// A NUL inside a text is shown, not taken for its end: the entry keeps its line end.
TEST_F(CHostTest, CrashLogTextWithANulKeepsItsRestAndItsLineEnd)
{
    ASSERT_TRUE(StartVm({"TestObject", "TestState"}));
    CGSObject object(Manager().RegisterGSClass("TestObject", "GameObject"));
    CallJava(object.GetPeer(), "CrashLogWithNul", "()V");
    EXPECT_EQ(CrashLog(), "before\\0after\nnext\n");
}

TEST_F(CHostTest, NamesCrossAsCp1250AndUnnamedIsEmpty)
{
    ASSERT_TRUE(StartVm({"TestObject", "TestState"}));
    CGSObject object(Manager().RegisterGSClass("TestObject", "GameObject"));
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 8);
    jclass gameObject = Manager().GetGameObjectJClass();
    jmethodID getName = env->GetMethodID(gameObject, "GetName", "()Ljava/lang/String;");
    jmethodID setName = env->GetMethodID(gameObject, "SetName", "(Ljava/lang/String;)V");

    auto name = static_cast<jstring>(env->CallObjectMethod(object.GetPeer(), getName));
    Manager().CheckJavaException();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(env->GetStringLength(name), 0);

    object.SetName("\xA3\xF3\x64\x9F");  // "Łódź" in cp1250, as a level file holds it
    name = static_cast<jstring>(env->CallObjectMethod(object.GetPeer(), getName));
    Manager().CheckJavaException();
    EXPECT_EQ(JavaStringToUtf8(env, name), "\xC5\x81\xC3\xB3\x64\xC5\xBA");
    env->CallVoidMethod(object.GetPeer(), setName, Utf8ToJavaString(env, "Zaj\xC4\x85\x63"));  // "Zając"
    Manager().CheckJavaException();
    EXPECT_EQ(object.GetName(), "Zaj\xB9\x63");
}

TEST_F(CHostTest, DeleteEndsTheObjectOnceEvenFromOnDestroy)
{
    ASSERT_TRUE(StartVm({"TestObject", "TestState", "SelfDeleting"}));
    CScriptClass* record = Manager().RegisterGSClass("SelfDeleting", "GameObject");
    auto* object = new CGSObject(record);
    int32_t handle = object->GetHandle();
    jobject javaObject = Env()->NewGlobalRef(object->GetPeer());
    CConsole::Instance().Clear();
    // The console keeps the trace of a deletion; standard output, with the console's lines echoed
    // there, does not: a game deleting objects would bury its own lines.
    SetConsoleEcho(true);
    testing::internal::CaptureStdout();
    CallJava(javaObject, "delete", "()V");
    FlushConsoleEcho();  // as the frame's end does
    const std::string output = testing::internal::GetCapturedStdout();
    SetConsoleEcho(false);
    EXPECT_EQ(output, "");
    EXPECT_EQ(EngineHandles().Get(handle, HandleKindGameObject), nullptr);
    EXPECT_EQ(TakeJavaCalls(), "OnDestroy");
    EXPECT_EQ(CountOf(ConsoleText(), "JAVA_delete(SelfDeleting)\n"), 1u);
    EXPECT_EQ(CountOf(ConsoleText(), "CGSObject::Destroy(SelfDeleting)\n"), 1u);
    EXPECT_TRUE(Manager().GetLivePeers().empty());
    Env()->DeleteGlobalRef(javaObject);
}

// A native's own object, found once by its guard, is gone for the native once a Java call made
// inside it deleted the object, whether it was freed at once or waits in an open scope.
TEST_F(CHostTest, ANativeWhoseJavaCallDeletesItsObjectFindsItGone)
{
    ASSERT_TRUE(StartVm({"DroppingNative"}));
    CScriptClass* record = Manager().RegisterGSClass("DroppingNative", "GameObject");
    ASSERT_TRUE(Manager().RegisterNative(Native<&NativeReach>("Reach", "()Ljava/lang/String;", "Drops its object"),
                                         "DroppingNative", EngineTypeGameObject));
    JNIEnv* env = Env();
    jmethodID reach = env->GetMethodID(static_cast<jclass>(record->m_pClass), "Reach", "()Ljava/lang/String;");
    for (bool deferred : {false, true})
    {
        SCOPED_TRACE(deferred ? "deferred" : "freed at once");
        CJavaLocalFrame frame(env, 8);
        auto* object = new CGSObject(record);
        object->SetName("dropping");
        jobject peer = env->NewLocalRef(object->GetPeer());
        std::optional<CDeferredDeleteScope> scope;
        if (deferred)
            scope.emplace();
        auto answer = static_cast<jstring>(env->CallObjectMethod(peer, reach));
        Manager().CheckJavaException();
        EXPECT_EQ(JavaStringToUtf8(env, answer), "found dropping, after Drop none");
        EXPECT_EQ(CDeferredDeleteScope::PendingCount(), deferred ? 1u : 0u);
        scope.reset();
        EXPECT_EQ(CDeferredDeleteScope::PendingCount(), 0u);
        EXPECT_TRUE(Manager().GetLivePeers().empty());
    }
    EXPECT_EQ(CrashLog(), "");
}

// An object waiting in a scope is freed when the scope closes. Its destructor may reach Java
// that deletes another object (a level's end told a handler, once): that delete's own scope
// closes in there, and the object whose destructor runs is still not freed twice; the other one
// goes too, with its OnDestroy.
TEST_F(CHostTest, AnObjectWhoseDestructorReachesJavaThatDeletesIsFreedOnce)
{
    ASSERT_TRUE(StartVm({"TestObject", "TestState", "SelfDeleting"}));
    CScriptClass* record = Manager().RegisterGSClass("SelfDeleting", "GameObject");
    static int s_iFreed = 0;
    class CTellingObject : public CGSObject
    {
    public:
        CTellingObject(CScriptClass* classRecord, jobject other) : CGSObject(classRecord), m_pOther(other) {}
        ~CTellingObject() override
        {
            ++s_iFreed;
            JNIEnv* env = CScriptManager::Instance()->GetEnv();
            env->CallVoidMethod(m_pOther, env->GetMethodID(env->GetObjectClass(m_pOther), "delete", "()V"));
            CScriptManager::Instance()->CheckJavaException();
        }
        jobject m_pOther;
    };
    for (bool outerScope : {false, true})
    {
        SCOPED_TRACE(outerScope ? "freed when an outer scope closes" : "freed when its own delete ends");
        s_iFreed = 0;
        auto* other = new CGSObject(record);
        jobject otherPeer = Env()->NewGlobalRef(other->GetPeer());
        auto* object = new CTellingObject(record, otherPeer);
        jobject peer = Env()->NewGlobalRef(object->GetPeer());
        {
            std::optional<CDeferredDeleteScope> scope;
            if (outerScope)
                scope.emplace();
            CallJava(peer, "delete", "()V");
        }
        EXPECT_EQ(s_iFreed, 1);
        EXPECT_EQ(CDeferredDeleteScope::PendingCount(), 0u);
        EXPECT_TRUE(Manager().GetLivePeers().empty());
        // Its own OnDestroy (which deletes it again, to no effect), then the other's.
        EXPECT_EQ(TakeJavaCalls(), "OnDestroy;OnDestroy");
        Env()->DeleteGlobalRef(peer);
        Env()->DeleteGlobalRef(otherPeer);
    }
}

// The first object of a class that was never scanned declares the class's fields while the
// engine object is still being made: a delete there leaves the object waiting in the open scope
// without a Java object, so that no query finds it before it is freed.
TEST_F(CHostTest, AnObjectDeletedWhileItsClassDeclaresItsFieldsGetsNoJavaObject)
{
    ASSERT_TRUE(StartVm({"FieldsDeleting"}));
    CScriptClass* record = Manager().RegisterGSClass("FieldsDeleting", "GameObject");
    {
        CDeferredDeleteScope scope;
        auto* object = new CGSObject(record);
        EXPECT_TRUE(object->IsDestroying());
        EXPECT_EQ(object->GetPeer(), nullptr);
        EXPECT_EQ(object->GetHandle(), 0);
        EXPECT_TRUE(Manager().GetLivePeers().empty());
        EXPECT_EQ(CDeferredDeleteScope::PendingCount(), 1u);
    }
    EXPECT_EQ(CDeferredDeleteScope::PendingCount(), 0u);
    // For the class and for GameObject, whose first object it is too.
    EXPECT_EQ(TakeJavaCalls(), "RegisterFields;RegisterFields");
}

TEST_F(CHostTest, OnlyGameObjectsGetPeersAndNamesFitTheirBuffer)
{
    ASSERT_TRUE(StartVm());
    CGSObject notAGameObject("Vector");
    EXPECT_EQ(notAGameObject.GetPeer(), nullptr);
    EXPECT_NE(CrashLog().find("[CScriptManager::CreateJavaPeer] Class Vector is not a GameObject\n"), std::string::npos);

    CGSObject object("Game", "GameObject");
    ASSERT_NE(object.GetPeer(), nullptr);
    char small[4];
    EXPECT_EQ(Manager().GetObjectClassName(object.GetPeer(), small, sizeof small), 3u);
    EXPECT_STREQ(small, "Gam");
    EXPECT_STREQ(Manager().GetObjectClassName(object.GetPeer()), "Game");
    EXPECT_EQ(Manager().GetObjectClassName(object.GetPeer(), nullptr, 0), 0u);
}

TEST_F(CHostTest, TypeCacheConvertsVectorsRectsAndCollisions)
{
    ASSERT_TRUE(StartVm());
    CJavaTypeCache& cache = *Manager().GetTypeCache();
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 16);

    jobject vector = cache.NewVector();
    ASSERT_NE(vector, nullptr);
    cache.SetVector(vector, CVector3 {1.5f, -2.0f, 3.25f});
    CVector3 read = {0, 0, 0};
    cache.GetVector(vector, read);
    EXPECT_EQ(read.x, 1.5f);
    EXPECT_EQ(read.y, -2.0f);
    EXPECT_EQ(read.z, 3.25f);
    EXPECT_EQ(cache.GetZ(vector), 3.25f);
    EXPECT_EQ(cache.GetX(nullptr), 0.0f);

    // Java declares left, right, top, bottom; the engine keeps top, bottom, left, right.
    jobject rect = cache.NewRect();
    jclass rectClass = env->GetObjectClass(rect);
    env->SetFloatField(rect, env->GetFieldID(rectClass, "fLeft", "F"), 1.0f);
    env->SetFloatField(rect, env->GetFieldID(rectClass, "fRight", "F"), 2.0f);
    env->SetFloatField(rect, env->GetFieldID(rectClass, "fTop", "F"), 3.0f);
    env->SetFloatField(rect, env->GetFieldID(rectClass, "fBottom", "F"), 4.0f);
    float sides[4] = {};
    cache.GetRect(rect, sides);
    EXPECT_EQ(std::vector<float>(sides, sides + 4), (std::vector<float> {3.0f, 4.0f, 1.0f, 2.0f}));
    cache.SetRect(rect, 10, 20, 30, 40);
    EXPECT_EQ(cache.GetLeft(rect), 30.0f);
    EXPECT_EQ(cache.GetBottom(rect), 20.0f);

    // A Collision without a normal gets a new Vector holding it.
    jobject collision = cache.NewCollision();
    EXPECT_EQ(cache.GetCollisionNormal(collision).y, 0.0f);
    cache.SetCollision(collision, CVector3 {0.0f, 1.0f, 0.0f}, 7.5f, nullptr, 3);
    EXPECT_EQ(cache.GetCollisionNormal(collision).y, 1.0f);
    EXPECT_EQ(cache.GetCollisionDistance(collision), 7.5f);
    EXPECT_EQ(cache.GetCollisionNormal(nullptr).x, 0.0f);
}

TEST_F(CHostTest, FileStreamOfAMissingFileIsOneReportAndNull)
{
    ASSERT_TRUE(StartVm());
    CJavaLocalFrame frame(Env(), 8);
    CConsole::Instance().Clear();
    EXPECT_EQ(Manager().GetTypeCache()->OpenFileStream("no/such.lvl"), nullptr);
    EXPECT_EQ(CountOf(ConsoleText(), "JVM EXCEPTION "), 1u);
    EXPECT_NE(CrashLog().find("java.io.FileNotFoundException"), std::string::npos);
}
} // namespace
