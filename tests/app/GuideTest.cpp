// The guide (docs/writing-a-game.md) as a reader meets it: every Java snippet it shows compiles
// against the engine's classes, the example files it shows are the ones kept under docs/, and
// its first game, laid out by the guide's own commands, runs and says hello.
#include "app/GameEntry.h"
#include "platform/Process.h"

#include "AppTestSupport.h"
#include "GuideSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Far beyond a run that ends by itself.
constexpr int RunTimeLimitMilliseconds = 120'000;

// Every file kept under docs/<example>/ is shown by the guide, under a marker naming it, as it is
// (the guide's text has plain line ends; a game.ini keeps its CR LF), and every marker of that
// form names a kept file.
TEST(GuideTest, TheGuideShowsEachKeptExampleFileAsItIs)
{
    std::set<std::string> kept;
    for (const fs::directory_entry& folder : fs::directory_iterator(fs::path(SourceDir()) / "docs"))
        if (folder.is_directory())
            for (const fs::directory_entry& file : fs::directory_iterator(folder.path()))
                kept.insert("docs/" + folder.path().filename().string() + "/" + file.path().filename().string());
    std::set<std::string> shown;
    for (const SGuideBlock& block : GuideBlocks(GuideText()))
    {
        if (block.m_sMarker.rfind("docs/", 0) != 0)
            continue;
        SCOPED_TRACE(block.m_sMarker);
        EXPECT_TRUE(shown.insert(block.m_sMarker).second) << "shown twice";
        std::string text = ReadText(fs::path(SourceDir()) / block.m_sMarker);
        if (block.m_sMarker.ends_with(".ini"))
        {
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r'))
                << "CR LF line ends";
            text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        }
        EXPECT_EQ(block.m_sText, text);
    }
    EXPECT_EQ(shown, kept);
    EXPECT_GE(kept.size(), 10u);
}

// A snippet made ready for the compiler: the file it becomes and that file's text.
struct SSnippetFile
{
    std::string m_sName;
    std::string m_sText;
    int m_iGuideLine = 0;    // of the snippet's first line
    int m_iLinesBefore = 0;  // lines the file has before the snippet's first
};

// A Java block of the guide as a file: a whole class as it stands (its file named after it), or,
// under "<!-- java: members of Base -->", the members of a class extending Base, or, under
// "<!-- java: statements in Base -->", the body of a method of one (either marker may end in a
// name of the block's own after a comma). "" in m_sName: the block is neither, and m_sText says so.
SSnippetFile SnippetFile(const SGuideBlock& block)
{
    SSnippetFile file;
    file.m_iGuideLine = block.m_iLine;
    const std::string wrapper = "GuideSnippetAtLine" + std::to_string(block.m_iLine);
    std::smatch match;
    static const std::regex Members("java: members of (\\w+)(?:, .*)?");
    static const std::regex Statements("java: statements in (\\w+)(?:, .*)?");
    static const std::regex Class("(?:^|\\n)(?:public )?(?:abstract )?class (\\w+)");
    if (std::regex_match(block.m_sMarker, match, Members))
    {
        file.m_sName = wrapper + ".java";
        file.m_sText = "public class " + wrapper + " extends " + match[1].str() + "\n{\n" + block.m_sText + "}\n";
        file.m_iLinesBefore = 2;
    }
    else if (std::regex_match(block.m_sMarker, match, Statements))
    {
        file.m_sName = wrapper + ".java";
        file.m_sText = "public class " + wrapper + " extends " + match[1].str() +
                       "\n{\npublic void Snippet() throws Exception\n{\n" + block.m_sText + "}\n}\n";
        file.m_iLinesBefore = 4;
    }
    else if (std::regex_search(block.m_sText, match, Class))
    {
        file.m_sName = match[1].str() + ".java";
        file.m_sText = block.m_sText;
    }
    else
        file.m_sText = "the Java block at line " + std::to_string(block.m_iLine) +
                       " is no class and has no marker saying what it is";
    return file;
}

