// Whole runs of the program Pinwheel, as a user starts it in a game folder, for each way the
// start can go wrong: the run ends by itself, with the cause's exit code and its sentence on
// standard error and in "crash.log".
#include "app/EngineClassFiles.h"
#include "app/GameEntry.h"
#include "app/StartupChecks.h"
#include "platform/FileLock.h"
#include "platform/Process.h"

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Far beyond a run that ends by itself; a run that hangs fails here instead of at the suite's limit.
constexpr int RunTimeLimitMilliseconds = 120'000;

std::string ProgramFile()
{
    return BinaryDir() + "/src/app/Pinwheel";
}

// A copy of a built program in the game folder; its path there.
std::string LinkInto(const CTestFolder& folder, const std::string& built)
{
    const std::string program = folder.Path() + "/" + fs::path(built).filename().string();
    std::error_code error;
    fs::create_hard_link(built, program, error);
    if (error)
        fs::copy_file(built, program);
    return program;
}

// A copy of the program in the game folder, as a game ships it: the program's folder becomes the
// current folder once the game starts, so a run of the build's own would write its settings there.
// The disc reader goes beside it, as a game that plays CD music ships it.
std::string LinkProgramInto(const CTestFolder& folder, bool withDiscReader = true)
{
    if (withDiscReader)
        LinkInto(folder, BinaryDir() + "/src/app/discreader");
    return LinkInto(folder, ProgramFile());
}

// The line the CD music player says at each of the game's two starts of it (as the game starts,
// and at its CDInitialize): two lines in "crash.log", or one and its count when the second came
// within a second of the first; and on standard error.
void ExpectSaidAtEachStart(const CTestFolder& folder, const SProgramRun& run, const std::string& line)
{
    const std::string log = folder.ReadFile("crash.log");
    EXPECT_EQ(CountOf(log, line + "\n") + CountOf(log, line + " (repeated 1 times)\n"), 2u) << line << "\n" << log;
    EXPECT_EQ(CountOf(log, "CD music"), 2u) << log;
    EXPECT_NE(run.m_sErrors.find(line + "\n"), std::string::npos) << run.m_sErrors;
}

// Runs the program in the test's folder (the current folder) with the console on standard output,
// and the environment's "NAME=value" entries given.
SProgramRun RunPinwheel(const std::string& program = ProgramFile(), std::vector<std::string> words = {},
                        std::vector<std::string> environment = {})
{
    environment.push_back(std::string(ConsoleEchoVariable) + "=1");
    SProgramRun run = RunProgramCollecting(program, words, environment, RunTimeLimitMilliseconds);
    EXPECT_FALSE(run.m_bTimedOut) << "the run did not end by itself";
    return run;
}

// Checks the end of a failed start: the cause's code, its sentence on standard error and in
// "crash.log", and no game started.
void ExpectStopped(const CTestFolder& folder, const SProgramRun& run, EStartupError error, const std::string& sentence)
{
    const std::string tail = " Pinwheel stops (exit code " + std::to_string(StartupExitCode(error)) + ").\n";
    EXPECT_EQ(run.m_iExitCode, StartupExitCode(error)) << run.m_sErrors;
    EXPECT_EQ(CountOf(run.m_sErrors, sentence), 1u) << run.m_sErrors;
    EXPECT_NE(run.m_sErrors.find(tail), std::string::npos) << run.m_sErrors;
    const std::string log = folder.ReadFile("crash.log");
    EXPECT_NE(log.find(sentence), std::string::npos) << log;
    // The game's own lines never came (the error lines, which name its class, are echoed too).
    EXPECT_EQ(run.m_sOutput.find("RecordingGame.OnPreInitialize"), std::string::npos) << run.m_sOutput;
    EXPECT_NE(run.m_sOutput.find(tail), std::string::npos) << run.m_sOutput;
    EXPECT_FALSE(folder.Exists(GameFolderLockName));
}

// One cause that a game folder alone brings about.
struct SFolderCase
{
    const char* m_sName;
    std::function<void(CTestFolder&)> m_fMake;
    EStartupError m_eError;
    std::function<std::string(const CTestFolder&)> m_fSentence;
};

// A class file made by a compiler of Java 21: the major version (bytes 6 and 7) says 65.
void MarkClassAsJava21(const CTestFolder& folder, const std::string& name)
{
    std::string bytes = folder.ReadFile(name);
    ASSERT_GT(bytes.size(), 8u);
    bytes[6] = 0;
    bytes[7] = 65;
    folder.WriteFile(name, bytes);
}

