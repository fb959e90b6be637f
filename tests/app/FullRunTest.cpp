#include "core/Console.h"
#include "core/Log.h"
#include "app/Game.h"
#include "app/GameEntry.h"
#include "app/EngineRegistrars.h"
#include "sound/Sound.h"

#include "AppTestSupport.h"
#include "LandscapeFixtures.h"
#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> g_aSteps;

void RecordStep(const char* step)
{
    g_aSteps.push_back(step);
    ConsolePrintf("[init] %s\n", step);
}

// The text from the first line that begins with start up to its end.
std::string LineStarting(const std::string& text, const std::string& start)
{
    size_t at = text.find(start);
    if (at == std::string::npos)
        return {};
    return text.substr(at, text.find('\n', at) + 1 - at);
}

TEST(FullRunTest, AGameFolderRunsFromStartToExitGame)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "RecordingGame", {"RecordingGame"});
    CConsole::Instance().Clear();
    CGame::SetStartupObserver(RecordStep);
    InstallEngineRegistrars();

    const int exitCode = RunGame((folder.Path() + "/Pinwheel").c_str(), "a b\tc", 1);
    CGame::SetStartupObserver(nullptr);
    EXPECT_EQ(exitCode, 0);

    // Init in its order, with Java's handlers where they belong.
    const std::vector<std::string> steps = {
        "SplitCommandLine", "srand", "SetAutoRunPolicy", "LoadStringTable", "Game.OnPreInitialize", "CSystemConsole",
        "LoadSettings",
        "CVideoDevice::Apply", "CRenderStateCache", "CConsole::LoadFont", "CInput", "GammaSave",
        "CVideoDevice::Apply", "CAudioSettings::Apply", "CGameSettings::Apply", "SaveSettings", "ConsolePages",
        "CreateCollisionQueryLists", "CFXGlobalManager::Initialize", "RunStartupBenchmark", "Game.OnInitialize"};
    EXPECT_EQ(g_aSteps, steps);
    const std::string console = ConsoleText();
    EXPECT_NE(console.find("[init] Game.OnPreInitialize\nRecordingGame.OnPreInitialize 3 [a] [b] [c]\n"
                           "[init] CSystemConsole\n[init] LoadSettings\n"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("[init] Game.OnInitialize\nRecordingGame.OnInitialize Cześć! 640x480 sensitivity 3\n"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("RecordingGame.ExitGame\n"), std::string::npos);

    EXPECT_TRUE(folder.Exists("crash.log"));
    const std::string benchmark = LineStarting(console, "cpu: ");
    ASSERT_FALSE(benchmark.empty());
    EXPECT_EQ(folder.ReadFile("bechmark.log"), benchmark);
    for (const SSettingsFile& file : GameFolderSettings())
        EXPECT_EQ(folder.ReadFile(file.m_sPath), file.m_sBytes) << file.m_sPath;
    EXPECT_EQ(folder.ReadFile("memleaks.dmp"), "Memory dump: 0\n");
}

TEST(FullRunTest, ADedicatedServerRunsWithoutDrawingAndKeepsItsSettings)
{
    CTestFolder folder;
    MakeGameFolder(folder, "DedicatedGame", {"DedicatedGame"});
    CConsole::Instance().Clear();
    CGame::SetStartupObserver(RecordStep);
    InstallEngineRegistrars();

    EXPECT_EQ(RunGame((folder.Path() + "/Pinwheel").c_str(), "", 1), 0);
    CGame::SetStartupObserver(nullptr);

    // No context, no sound: every settings file holds what it held, the benchmark has no video test.
    EXPECT_EQ(std::find(g_aSteps.begin(), g_aSteps.end(), "CAudioSettings::Apply"), g_aSteps.end());
    for (const SSettingsFile& file : GameFolderSettings())
        EXPECT_EQ(folder.ReadFile(file.m_sPath), file.m_sBytes) << file.m_sPath;
    const std::string console = ConsoleText();
    EXPECT_NE(console.find(",video: 0.000000\n"), std::string::npos) << console;
    EXPECT_NE(console.find("DedicatedGame frames 5 dedicated true drawn false\n"), std::string::npos) << console;
    // A server has no gamma ramp to restore, and says nothing of one.
    EXPECT_EQ(console.find("GammaRestore"), std::string::npos) << console;
}
// delete() of the game object, alone or in a clean-up over every object, is refused with a
// warning naming the Java caller, and the game ends with ExitGame. Freeing the game took the
// message queue and its quit message with it: the loop then spun for ever.
TEST(FullRunTest, TheGameObjectIsNeverDeletedFromJava)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "SelfDeletingGame", {"SelfDeletingGame"});
    CConsole::Instance().Clear();
    InstallEngineRegistrars();

    EXPECT_EQ(RunGame((folder.Path() + "/Pinwheel").c_str(), "", 1), 0);
    const std::string console = ConsoleText();
    EXPECT_NE(console.find("SelfDeletingGame after delete: width 640\n"), std::string::npos) << console;
    EXPECT_NE(console.find("SelfDeletingGame after the clean-up: 1 left\n"), std::string::npos) << console;
    EXPECT_NE(console.find("SelfDeletingGame.ExitGame\n"), std::string::npos) << console;
    const std::string log = folder.ReadFile("crash.log");
    const std::string warning = "WARNING: GameObject.delete: the game object lives as long as the run (ExitGame "
                                "ends it); called from SelfDeletingGame.OnFrame::";
    EXPECT_NE(log.find(warning + "12\n"), std::string::npos) << log;
    EXPECT_NE(log.find(warning + "18\n"), std::string::npos) << log;
}