// One compiler run for every Java block of the guide, against the engine's classes, as a game's
// classes are compiled; javac's messages are given back with the guide's line of each file.
TEST(GuideTest, EveryJavaSnippetCompilesAgainstTheEngineClasses)
{
    CTestFolder folder;
    const fs::path sources = fs::path(folder.Path()) / "snippets";
    fs::create_directories(sources);
    std::vector<std::string> arguments = {"--release", "17", "-encoding", "UTF-8", "-Xlint:none", "-cp",
                                          BinaryDir() + "/Java", "-d", folder.Path() + "/classes"};
    std::map<std::string, int> names;
    std::string where;
    int snippets = 0, wrapped = 0;
    for (const SGuideBlock& block : GuideBlocks(GuideText()))
    {
        if (block.m_sLanguage != "java")
            continue;
        const SSnippetFile file = SnippetFile(block);
        ASSERT_FALSE(file.m_sName.empty()) << file.m_sText;
        ASSERT_TRUE(names.emplace(file.m_sName, block.m_iLine).second)
            << file.m_sName << " at line " << block.m_iLine << " was shown at line " << names[file.m_sName];
        std::ofstream(sources / file.m_sName, std::ios::binary) << file.m_sText;
        arguments.push_back((sources / file.m_sName).string());
        where += file.m_sName + ": line 1 of the guide's snippet is file line " + std::to_string(file.m_iLinesBefore + 1) +
                 ", guide line " + std::to_string(file.m_iGuideLine) + "\n";
        ++snippets;
        wrapped += file.m_iLinesBefore > 0;
    }
    EXPECT_GE(snippets, 20);
    EXPECT_GE(wrapped, 5);
    const SProgramRun run =
        RunProgramCollecting(std::string(PINWHEEL_JDK_HOME) + "/bin/javac", arguments, {}, RunTimeLimitMilliseconds);
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sOutput << run.m_sErrors << where;
}

// The sound the guide's Sounds section plays, the block "heard from its camera" run in a level of
// a game that ends after a second and a half, in a folder with the sound it names; the mix the
// sound library writes, or "" when a step went wrong (said in the test's output).
std::string PlaySoundSnippet(const CTestFolder& folder, const std::string& name, const std::string& snippet)
{
    const std::string game = folder.Path() + "/" + name;
    MakeGameFolderAt(game, "GuideSoundGame", {});
    fs::create_directories(game + "/data/sounds");
    fs::copy_file(BinaryDir() + "/demo/data/sounds/carousel.wav", game + "/data/sounds/carousel.wav");
    std::ofstream(game + "/GuideSoundLevel.java") << "public class GuideSoundLevel extends Module\n{\n"
                                                  << "public void Play()\n{\n" << snippet << "}\n}\n";
    std::ofstream(game + "/GuideSoundGame.java")
        << "public class GuideSoundGame extends Game\n{\n"
           "    float fStart = -1.0f;\n"
           "    public void OnInitialize()\n    {\n"
           "        GuideSoundLevel level = (GuideSoundLevel) CreateObject(\"GuideSoundLevel\");\n"
           "        level.Activate();\n        level.Play();\n    }\n"
           "    public void OnFrame()\n    {\n"
           "        if (fStart < 0.0f)\n            fStart = GetTime();\n"
           "        else if (GetTime() - fStart > 1.5f)\n            ExitGame();\n    }\n}\n";
    const SProgramRun compiled = RunProgramCollecting(
        std::string(PINWHEEL_JDK_HOME) + "/bin/javac",
        {"--release", "17", "-cp", game + "/Java", "-d", game + "/Java", game + "/GuideSoundLevel.java",
         game + "/GuideSoundGame.java"},
        {}, RunTimeLimitMilliseconds);
    EXPECT_EQ(compiled.m_iExitCode, 0) << compiled.m_sOutput << compiled.m_sErrors;
    const std::string mix = game + "/Sound.wav";
    WriteWaveOutputConfig(game + "/alsoft.conf", mix);
    fs::current_path(game);
    const SProgramRun run = RunProgramCollecting(LinkProgramInto(game), {},
                                                 {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + game + "/alsoft.conf"},
                                                 RunTimeLimitMilliseconds);
    fs::current_path(folder.Path());
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    EXPECT_FALSE(run.m_bTimedOut);
    return compiled.m_iExitCode == 0 && run.m_iExitCode == 0 ? mix : "";
}