const SFolderCase FolderCases[] = {
    {"NoJavaFolder",
     [](CTestFolder& folder) { folder.WriteFile("game.ini", "!JavaGameClassName(s)\r\nJavaGameClassName(\"A\")\r\n"); },
     EStartupError::NoJavaClasses,
     [](const CTestFolder& folder) {
         return "There is no Java/ folder in " + folder.Path() +
                ": the engine's and the game's compiled classes are looked for there.";
     }},
    {"NoEngineClasses",
     [](CTestFolder& folder) {
         folder.WriteFile("Java/readme.txt", "the classes were never copied");
     },
     EStartupError::NoJavaClasses,
     [](const CTestFolder& folder) {
         return "Java/ in " + folder.Path() + " holds no GameObject.class: the engine's own classes are missing.";
     }},
    {"GameIniDoesNotParse",
     [](CTestFolder& folder) {
         MakeGameFolder(folder, "RecordingGame", {"RecordingGame"});
         folder.WriteFile("game.ini", "!JavaGameClassName(s)\r\nJavaGameClassName(RecordingGame)\r\n");
     },
     EStartupError::GameIniUnparsable,
     [](const CTestFolder& folder) {
         return "game.ini in " + folder.Path() + " cannot be parsed (line 2: expected opening \").";
     }},
    {"ClassForANewerJava",
     [](CTestFolder& folder) {
         MakeGameFolder(folder, "RecordingGame", {"RecordingGame"});
         MarkClassAsJava21(folder, "Java/RecordingGame.class");
     },
     EStartupError::ClassTooNew,
     [](const CTestFolder&) {
         return std::string("Java/RecordingGame.class was compiled for a newer Java than this runtime (");
     }},
    {"GameClassSpeltInAnotherCase",
     [](CTestFolder& folder) { MakeGameFolder(folder, "recordinggame", {"RecordingGame"}); },
     EStartupError::NoGameClass,
     [](const CTestFolder& folder) {
         return "The game class recordinggame was not found: game.ini names it, and there is no "
                "Java/recordinggame.class in " +
                folder.Path() + ". Java/RecordingGame.class differs only in case: class names are spelt exactly.";
     }},
    {"GameIniCommentSwallowsTheRest",
     [](CTestFolder& folder) {
         MakeGameFolder(folder, "RecordingGame", {"RecordingGame"});
         folder.WriteFile("game.ini", "// my first game\n!JavaGameClassName(s)\nJavaGameClassName(\"RecordingGame\")\n");
     },
     EStartupError::NoGameClass,
     [](const CTestFolder&) {
         return std::string("The game class TestGame was not found: game.ini names no class the engine can see "
                            "(game.ini has LF-only line ends, and its // comment on line 1 runs on to the next CR "
                            "LF: it swallowed lines 2 to 3, the rest of the file, JavaGameClassName among them. Save "
                            "game.ini with CR LF line ends (or write the comment as /* ... */)), so the default "
                            "TestGame is used, and there is no Java/TestGame.class in ");
     }},
    {"NoGameIniAndNoTestGame",
     [](CTestFolder& folder) {
         MakeGameFolder(folder, "RecordingGame", {"RecordingGame"});
         fs::remove(folder.Path() + "/game.ini");
     },
     EStartupError::NoGameClass,
     [](const CTestFolder&) {
         return std::string("The game class TestGame was not found: there is no game.ini, so the default TestGame "
                            "is used, and there is no Java/TestGame.class in ");
     }},
    {"ClassFileOfAnotherName",
     [](CTestFolder& folder) {
         MakeGameFolder(folder, "OtherGame", {});
         fs::copy_file(BinaryDir() + "/tests/app/JavaFixtures/RecordingGame.class",
                       folder.Path() + "/Java/OtherGame.class");
     },
     EStartupError::NoGameClass,
     [](const CTestFolder&) {
         return std::string("The game class OtherGame cannot be loaded from Java/OtherGame.class: "
                            "java.lang.NoClassDefFoundError: OtherGame (wrong name: RecordingGame). The file must "
                            "hold the class OtherGame in no package");
     }},
    {"GameClassThatIsNotAGame",
     [](CTestFolder& folder) { MakeGameFolder(folder, "Camera", {"RecordingGame"}); },
     EStartupError::NoGameClass,
     [](const CTestFolder&) {
         return std::string("The game class Camera does not extend Game: the engine makes the game object from "
                            "it. Declare it as public class Camera extends Game");
     }},
};

// Named in the test list by its name alone.
void PrintTo(const SFolderCase& test, std::ostream* stream)
{
    *stream << test.m_sName;
}

class StartupFolderTest : public testing::TestWithParam<SFolderCase>
{
};

TEST_P(StartupFolderTest, TheRunEndsWithTheCauseSaid)
{
    const SFolderCase& test = GetParam();
    CTestFolder folder;
    test.m_fMake(folder);
    const SProgramRun run = RunPinwheel();
    ExpectStopped(folder, run, test.m_eError, test.m_fSentence(folder));
}

INSTANTIATE_TEST_SUITE_P(Causes, StartupFolderTest, testing::ValuesIn(FolderCases),
                         [](const testing::TestParamInfo<SFolderCase>& info) { return info.param.m_sName; });

TEST(StartupRunTest, AJavaRuntimeWhoseVmDoesNotStartIsNamed)
{
    CTestFolder folder;
    MakeGameFolder(folder, "RecordingGame", {"RecordingGame"});
    // The broken runtime where the program looks first: beside it.
    const std::string program = LinkProgramInto(folder);
    fs::create_directories(folder.Path() + "/jre/lib/server");
    fs::copy_file(BinaryDir() + "/tests/app/FakeJre/libjvm.so", folder.Path() + "/jre/lib/server/libjvm.so");

    const SProgramRun run = RunPinwheel(program);
    const std::string library = folder.Path() + "/jre/lib/server/libjvm.so";
    ExpectStopped(folder, run, EStartupError::NoJavaRuntime,
                  "ERROR: couldn't initialize java!\nThe Java runtime " + library +
                      " was found, but its VM did not start (the lines above say why). Install the Debian package "
                      "openjdk-17-jre-headless, or set JAVA_HOME to a working Java 17 runtime.");
}

TEST(StartupRunTest, AFailedParamsCompileNeverRunsTheClassCompiledBefore)
{
    CTestFolder folder;
    // The game's class compiled earlier is still in Java/; its source now has an error.
    MakeGameFolder(folder, "RecordingGame", {"RecordingGame"});
    folder.WriteFile("Params/RecordingGame.java", "public class RecordingGame extends Game { int nFrames = ; }\n");
    fs::create_directory_symlink(PINWHEEL_JDK_HOME, folder.Path() + "/JDK");

    const SProgramRun run = RunPinwheel();
    ExpectStopped(folder, run, EStartupError::ParamsCompileFailed,
                  "Params/*.java did not compile (JDK/bin/javac ended with exit code 1, with the messages above). "
                  "Fix them and start again: the classes compiled before are not run.");
    // The compiler's own words are in the log, and the VM never started.
    EXPECT_NE(folder.ReadFile("crash.log").find("Params/RecordingGame.java:1: error: illegal start of expression"),
              std::string::npos)
        << folder.ReadFile("crash.log");
    EXPECT_EQ(run.m_sErrors.find("Java runtime:"), std::string::npos);
}