// Levels activated twice are listed twice; deleting one takes every entry out of the game's list,
// wherever Java deletes it: in OnInitialize, in the game's OnFrame, or in a level's OnFrame while
// the game walks its levels (the level's further entry and a level deleted further down are not
// run again; the walk goes on to the next level). A second entry left behind was updated after
// the level was freed: the run died.
TEST(FullRunTest, LevelsListedTwiceLeaveTheListWholeWhenDeleted)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "TwiceListedGame", {"TwiceListedGame", "TwiceListedModule", "TwiceListedProbe"});
    CConsole::Instance().Clear();
    InstallEngineRegistrars();

    EXPECT_EQ(RunGame((folder.Path() + "/Pinwheel").c_str(), "", 1), 0);
    const std::string console = ConsoleText();
    std::string frames;
    for (size_t at = console.find("TwiceListedGame frame 1\n"); at != std::string::npos;)
    {
        const size_t end = console.find('\n', at) + 1;
        const std::string line = console.substr(at, end - at);
        if (line.find("TwiceListedGame") == 0 || line.find(".OnFrame\n") != std::string::npos)
            frames += line;
        at = end < console.size() ? end : std::string::npos;
    }
    EXPECT_EQ(frames, "TwiceListedGame frame 1\n"
                      "second.OnFrame\nsecond.OnFrame\nthird.OnFrame\nthird.OnFrame\n"
                      "fourth.OnFrame\nfourth's probe.OnFrame\nfifth.OnFrame\n"
                      "TwiceListedGame frame 2\n"
                      "third.OnFrame\nthird.OnFrame\nfourth.OnFrame\nfourth's probe.OnFrame\nfifth.OnFrame\n"
                      "TwiceListedGame frame 3\n"
                      "third.OnFrame\nfifth.OnFrame\n"
                      "TwiceListedGame frame 4\n"
                      "fifth.OnFrame\n"
                      "TwiceListedGame frame 5\n"
                      "TwiceListedGame.ExitGame\n"
                      "fifth.OnFrame\n")
        << console;
    EXPECT_EQ(CountOf(folder.ReadFile("crash.log"), "WARNING: "), 0u) << folder.ReadFile("crash.log");
}