// A sound 400 units to the right of a camera far from the origin: heard on the right speaker alone
// from the view that is the listener, and not at all when no view is.
TEST(GuideTest, TheSoundSnippetIsHeardFromItsCameraAndSilentWithoutIt)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    const std::string snippet = GuideBlock(GuideText(), "java: statements in Module, heard from its camera");
    const std::string listening = "ListenerOnViewActive(view, true);";
    ASSERT_NE(snippet.find(listening), std::string::npos) << snippet;

    double left = 0.0, right = 0.0;
    const std::string heard = PlaySoundSnippet(folder, "Heard", snippet);
    ASSERT_TRUE(ReadStereoLoudness(heard, left, right)) << heard;
    EXPECT_GT(right, 500.0) << "heard from the camera";
    EXPECT_LT(left, right * 0.1) << "left " << left << ", right " << right;

    std::string deaf = snippet;
    deaf.replace(deaf.find(listening), listening.size(), "");
    const std::string unheard = PlaySoundSnippet(folder, "Unheard", deaf);
    ASSERT_TRUE(ReadStereoLoudness(unheard, left, right)) << unheard;
    EXPECT_LT(left + right, 1.0) << "heard from the origin, 25000 units away: nothing";
}

// From an empty folder beside the sources and the build, the guide's commands lay the first game
// out; started there it shows its hello on the console, ends by itself, and writes its settings
// and logs in its own folder and nowhere else.
TEST(GuideTest, TheFirstGameRunsAsLaidOutAndSaysHello)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    ASSERT_EQ(RunGuideCommands(folder.Path(), "first-game layout"), "");
    const std::string game = folder.Path() + "/MyGame";
    fs::current_path(game);
    const SProgramRun run = RunProgramCollecting(game + "/Pinwheel", {}, {std::string(ConsoleEchoVariable) + "=1"},
                                                 RunTimeLimitMilliseconds);
    fs::current_path(folder.Path());
    EXPECT_FALSE(run.m_bTimedOut);
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    EXPECT_NE(run.m_sOutput.find("\nMyGame: hello\n"), std::string::npos) << run.m_sOutput;
    // The disc reader is beside it: the CD player's start says nothing of a reader missing.
    EXPECT_EQ(run.m_sOutput.find("discreader"), std::string::npos) << run.m_sOutput;

    const std::string log = ReadText(game + "/crash.log");
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    for (const char* written : {"data/VideoSettings.scr", "data/AudioSettings.scr", "data/GameSettings.scr",
                                "data/Controller.scr", "bechmark.log", "memleaks.dmp"})
        EXPECT_TRUE(fs::exists(game + "/" + written)) << written;
    EXPECT_FALSE(fs::exists(game + "/TexError.log")) << ReadText(game + "/TexError.log");
    std::set<std::string> beside;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path()))
        beside.insert(entry.path().filename().string());
    beside.erase("crash.log");  // the test's own
    EXPECT_EQ(beside, (std::set<std::string> {"MyGame", "build", "demo", "docs"}));
}

// Every game folder the guide lays out (the networked game's two) holds the disc reader beside the
// program, as a shipped game does: without it each start says that the reader is missing, and no
// drive or disc image plays.
TEST(GuideTest, EveryLayoutPutsTheDiscReaderBesideTheProgram)
{
    std::vector<std::string> layouts;
    for (const SGuideBlock& block : GuideBlocks(GuideText()))
        if (block.m_sMarker.ends_with(" layout"))
            layouts.push_back(block.m_sMarker);
    EXPECT_GE(layouts.size(), 4u);
    const std::string reader = ReadText(BinaryDir() + "/src/app/discreader");
    ASSERT_FALSE(reader.empty());
    for (const std::string& layout : layouts)
    {
        SCOPED_TRACE(layout);
        CTestFolder folder;
        ASSERT_EQ(RunGuideCommands(folder.Path(), layout), "");
        int games = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path()))
        {
            if (entry.is_symlink() || !fs::exists(entry.path() / "Pinwheel"))
                continue;
            ++games;
            const fs::path copy = entry.path() / "discreader";
            EXPECT_EQ(ReadText(copy), reader) << copy;
            EXPECT_NE(fs::status(copy).permissions() & fs::perms::owner_exec, fs::perms::none) << copy;
        }
        EXPECT_GE(games, 1);
    }
}