// A game's own class named as one of the engine's (Text, Button), compiled into Java/ where it
// takes the place of the engine's: the start stops before the VM runs anything, with one line
// naming the class, the file and the fix.
TEST(StartupRunTest, AGameClassNamedAsAnEngineClassStopsTheStart)
{
    for (const char* name : {"Text", "Button"})
    {
        CTestFolder folder;
        MakeGameFolder(folder, "RecordingGame", {"RecordingGame"});
        folder.WriteFile(std::string("Params/") + name + ".java",
                         std::string("// The game's own, for its score line.\npublic class ") + name +
                             "\n{\n    public String sLine = \"\";\n}\n");
        fs::create_directory_symlink(PINWHEEL_JDK_HOME, folder.Path() + "/JDK");

        const SProgramRun run = RunPinwheel();
        ExpectStopped(folder, run, EStartupError::NoJavaClasses,
                      std::string("Java/") + name + ".class in " + folder.Path() + " is not the engine's class " + name +
                          " but another class of that name (a game's own, compiled into Java/, or one of another "
                          "build of the engine), which the VM would take for the engine's: a game may not name a "
                          "class as the engine names its own. Rename the game's class " + name +
                          " (the class and its .java file), compile it again (javac --release 17 -cp Java -d Java "
                          "...) and copy the engine's " + name + ".class from build/Java/ into Java/ again.");
        // Said before the VM started.
        EXPECT_EQ(run.m_sErrors.find("Java runtime:"), std::string::npos) << name;
    }

    // The engine's own classes as the build made them start as ever.
    CTestFolder folder;
    MakeGameFolder(folder, "RecordingGame", {"RecordingGame"});
    const SProgramRun run = RunPinwheel(LinkProgramInto(folder));
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
}

// The guide lists, where it compiles a game's classes, every name the engine's classes take.
TEST(StartupRunTest, TheGuideNamesEveryClassNameTheEngineTakes)
{
    std::ifstream file(SourceDir() + "/docs/writing-a-game.md", std::ios::binary);
    std::stringstream guide;
    guide << file.rdbuf();
    const std::string text = guide.str();
    const size_t list = text.find("so these names are taken");
    ASSERT_NE(list, std::string::npos);
    const std::string names = text.substr(list, text.find("\n\n", list) - list);
    ASSERT_GT(g_uEngineClassFileCount, 20u);
    for (size_t i = 0; i < g_uEngineClassFileCount; ++i)
        EXPECT_NE(names.find(std::string("`") + g_aEngineClassFiles[i].m_sName + "`"), std::string::npos)
            << g_aEngineClassFiles[i].m_sName;
}

TEST(StartupRunTest, ASecondEngineInTheSameFolderStopsAndLeavesTheFirstOnesLogs)
{
    CTestFolder folder;
    MakeGameFolder(folder, "RecordingGame", {"RecordingGame"});
    // This process stands for the first engine: it holds the folder's lock as a run does.
    CFileLock first;
    ASSERT_EQ(first.Acquire(folder.Path() + "/" + GameFolderLockName), CFileLock::EResult::Acquired);
    folder.WriteFile("crash.log", "the first engine's log\n");

    const SProgramRun run = RunPinwheel();
    EXPECT_EQ(run.m_iExitCode, StartupExitCode(EStartupError::GameFolderBusy));
    EXPECT_NE(run.m_sErrors.find("Pinwheel is already running in " + folder.Path() + " (process " +
                                 std::to_string(CurrentProcessId()) +
                                 " holds pinwheel.lock): a second engine in one game folder would overwrite its "
                                 "crash.log and settings. End that one first, or start this one in a copy of the "
                                 "folder. Pinwheel stops (exit code 2).\n"),
              std::string::npos)
        << run.m_sErrors;
    EXPECT_EQ(folder.ReadFile("crash.log"), "the first engine's log\n");
    EXPECT_EQ(folder.ReadFile(GameFolderLockName), std::to_string(CurrentProcessId()) + "\n");
    EXPECT_TRUE(run.m_sOutput.empty()) << run.m_sOutput;
}

TEST(StartupRunTest, ALockFileLeftByAnEngineThatDiedBlocksNothing)
{
    CTestFolder folder;
    // A killed engine leaves its file; the kernel has already dropped its lock.
    folder.WriteFile(GameFolderLockName, "999999\n");
    const SProgramRun run = RunPinwheel();
    // It goes past the lock to the next check.
    ExpectStopped(folder, run, EStartupError::NoJavaClasses, "There is no Java/ folder in " + folder.Path());
}

// A dedicated server shows nothing, so it writes back the video settings it read: the next
// ordinary start of the folder opens its window in the player's mode and runs.
TEST(StartupRunTest, ADedicatedStartLeavesTheSettingsForTheNextOrdinaryStart)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "DedicatedGame", {"DedicatedGame", "RecordingGame"});
    const std::string program = LinkProgramInto(folder);
    const SProgramRun dedicated = RunPinwheel(program);
    EXPECT_EQ(dedicated.m_iExitCode, 0) << dedicated.m_sErrors;
    EXPECT_NE(dedicated.m_sOutput.find("DedicatedGame frames 5 dedicated true"), std::string::npos)
        << dedicated.m_sOutput;
    for (const SSettingsFile& file : GameFolderSettings())
        EXPECT_EQ(folder.ReadFile(file.m_sPath), file.m_sBytes) << file.m_sPath;

    folder.WriteFile("game.ini", "!JavaGameClassName(s)\r\nJavaGameClassName(\"RecordingGame\")\r\n");
    const SProgramRun ordinary = RunPinwheel(program);
    EXPECT_EQ(ordinary.m_iExitCode, 0) << ordinary.m_sErrors;
    EXPECT_NE(ordinary.m_sOutput.find("RecordingGame.OnInitialize Cześć! 640x480 sensitivity 3\n"), std::string::npos)
        << ordinary.m_sOutput;
    EXPECT_NE(ordinary.m_sOutput.find("RecordingGame.ExitGame\n"), std::string::npos) << ordinary.m_sOutput;
    for (const SSettingsFile& file : GameFolderSettings())
        EXPECT_EQ(folder.ReadFile(file.m_sPath), file.m_sBytes) << file.m_sPath;
}