// Natives called on a game's own Java threads are refused before they touch anything: each
// answers nothing, and warns once per native and thread, naming the native, the thread and the
// caller. Such calls used to race the frame: runs died in the VM or hung for good.
TEST(FullRunTest, NativesCalledOnAGamesOwnThreadsAreRefusedAndTheRunGoesOn)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    MakeGameFolder(folder, "ThreadedGame", {"ThreadedGame", "ThreadedGameWorker"});
    CConsole::Instance().Clear();
    InstallEngineRegistrars();

    EXPECT_EQ(RunGame((folder.Path() + "/Pinwheel").c_str(), "", 1), 0);
    const std::string console = ConsoleText();
    EXPECT_NE(console.find("ThreadedGame worker: text [null] made null name null text [null] made null name null; "
                           "helper: text [null]\n"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("ThreadedGame after the threads: probe at 0.0 0.0 0.0, 1 ControlObject, text [Cześć]\n"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("ThreadedGame.ExitGame\n"), std::string::npos) << console;

    const std::string log = folder.ReadFile("crash.log");
    const struct
    {
        const char* m_sNative;
        const char* m_sThread;
        int m_iLine;
    } warnings[] = {
        {"Text.Get", "ThreadedGame worker", 21},
        {"ControlObject.SetPosition", "ThreadedGame worker", 24},
        {"GameObject.CreateObject", "ThreadedGame worker", 25},
        {"GameObject.GetName", "ThreadedGame worker", 26},
        {"Text.Get", "ThreadedGame helper", 21},
    };
    for (const auto& warning : warnings)
        EXPECT_EQ(CountOf(log, std::string("WARNING: ") + warning.m_sNative + ": called on the Java thread \"" +
                                 warning.m_sThread +
                                 "\", not on the engine's (natives belong to the engine's thread); called from "
                                 "ThreadedGameWorker.run::" +
                                 std::to_string(warning.m_iLine) + "\n"),
                  1u)
            << warning.m_sNative << " on " << warning.m_sThread << "\n"
            << log;
    EXPECT_EQ(CountOf(log, "WARNING: "), std::size(warnings)) << log;
    EXPECT_EQ(folder.ReadFile("memleaks.dmp"), "Memory dump: 0\n");
}

// A level that the first frames show nothing of (no view through a camera, no sprite) is said
// once, naming the native that made it and its Java caller, with what it lacks: the screen showed
// the background only and nothing said why. A level shown through a camera, or a menu of
// sprites, is not a mistake and says nothing.
struct SBlankFramesCase
{
    const char* m_sMode;
    const char* m_sWarning;  // "" for none
};

void PrintTo(const SBlankFramesCase& test, std::ostream* stream)
{
    *stream << test.m_sMode;
}

class FullRunBlankFramesTest : public testing::TestWithParam<SBlankFramesCase>
{
};

TEST_P(FullRunBlankFramesTest, ALevelTheFirstFramesShowNothingOfIsSaidOnce)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    const SBlankFramesCase& test = GetParam();
    CTestFolder folder;
    MakeGameFolder(folder, "BlankFramesGame", {"BlankFramesGame"});
    CConsole::Instance().Clear();
    InstallEngineRegistrars();

    EXPECT_EQ(RunGame((folder.Path() + "/Pinwheel").c_str(), test.m_sMode, 1), 0);
    const std::string log = folder.ReadFile("crash.log");
    if (*test.m_sWarning)
    {
        EXPECT_EQ(CountOf(log, test.m_sWarning), 1u) << log;
        EXPECT_EQ(CountOf(log, "WARNING: "), 1u) << log;
    }
    else
    {
        EXPECT_EQ(CountOf(log, "WARNING: "), 0u) << log;
    }
}

const SBlankFramesCase BlankFramesCases[] = {
    {"unlisted", "WARNING: GameObject.CreateObject: the level \"blank\" has shown nothing in the first 60 frames: it "
                 "was never activated (Module.Activate lists a level to be updated and drawn); called from "
                 "BlankFramesGame.OnInitialize::16\n"},
    {"viewless", "WARNING: GameObject.CreateObject: the level \"blank\" has shown nothing in the first 60 frames: it "
                 "is active, but no active view shows it through a camera (Module.AddView adds one); called from "
                 "BlankFramesGame.OnInitialize::16\n"},
    {"shown", ""},
    {"menu", ""},
};

INSTANTIATE_TEST_SUITE_P(Games, FullRunBlankFramesTest, testing::ValuesIn(BlankFramesCases),
                         [](const testing::TestParamInfo<SBlankFramesCase>& info) { return info.param.m_sMode; });

// A Java handler called while the game walks its levels may activate a level, deactivate its own
// or delete one: a sprite's OnMovieFinished while the levels' sprites draw, a level's OnFrame
// while they update. Every level listed and not deleted is drawn (or updated) once in that walk,
// one activated meanwhile too; a deleted level is passed over. The walk over the list went on
// through a freed array when an activation grew it (heap-use-after-free, or a crash), skipped the
// level after one that deactivated itself, and drew a level deleted during the walk.
struct SLevelWalkCase
{
    const char* m_sName;
    const char* m_sMode;
    const char* m_sLines;  // what the game says from its change on
};

void PrintTo(const SLevelWalkCase& test, std::ostream* stream)
{
    *stream << test.m_sMode;
}

class FullRunLevelWalkTest : public testing::TestWithParam<SLevelWalkCase>
{
};

// The game's movie: one frame of 8 x 8 pixels at 1000 frames a second, over 1 ms after it starts.
void WriteBlinkMovie(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    CAVIRecorder::SetDefaultCompressor("None", 90);
    ASSERT_TRUE(CAVIRecorder::Start(path.c_str(), 1000.0f));
    const std::vector<uint8_t> pixels(8 * 8 * 3, 0x80);
    EXPECT_TRUE(CAVIRecorder::AddFrame(8, 8, pixels.data(), 8 * 3));
    CAVIRecorder::Stop();
    CAVIRecorder::SetDefaultCompressor(CAVIRecorder::DefaultCompressor, 90);
}