// Without a display (and without a desktop session's XDG_RUNTIME_DIR, as on a server) the first
// game runs off-screen, its LogLine text on standard output with the console's echo, and the
// system libraries' probe of window systems says nothing on standard error.
TEST(GuideTest, TheFirstGameRunsWithoutADisplayItsLinesOnStandardOutput)
{
    CTestFolder folder;
    ASSERT_EQ(RunGuideCommands(folder.Path(), "first-game layout"), "");
    const std::string game = folder.Path() + "/MyGame";
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"})
        if (const char* value = std::getenv(name))
        {
            saved.emplace_back(name, value);
            unsetenv(name);
        }
    fs::current_path(game);
    const SProgramRun run = RunProgramCollecting(game + "/Pinwheel", {}, {std::string(ConsoleEchoVariable) + "=1"},
                                                 RunTimeLimitMilliseconds);
    fs::current_path(folder.Path());
    for (const auto& [name, value] : saved)
        setenv(name.c_str(), value.c_str(), 1);
    EXPECT_FALSE(run.m_bTimedOut);
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    EXPECT_NE(run.m_sOutput.find("\nMyGame: hello\n"), std::string::npos) << run.m_sOutput;
    EXPECT_EQ(run.m_sErrors.find("XDG_RUNTIME_DIR"), std::string::npos) << run.m_sErrors;
}

// The tools the guide runs from build/tools/ "after a build (cmake --build build, or tools/demo.sh
// once)" are there after either: each is a target of the build tools/demo.sh asks for (the whole
// build makes them all). And the guide's collision-map command, run as it stands from the top
// folder on a mesh in the game's folder, writes the map beside it.
TEST(GuideTest, TheToolsTheGuideRunsAreBuiltByTheDemoCommandToo)
{
    const std::string guide = GuideText();
    std::set<std::string> named;
    static const std::regex Tool("build/tools/(\\w+)");
    for (std::sregex_iterator at(guide.begin(), guide.end(), Tool), end; at != end; ++at)
        named.insert((*at)[1].str());
    EXPECT_GE(named.size(), 3u);

    // "cmake --build build --target ..." with its continuation lines.
    const std::string demo = ReadText(fs::path(SourceDir()) / "tools" / "demo.sh");
    const size_t start = demo.find("cmake --build build --target");
    ASSERT_NE(start, std::string::npos);
    size_t end = start;
    while ((end = demo.find('\n', end)) != std::string::npos && demo[end - 1] == '\\')
        ++end;
    std::istringstream words(demo.substr(start, end - start));
    std::set<std::string> built;
    for (std::string word; words >> word;)
        built.insert(word);
    for (const std::string& tool : named)
    {
        EXPECT_TRUE(built.count(tool)) << tool << " is not among the targets tools/demo.sh builds";
        EXPECT_TRUE(fs::exists(BinaryDir() + "/tools/" + tool)) << tool;
    }

    CTestFolder folder;
    // The game folder of the first scene, beside build/ in the top folder the command runs in.
    const std::string meshes = folder.Path() + "/MyScene/data/Meshes";
    fs::create_directories(meshes);
    fs::copy_file(BinaryDir() + "/demo/data/Meshes/Ground.3da", meshes + "/house.3da");
    ASSERT_EQ(RunGuideCommands(folder.Path(), "collision map"), "");
    EXPECT_GT(fs::file_size(meshes + "/house.3da.colmap"), 0u);
}
} // namespace