// A start whose window cannot open in the mode of the settings file (0 x 0, as a dedicated
// server once wrote it) ends as the other failed starts do, and leaves the file for the player to
// mend; it once never opened a window and spun until killed.
TEST(StartupRunTest, AWindowThatCannotOpenEndsTheStartWithItsCause)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "RecordingGame", {"RecordingGame"});
    const std::string video = "!Resolution(i,i)\r\n!BPP(i)\r\n!TexBPP(i)\r\nResolution(0,0)\r\nBPP(0)\r\nTexBPP(0)\r\n";
    folder.WriteFile("data/VideoSettings.scr", video);
    const SProgramRun run = RunPinwheel(LinkProgramInto(folder));

    const std::string sentence =
        "The game window cannot open at 0 x 0 in a window, the mode data/VideoSettings.scr asks for (a window needs "
        "a width and a height of at least 1). Set Resolution "
        "in data/VideoSettings.scr to a size this display offers, or delete the file to start at 640 x 480 in a "
        "window. Pinwheel stops (exit code 1).\n";
    EXPECT_EQ(run.m_iExitCode, StartupExitCode(EStartupError::NoWindow));
    EXPECT_EQ(StartupExitCode(EStartupError::NoWindow), 1);
    EXPECT_EQ(CountOf(run.m_sErrors, sentence), 1u) << run.m_sErrors;
    EXPECT_NE(folder.ReadFile("crash.log").find(sentence), std::string::npos) << folder.ReadFile("crash.log");
    // Java configured the run, and the game never started.
    EXPECT_NE(run.m_sOutput.find("RecordingGame.OnPreInitialize 0\n"), std::string::npos) << run.m_sOutput;
    EXPECT_EQ(run.m_sOutput.find("RecordingGame.OnInitialize"), std::string::npos) << run.m_sOutput;
    EXPECT_EQ(folder.ReadFile("data/VideoSettings.scr"), video);
    EXPECT_FALSE(folder.Exists(GameFolderLockName));
}

// A size past any window's ends the start as every window that cannot open does, naming the
// limit: it once blamed the mode before (on the first window, none: 0 x 0).
TEST(StartupRunTest, AWindowLargerThanAnyWindowCanBeIsNamedAsTheCause)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "RecordingGame", {"RecordingGame"});
    const std::string video = "!Resolution(i,i)\r\nResolution(20000,20000)\r\n";
    folder.WriteFile("data/VideoSettings.scr", video);
    const SProgramRun run = RunPinwheel(LinkProgramInto(folder));

    const std::string sentence =
        "The game window cannot open at 20000 x 20000 in a window, the mode data/VideoSettings.scr asks for (a window "
        "can be at most 16384 x 16384). Set Resolution in data/VideoSettings.scr to a size this display offers, or "
        "delete the file to start at 640 x 480 in a window. Pinwheel stops (exit code 1).\n";
    EXPECT_EQ(run.m_iExitCode, 1) << run.m_sErrors;
    EXPECT_EQ(CountOf(run.m_sErrors, sentence), 1u) << run.m_sErrors;
    EXPECT_EQ(run.m_sErrors.find("at least 1"), std::string::npos) << run.m_sErrors;
    EXPECT_NE(folder.ReadFile("crash.log").find(sentence), std::string::npos) << folder.ReadFile("crash.log");
    EXPECT_EQ(folder.ReadFile("data/VideoSettings.scr"), video);
    EXPECT_FALSE(folder.Exists(GameFolderLockName));
}

TEST(StartupRunTest, AGoodRunNamesItsJavaRuntimeOnceAndEchoesItsConsole)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "RecordingGame", {"RecordingGame"});
    const SProgramRun run = RunPinwheel(LinkProgramInto(folder), {"one", "two"});
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    EXPECT_EQ(CountOf(run.m_sErrors, "Java runtime: "), 1u) << run.m_sErrors;
    EXPECT_NE(run.m_sErrors.find("/lib/server/libjvm.so (OpenJDK 64-Bit Server VM 17."), std::string::npos)
        << run.m_sErrors;
    // The console's lines on standard output, in order.
    const size_t pre = run.m_sOutput.find("RecordingGame.OnPreInitialize 2 [one] [two]\n");
    const size_t exit = run.m_sOutput.find("RecordingGame.ExitGame\n");
    EXPECT_NE(pre, std::string::npos) << run.m_sOutput;
    EXPECT_NE(exit, std::string::npos) << run.m_sOutput;
    EXPECT_LT(pre, exit);
    // Every console command is registered once: no refusal on the terminal.
    EXPECT_EQ(run.m_sOutput.find("Can't register command"), std::string::npos) << run.m_sOutput;
    EXPECT_EQ(run.m_sErrors.find("Can't register command"), std::string::npos) << run.m_sErrors;
    EXPECT_FALSE(folder.Exists(GameFolderLockName));
}