TEST_P(FullRunLevelWalkTest, ALevelListChangedByJavaDuringTheWalkIsWalkedWhole)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    const SLevelWalkCase& test = GetParam();
    CTestFolder folder;
    MakeGameFolder(folder, "LevelWalkGame", {"LevelWalkGame", "LevelWalkModule", "LevelWalkSprite"});
    WriteBlinkMovie(folder.Path() + "/movies/blink.avi");
    CConsole::Instance().Clear();
    InstallEngineRegistrars();

    EXPECT_EQ(RunGame((folder.Path() + "/Pinwheel").c_str(), test.m_sMode, 1), 0);
    const std::string console = ConsoleText();
    std::string lines;
    for (size_t at = 0; at < console.size();)
    {
        const size_t end = std::min(console.find('\n', at), console.size() - 1) + 1;
        const std::string line = console.substr(at, end - at);
        for (const char* said : {".OnMovieFinished\n", "change: ", "frame +", ".OnFrame\n", "LevelWalkGame.ExitGame\n"})
            if (line.find(said) != std::string::npos)
            {
                lines += line;
                break;
            }
        at = end;
    }
    EXPECT_EQ(lines, test.m_sLines) << console;
    const std::string log = folder.ReadFile("crash.log");
    EXPECT_EQ(CountOf(log, "WARNING: "), 0u) << log;
    EXPECT_EQ(folder.ReadFile("memleaks.dmp"), "Memory dump: 0\n");
}

const SLevelWalkCase LevelWalkCases[] = {
    {"activate", "activate",
     "first's sprite.OnMovieFinished\nchange: activate\nsecond's sprite.OnMovieFinished\n"
     "third's sprite.OnMovieFinished\nframe +1\nframe +2\nframe +3\nLevelWalkGame.ExitGame\n"},
    {"deactivate", "deactivate",
     "first's sprite.OnMovieFinished\nchange: deactivate\nsecond's sprite.OnMovieFinished\n"
     "third's sprite.OnMovieFinished\nframe +1\nframe +2\nframe +3\nLevelWalkGame.ExitGame\n"},
    {"delete", "delete",
     "first's sprite.OnMovieFinished\nchange: delete\nsecond's sprite.OnMovieFinished\n"
     "third's sprite.OnMovieFinished\nframe +1\nframe +2\nframe +3\nLevelWalkGame.ExitGame\n"},
    {"delete_another", "delete another",
     "first's sprite.OnMovieFinished\nchange: delete another\nthird's sprite.OnMovieFinished\n"
     "frame +1\nframe +2\nframe +3\nLevelWalkGame.ExitGame\n"},
    {"deactivate_on_frame", "deactivate on frame",
     "change: deactivate on frame\nfirst.OnFrame\nsecond.OnFrame\nthird.OnFrame\n"
     "frame +1\nsecond.OnFrame\nthird.OnFrame\nframe +2\nsecond.OnFrame\nthird.OnFrame\n"
     "frame +3\nLevelWalkGame.ExitGame\nsecond.OnFrame\nthird.OnFrame\n"},
};

INSTANTIATE_TEST_SUITE_P(Games, FullRunLevelWalkTest, testing::ValuesIn(LevelWalkCases),
                         [](const testing::TestParamInfo<SLevelWalkCase>& info) { return info.param.m_sName; });

// Java deletes, from a frame's OnFrame, the camera of the view drawn last, the level, the view, a
// mesh object or a sprite, and the game draws ten frames more. Nothing the renderer keeps from one
// frame to the next may name what went: the camera applied last stayed the state cache's current
// camera, and the next frame's reset loaded the matrices of the freed camera (heap-use-after-free
// under the sanitizers, freed memory read silently otherwise).
class FullRunDeletingTest : public testing::TestWithParam<const char*>
{
};

TEST_P(FullRunDeletingTest, FramesAfterJavaDeletesWhatTheyShowedReadNothingOfIt)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    const std::string mode = GetParam();
    CTestFolder folder;
    MakeGameFolder(folder, "DeletingGame", {"DeletingGame"});
    folder.WriteFile("data/Meshes/stone.tga",
                     LandscapeFixtures::ColourTGA(8, 8, [](int, int) { return std::array<uint8_t, 3> {200, 160, 120}; }));
    folder.WriteFile("data/Meshes/cube.3da", WriteMesh3DA(MakeTexturedCube("stone.tga", false)));
    CConsole::Instance().Clear();
    InstallEngineRegistrars();

    EXPECT_EQ(RunGame((folder.Path() + "/Pinwheel").c_str(), mode.c_str(), 1), 0);
    const std::string console = ConsoleText();
    EXPECT_NE(console.find("DeletingGame deleted the " + mode + "\n"), std::string::npos) << console;
    EXPECT_NE(console.find("DeletingGame.ExitGame\n"), std::string::npos) << console;
    const std::string log = folder.ReadFile("crash.log");
    EXPECT_EQ(CountOf(log, "WARNING: "), 0u) << log;
    EXPECT_EQ(folder.ReadFile("memleaks.dmp"), "Memory dump: 0\n");
}

INSTANTIATE_TEST_SUITE_P(Games, FullRunDeletingTest, testing::Values("camera", "level", "view", "mesh", "sprite"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
} // namespace