// What a terminal shows of a game's mistakes: the handler that is never called, and the exception
// thrown on every frame as one line with what, why and where, then counted; every line ends.
TEST(StartupRunTest, AGameWithMistakesSaysThemOnTheTerminalOnceEach)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "MistakenGame", {"MistakenGame"});
    const SProgramRun run = RunPinwheel(LinkProgramInto(folder));
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    const std::string warning = "WARNING: MistakenGame.OnInputKey(int, boolean, int) is never called: the engine calls "
                                "the handler OnInputKey of GameObject as OnInputKey(int, boolean, char) (signature "
                                "(IZC)V, not (IZI)V).\n";
    EXPECT_EQ(CountOf(run.m_sOutput, warning), 1u) << run.m_sOutput;
    EXPECT_EQ(CountOf(run.m_sErrors, warning), 1u) << run.m_sErrors;
    const std::string thrown = "JVM EXCEPTION java.lang.NullPointerException: Cannot invoke \"String.length()\" "
                               "because \"this.sLevelName\" is null at MistakenGame.OnFrame(MistakenGame.java:25)";
    EXPECT_EQ(CountOf(run.m_sOutput, thrown + "\n"), 1u) << run.m_sOutput;
    // The other 48 are counted, and said as counts by the end of the run.
    int counted = 0;
    for (size_t at = run.m_sOutput.find(thrown + " ... "); at != std::string::npos;
         at = run.m_sOutput.find(thrown + " ... ", at + 1))
        counted += std::atoi(run.m_sOutput.c_str() + at + thrown.size() + 5);
    EXPECT_EQ(counted, 48) << run.m_sOutput;
    EXPECT_NE(run.m_sOutput.find("MistakenGame.ExitGame\n"), std::string::npos) << run.m_sOutput;
    const std::string log = folder.ReadFile("crash.log");
    EXPECT_EQ(CountOf(log, "\tat MistakenGame.OnFrame(MistakenGame.java:25)\n"), 1u) << log;
}

// Mistakes that fail nothing outright, each said in one line naming the native and the Java line
// that called it: a font of a face no installed face is named (it loads, drawn with the desktop's
// closest face, which the line names, and is not cached under the name it does not have), and an
// AVI capture started with no recording prepared (nothing is captured, and the game's time goes
// on). Faces that are installed, or a kind of face, are not mistakes.
TEST(StartupRunTest, SilentMistakesAreSaidWithTheNativeAndItsCaller)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "SilentMistakesGame", {"SilentMistakesGame"});
    fs::create_directories(folder.Path() + "/Data/Panel");  // where fonts are cached
    const SProgramRun run = RunPinwheel(LinkProgramInto(folder));
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    EXPECT_NE(run.m_sOutput.find("SilentMistakesGame: LoadFont true true true\n"), std::string::npos) << run.m_sOutput;
    EXPECT_NE(run.m_sOutput.find("SilentMistakesGame: the game's time went on: true\n"), std::string::npos)
        << run.m_sOutput;

    const std::string log = folder.ReadFile("crash.log");
    const std::string font = "WARNING: GameObject.LoadFont: no installed face is named \"No Such Face\": the font \"X\" "
                             "draws with \"";
    const size_t warned = log.find(font);
    ASSERT_NE(warned, std::string::npos) << log;
    const std::string line = log.substr(warned, log.find('\n', warned) - warned);
    EXPECT_NE(line.find("\" in its place; called from SilentMistakesGame.OnInitialize::"), std::string::npos) << line;
    EXPECT_NE(line.substr(font.size(), 1), "\"") << "the face used is named: " << line;
    EXPECT_EQ(CountOf(log, "WARNING: GameObject.LoadFont:"), 1u) << log;
    EXPECT_FALSE(folder.Exists("Data/Panel/No Such Face24.dat"));
    EXPECT_TRUE(folder.Exists("Data/Panel/DejaVu Sans24.dat"));

    EXPECT_NE(log.find("WARNING: GameObject.StartAVIRecording: no AVI recording is open (Game.EnableRecordingAVI opens "
                       "one, in OnPreInitialize): nothing is captured; called from SilentMistakesGame.OnInitialize::"),
              std::string::npos)
        << log;
    EXPECT_EQ(CountOf(run.m_sErrors, "WARNING: GameObject.StartAVIRecording:"), 1u) << run.m_sErrors;
}

// A damaged disc image named for the CD music: the Nero image the fuzzer found, whose CD-TEXT
// libcdio freed twice, so that the game died as it started. It is refused with the reason each
// time the player starts (as the game starts, and at its CDInitialize), and the game runs on
// without music.
TEST(StartupRunTest, ADamagedDiscImageIsRefusedAndTheGameRunsOnWithoutMusic)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "CDMusicGame", {"CDMusicGame"});
    const std::string image = DiscImageRegression("nrg-cd-text-of-no-packs-freed-twice-by-libcdio.nrg");
    ASSERT_EQ(image.size(), 331u);
    folder.WriteFile("disc.nrg", image);
    const SProgramRun run = RunPinwheel(LinkProgramInto(folder), {}, {"PINWHEEL_CD_DISC=disc.nrg"});
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    EXPECT_NE(run.m_sOutput.find("CDMusicGame: CD music off\n"), std::string::npos) << run.m_sOutput;
    EXPECT_NE(run.m_sOutput.find("CDMusicGame.ExitGame\n"), std::string::npos) << run.m_sOutput;
    ExpectSaidAtEachStart(
        folder, run,
        "[CDMusicInitialize] no CD music: the disc image disc.nrg is refused: the chunk CDTX holds no CD-TEXT pack");
}

// A damaged table of contents the image checks pass, which libcdio reads past its table of 99
// tracks (its CD_TEXT blocks left open across TRACK lines): opened in the game's process, libcdio
// corrupted its heap and the game died at its start. The disc reader beside the program dies of
// it instead, and the game refuses the image, saying how the reader ended, and runs on.
TEST(StartupRunTest, AnImageThatCrashesLibcdioIsRefusedAndTheGameRunsOnWithoutMusic)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "CDMusicGame", {"CDMusicGame"});
    folder.WriteFile("disc.toc", DiscImageRegression("toc-cd-text-open-across-tracks-overruns-libcdio.toc"));
    folder.WriteFile("disc.bin", std::string(20 * 2352, '\0'));
    const SProgramRun run = RunPinwheel(LinkProgramInto(folder), {}, {"PINWHEEL_CD_DISC=disc.toc"});
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    EXPECT_NE(run.m_sOutput.find("CDMusicGame: CD music off\n"), std::string::npos) << run.m_sOutput;
    EXPECT_NE(run.m_sOutput.find("CDMusicGame.ExitGame\n"), std::string::npos) << run.m_sOutput;
    ExpectSaidAtEachStart(folder, run,
                          "[CDMusicInitialize] no CD music: the disc image disc.toc is refused: discreader, which "
                          "reads each disc for the game, crashed on it with signal 11 (SIGSEGV)");
}

// The disc reader is found beside the program. A game folder without it plays no disc image, and
// says what is missing where; with it, the same image plays.
TEST(StartupRunTest, WithoutTheDiscReaderBesideTheProgramNoImageIsOpened)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "CDMusicGame", {"CDMusicGame"});
    folder.WriteFile("disc.toc", "CD_DA\nTRACK AUDIO\nFILE \"disc.bin\" 0 00:00:10\n"
                                 "TRACK AUDIO\nFILE \"disc.bin\" 00:00:10 00:00:08\n");
    folder.WriteFile("disc.bin", std::string(20 * 2352, '\0'));
    const std::vector<std::string> environment = {"PINWHEEL_CD_DISC=disc.toc"};
    const std::string program = LinkProgramInto(folder, false);
    SProgramRun run = RunPinwheel(program, {}, environment);
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    EXPECT_NE(run.m_sOutput.find("CDMusicGame: CD music off\n"), std::string::npos) << run.m_sOutput;
    ExpectSaidAtEachStart(folder, run,
                          "[CDMusicInitialize] no CD music: the disc image disc.toc is refused: " + folder.Path() +
                              "/discreader, which reads each disc for the game, is missing");

    LinkInto(folder, BinaryDir() + "/src/app/discreader");
    run = RunPinwheel(program, {}, environment);
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    EXPECT_NE(run.m_sOutput.find("CDMusicGame: CD music on\n"), std::string::npos) << run.m_sOutput;
}

// A damaged table of contents put in the place of the one the game plays, while its music plays:
// opened again with libcdio in the game's process at a play (here the resume after a pause), it
// would end the game. The disc is read where it was opened: the music goes on from the disc as it
// was, and when the game asks for CD music again, the reader dies of the damaged image and the
// music is refused in one line. The game goes on to its end.
TEST(StartupRunTest, ADiscImageReplacedWhileItsMusicPlaysCostsTheMusicNotTheGame)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "CDSwapGame", {"CDSwapGame"});
    folder.WriteFile("disc.toc", "CD_DA\nTRACK AUDIO\nFILE \"disc.bin\" 0 00:05:00\n"
                                 "TRACK AUDIO\nFILE \"disc.bin\" 00:05:00 00:05:00\n");
    folder.WriteFile("disc.bin", std::string(10 * 75 * 2352, '\0'));
    folder.WriteFile("damaged.toc", DiscImageRegression("toc-cd-text-open-across-tracks-overruns-libcdio.toc"));
    const SProgramRun run = RunPinwheel(LinkProgramInto(folder), {}, {"PINWHEEL_CD_DISC=disc.toc"});
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    for (const char* line : {"CDSwapGame: CD music on\n", "CDSwapGame: disc.toc replaced\n",
                             "CDSwapGame: CD music again off\n", "CDSwapGame.ExitGame\n"})
        EXPECT_NE(run.m_sOutput.find(line), std::string::npos) << line << run.m_sOutput;
    const std::string log = folder.ReadFile("crash.log");
    EXPECT_EQ(CountOf(log, "[CDMusicInitialize] no CD music: the disc image disc.toc is refused: discreader, which "
                           "reads each disc for the game, crashed on it with signal 11 (SIGSEGV)\n"),
              1u)
        << log;
    EXPECT_EQ(CountOf(log, "CD music"), 1u) << log;
    EXPECT_EQ(CountOf(log, "ERROR"), 0u) << log;
}
// A disc image for CDWatchGame: track 1 of 30 s and track 2 of 5 s, of silence.
void WriteWatchedDisc(const CTestFolder& folder)
{
    folder.WriteFile("disc.bin", std::string(size_t(35) * 75 * 2352, '\0'));
    folder.WriteFile("disc.cue", "FILE \"disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                                 "  TRACK 02 AUDIO\r\n    INDEX 01 00:30:00\r\n");
}

// What CDWatchGame heard: each OnCDBadStatus's status and seconds after the break, in order.
std::vector<std::pair<int, double>> BadStatuses(const std::string& output)
{
    std::vector<std::pair<int, double>> heard;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        int status = 0;
        double seconds = 0.0;
        if (std::sscanf(line.c_str(), "CDWatchGame: OnCDBadStatus(%d) %lf s after", &status, &seconds) == 2)
            heard.emplace_back(status, seconds);
    }
    return heard;
}

// The disc reader stopped (SIGSTOP) 3 s into the game's CD music, which goes on sending it room for
// the sound it plays: the reader sends no frame, and is ended (killed, stopped as it is) at its
// limit of 10 s, counted from when it first owes one (within the second after the stop); a line
// says why, Java hears OnCDBadStatus at the next check, and the game plays on to its end.
TEST(StartupRunTest, ADiscReaderStoppedMidTrackIsEndedAtItsLimitAndJavaHearsOfIt)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "CDWatchGame", {"CDWatchGame"});
    WriteWatchedDisc(folder);
    const SProgramRun run =
        RunPinwheel(LinkProgramInto(folder), {}, {"PINWHEEL_CD_DISC=disc.cue", "CD_WATCH=stop", "ALSOFT_DRIVERS=null"});
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    for (const char* line : {"CDWatchGame: CD music on\n", "CDWatchGame: reader stopped\n", "CDWatchGame.ExitGame\n"})
        EXPECT_NE(run.m_sOutput.find(line), std::string::npos) << line << run.m_sOutput;
    EXPECT_EQ(run.m_sOutput.find("before the break"), std::string::npos) << run.m_sOutput;
    const std::vector<std::pair<int, double>> heard = BadStatuses(run.m_sOutput);
    ASSERT_GE(heard.size(), 3u) << run.m_sOutput;
    // 10.6 s on an idle machine; the rest is for a loaded one's slow frames.
    EXPECT_LE(heard.front().second, 14.0) << run.m_sOutput;
    for (const auto& [status, seconds] : heard)
        EXPECT_TRUE(status == -4 || status == -1) << status << " at " << seconds;
    const std::string log = folder.ReadFile("crash.log");
    EXPECT_EQ(CountOf(log, "[CDAudio] ERROR: the CD music of disc.cue stops: discreader, which reads each disc for "
                           "the game, did not answer within 10 s and was stopped\n"),
              1u)
        << log;
    EXPECT_EQ(CountOf(log, "ERROR"), 1u) << log;
    int reader = 0;
    const size_t noted = run.m_sOutput.find("CDWatchGame: reader ");
    ASSERT_NE(noted, std::string::npos);
    std::sscanf(run.m_sOutput.c_str() + noted, "CDWatchGame: reader %d", &reader);
    ASSERT_GT(reader, 0);
    EXPECT_TRUE(ProcessEndsSoon(reader));
}

// In place of the disc reader beside the program, a script that lists what it holds, starts a
// program of its own, runs the reader the build made (as "discreader.real") and then does not end
// with its input, as a reader stuck in a drive's read would not. The program's path.
std::string WriteReaderThatOutlivesItsInput(const CTestFolder& folder)
{
    const std::string program = LinkProgramInto(folder, false);
    fs::copy_file(BinaryDir() + "/src/app/discreader", folder.Path() + "/discreader.real");
    folder.WriteFile("discreader", "#!/bin/sh\n"
                                   "ls -l /proc/self/fd >reader-fds.txt\n"
                                   "sleep 600 & echo $! >child.pid\n"
                                   "echo $$ >reader.pid\n"
                                   "\"$0.real\" \"$@\"\n"
                                   "exec sleep 600\n");
    fs::permissions(folder.Path() + "/discreader", fs::perms::owner_all);
    return program;
}

// The script's process and its program's have ended.
void ExpectReaderAndWhatItStartedEnded(const CTestFolder& folder)
{
    ExpectProcessesEnded(folder, {"reader.pid", "child.pid"});
}

// The image's "disc.bin" cut to nothing 3 s into the game's CD music: the reader's reads of it fail,
// the music stops and a line says why, once, and Java hears OnCDBadStatus(-1) every 500 ms from
// the next check on; the reader does not spin over what its file no longer holds, and the game
// plays on to its end. The reader is one that outlives its input: it holds nothing of the game's
// but its socket and standard error, and it ends with what it started as the game ends.
TEST(StartupRunTest, ADiscImageCutMidTrackStopsItsMusicInOneLineAndJavaHearsOfIt)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "CDWatchGame", {"CDWatchGame"});
    WriteWatchedDisc(folder);
    const std::string program = WriteReaderThatOutlivesItsInput(folder);
    const SProgramRun run = RunPinwheel(program, {}, {"PINWHEEL_CD_DISC=disc.cue", "CD_WATCH=cut", "ALSOFT_DRIVERS=null"});
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    for (const char* line : {"CDWatchGame: CD music on\n", "CDWatchGame: disc.bin cut\n", "CDWatchGame.ExitGame\n"})
        EXPECT_NE(run.m_sOutput.find(line), std::string::npos) << line << run.m_sOutput;
    EXPECT_EQ(run.m_sOutput.find("before the break"), std::string::npos) << run.m_sOutput;
    const std::vector<std::pair<int, double>> heard = BadStatuses(run.m_sOutput);
    ASSERT_GE(heard.size(), 3u) << run.m_sOutput;
    // 1.5 s on an idle machine: the reader fails as soon as it reads past what it had read ahead.
    EXPECT_LE(heard.front().second, 10.0) << run.m_sOutput;
    for (size_t i = 0; i < heard.size(); ++i)
    {
        EXPECT_EQ(heard[i].first, -1) << heard[i].second;
        // Every 500 ms of the game's clock, at the first frame after.
        if (i > 0)
        {
            EXPECT_GE(heard[i].second - heard[i - 1].second, 0.45) << run.m_sOutput;
            EXPECT_LE(heard[i].second - heard[i - 1].second, 1.0) << run.m_sOutput;
        }
    }
    int took = -1;
    const size_t cpu = run.m_sOutput.find("CDWatchGame: the reader took ");
    ASSERT_NE(cpu, std::string::npos) << run.m_sOutput;
    std::sscanf(run.m_sOutput.c_str() + cpu, "CDWatchGame: the reader took %d", &took);
    EXPECT_LT(took, 500) << "ms of CPU in 2 s";
    const std::string log = folder.ReadFile("crash.log");
    const std::string line = "[CDAudio] ERROR: the CD's sound ends early: frame ";
    const size_t said = log.find(line);
    ASSERT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.substr(log.find(' ', said + line.size()), 28), " of disc.cue cannot be read\n") << log;
    EXPECT_EQ(CountOf(log, "ERROR"), 1u) << log;

    std::istringstream held(folder.ReadFile("reader-fds.txt"));
    std::vector<std::string> kept;
    for (std::string entry; std::getline(held, entry);)
        if (const size_t arrow = entry.find(" -> "); arrow != std::string::npos)
            kept.push_back(entry.substr(entry.rfind(' ', arrow - 1) + 1));
    ASSERT_EQ(kept.size(), 4u) << folder.ReadFile("reader-fds.txt");
    EXPECT_EQ(kept[0].rfind("0 -> socket:[", 0), 0u) << kept[0];
    EXPECT_EQ(kept[1], "1 -> " + folder.Path() + "/reader-fds.txt");
    EXPECT_EQ(kept[2], "2 -> /dev/null");
    EXPECT_EQ(kept[3].rfind("3 -> /proc/", 0), 0u) << "ls's own: " << kept[3];
    ExpectReaderAndWhatItStartedEnded(folder);
}

// A game that ends through Java's System.exit while its CD music plays, past the engine's own
// end of the game: the reader that outlives its input, and what it started, end with the game all
// the same.
TEST(StartupRunTest, ADiscReaderEndsWithAGameThatEndsThroughSystemExit)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "CDWatchGame", {"CDWatchGame"});
    WriteWatchedDisc(folder);
    const SProgramRun run = RunPinwheel(WriteReaderThatOutlivesItsInput(folder), {},
                                        {"PINWHEEL_CD_DISC=disc.cue", "CD_WATCH=exit", "ALSOFT_DRIVERS=null"});
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    EXPECT_NE(run.m_sOutput.find("CDWatchGame: System.exit\n"), std::string::npos) << run.m_sOutput;
    ExpectReaderAndWhatItStartedEnded(folder);
}
} // namespace

// A file the engine writes as it starts, made a FIFO, a folder or a link to a device by the player
// (or a tool of theirs): a FIFO with no reader would hold the start for ever in an open for
// writing. Each is refused at once with a line naming it and what it is, is left as it was, and
// the game starts and plays its frames.
struct SWrittenFileCase
{
    const char* m_sName;
    const char* m_sFile;      // in the game folder
    const char* m_sKind;      // "FIFO", "folder" or "device" (a link to /dev/null)
    const char* m_sLine;      // said in crash.log
};

void PrintTo(const SWrittenFileCase& test, std::ostream* stream)
{
    *stream << test.m_sName;
}

const SWrittenFileCase WrittenFileCases[] = {
    {"ExtensionListFifo", "gl_ext.txt", "FIFO", "WARNING: [SetupExtensions] gl_ext.txt is not written: it is a FIFO\n"},
    {"ExtensionListFolder", "gl_ext.txt", "folder",
     "WARNING: [SetupExtensions] gl_ext.txt is not written: it is a folder\n"},
    {"ExtensionListDevice", "gl_ext.txt", "device",
     "WARNING: [SetupExtensions] gl_ext.txt is not written: it is a character device\n"},
    {"BenchmarkLogFifo", "bechmark.log", "FIFO",
     "WARNING: [RunStartupBenchmark] bechmark.log is not written: it is a FIFO\n"},
    {"VideoSettingsFifo", "data/VideoSettings.scr", "FIFO", "data/VideoSettings.scr: it is a FIFO"},
    {"GameSettingsFolder", "data/GameSettings.scr", "folder", "data/GameSettings.scr: it is a folder"},
    // Neither taken as the lock nor removed as the run ends.
    {"GameFolderLockFifo", GameFolderLockName, "FIFO",
     "pinwheel.lock cannot be made (it is a FIFO): nothing keeps a second engine out of this game folder.\n"},
};

class StartupWrittenFileTest : public testing::TestWithParam<SWrittenFileCase>
{
};

TEST_P(StartupWrittenFileTest, IsRefusedAtOnceAndTheGamePlays)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    const SWrittenFileCase& test = GetParam();
    CTestFolder folder;
    MakeGameFolder(folder, "RecordingGame", {"RecordingGame"});
    const std::string path = folder.Path() + "/" + test.m_sFile;
    fs::remove(path);
    const std::string kind = test.m_sKind;
    if (kind == "FIFO")
        MakeFifo(path);
    else if (kind == "folder")
        fs::create_directory(path);
    else
        fs::create_symlink("/dev/null", path);
    const fs::file_type type = fs::symlink_status(path).type();

    // A run held by the FIFO is ended at the run's limit: the test fails instead of hanging.
    const SProgramRun run = RunPinwheel(LinkProgramInto(folder));
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    EXPECT_NE(run.m_sOutput.find("RecordingGame.ExitGame\n"), std::string::npos) << run.m_sOutput;
    const std::string log = folder.ReadFile("crash.log");
    EXPECT_EQ(CountOf(log, test.m_sLine), 1u) << log;
    EXPECT_EQ(CountOf(run.m_sErrors, test.m_sLine), 1u) << run.m_sErrors;
    EXPECT_EQ(fs::symlink_status(path).type(), type);
}

// crash.log itself a FIFO: standard error says so (the log cannot say it of itself) and has the
// lines, and the game plays.
TEST(StartupRunTest, ACrashLogThatIsAFifoIsSaidOnStandardErrorAndTheGamePlays)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "RecordingGame", {"RecordingGame"});
    MakeFifo(folder.Path() + "/crash.log");
    const SProgramRun run = RunPinwheel(LinkProgramInto(folder));
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    EXPECT_NE(run.m_sOutput.find("RecordingGame.ExitGame\n"), std::string::npos) << run.m_sOutput;
    EXPECT_EQ(CountOf(run.m_sErrors, "WARNING: crash.log is not written: it is a FIFO\n"), 1u) << run.m_sErrors;
    EXPECT_NE(run.m_sErrors.find("Java runtime: "), std::string::npos) << run.m_sErrors;
    EXPECT_TRUE(fs::is_fifo(folder.Path() + "/crash.log"));
}

INSTANTIATE_TEST_SUITE_P(Files, StartupWrittenFileTest, testing::ValuesIn(WrittenFileCases),
                         [](const testing::TestParamInfo<SWrittenFileCase>& info) { return info.param.m_sName; });
