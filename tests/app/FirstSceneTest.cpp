// The guide's first 3D scene (docs/writing-a-game.md): the files it shows are the ones kept in
// docs/first-scene/, and laid out as it says they run and draw what it promises.
#include "app/EngineRegistrars.h"
#include "app/Game.h"
#include "app/GameEntry.h"
#include "core/Console.h"
#include "platform/InputDevices.h"
#include "platform/KeyCodes.h"
#include "platform/Process.h"

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace
{
std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Guide()
{
    return ReadText(fs::path(SourceDir()) / "docs" / "writing-a-game.md");
}

// The indented block that follows the guide's line "<!-- marker -->", without its indent; ""
// when there is no such marker.
std::string GuideBlock(const std::string& guide, const std::string& marker)
{
    size_t at = guide.find("<!-- " + marker + " -->\n");
    if (at == std::string::npos)
        return "";
    std::istringstream lines(guide.substr(guide.find('\n', at) + 1));
    std::string block;
    std::string blanks;
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.empty())
        {
            blanks += "\n";
            continue;
        }
        if (line.rfind("    ", 0) != 0)
            break;
        block += blanks + line.substr(4) + "\n";
        blanks.clear();
    }
    return block;
}

// The guide's game folder, laid out by running the guide's own commands in folder, where build/,
// demo/ and docs/ lead to this build and these sources; "" or what went wrong.
std::string LayOutFirstScene(const CTestFolder& folder)
{
    fs::create_directory_symlink(BinaryDir(), folder.Path() + "/build");
    fs::create_directory_symlink(SourceDir() + "/demo", folder.Path() + "/demo");
    fs::create_directory_symlink(SourceDir() + "/docs", folder.Path() + "/docs");
    const std::string commands = GuideBlock(Guide(), "first-scene layout");
    if (commands.empty())
        return "the guide has no layout";
    // The JDK the build uses, first on the search path, as a game programmer's would be.
    const std::string path = std::string(PINWHEEL_JDK_HOME) + "/bin:" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    const SProgramRun run =
        RunProgramCollecting("/bin/sh", {"-e", "-c", "cd '" + folder.Path() + "'\n" + commands}, {"PATH=" + path}, 120000);
    if (run.m_iExitCode != 0)
        return "the layout failed (" + std::to_string(run.m_iExitCode) + "): " + run.m_sOutput + run.m_sErrors;
    return "";
}

// A screenshot: 24-bit uncompressed TGA, bottom-up rows of B, G, R.
struct SPicture
{
    int m_iWidth = 0;
    int m_iHeight = 0;
    std::string m_sBytes;

    bool Read(const fs::path& path)
    {
        m_sBytes = ReadText(path);
        if (m_sBytes.size() < 18 || m_sBytes[2] != 2 || m_sBytes[16] != 24)
            return false;
        m_iWidth = uint8_t(m_sBytes[12]) | uint8_t(m_sBytes[13]) << 8;
        m_iHeight = uint8_t(m_sBytes[14]) | uint8_t(m_sBytes[15]) << 8;
        return m_sBytes.size() >= 18 + size_t(m_iWidth) * size_t(m_iHeight) * 3;
    }
    // R, G, B at x, y from the top left.
    std::array<int, 3> At(int x, int y) const
    {
        const size_t i = 18 + (size_t(m_iHeight - 1 - y) * size_t(m_iWidth) + size_t(x)) * 3;
        return {uint8_t(m_sBytes[i + 2]), uint8_t(m_sBytes[i + 1]), uint8_t(m_sBytes[i])};
    }
};

bool Near(const std::array<int, 3>& colour, const std::array<int, 3>& expected, int tolerance)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(colour[c] - expected[c]) > tolerance)
            return false;
    return true;
}

// A virtual display of the test's own for the run: on the display the test command shares, a
// window another test opens takes the keyboard's focus, and the keys never arrive. DISPLAY
// names it while the object lives.
class CPrivateDisplay
{
public:
    CPrivateDisplay()
    {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        const std::string fd = std::to_string(ends[1]);
        std::vector<std::string> words = {"Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_iServer, "Xvfb", &actions, nullptr, argv.data(), environ) != 0)
            m_iServer = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        // The server writes its display number once it takes connections.
        std::string number;
        char c;
        while (m_iServer > 0 && read(ends[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ends[0]);
        if (number.empty())
            return;
        if (const char* previous = std::getenv("DISPLAY"))
            m_sPrevious = previous;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        m_bReady = true;
    }
    ~CPrivateDisplay()
    {
        if (m_bReady)
            setenv("DISPLAY", m_sPrevious.c_str(), 1);
        if (m_iServer > 0)
        {
            kill(m_iServer, SIGTERM);
            waitpid(m_iServer, nullptr, 0);
        }
    }
    bool IsReady() const { return m_bReady; }

private:
    pid_t m_iServer = -1;
    std::string m_sPrevious;
    bool m_bReady = false;
};

// The keys a player presses in the first frame: the walker one step right, a screenshot, the end.
void PressKeysAtStart(const char* step)
{
    if (std::string(step) != "Game.OnInitialize")
        return;
    for (int key : {KeyRight, KeySysRq, KeyEscape})
    {
        InjectKeyEvent(ScanCodeFromKeyCode(key), true);
        InjectKeyEvent(ScanCodeFromKeyCode(key), false);
    }
}

TEST(FirstSceneTest, TheGuideShowsTheFilesOfDocsFirstScene)
{
    const std::string guide = Guide();
    size_t shown = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(SourceDir()) / "docs" / "first-scene"))
    {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        std::string kept = ReadText(entry.path());
        // The guide's text has plain line ends; game.ini keeps its CR LF.
        kept.erase(std::remove(kept.begin(), kept.end(), '\r'), kept.end());
        EXPECT_EQ(GuideBlock(guide, "docs/first-scene/" + name), kept);
        ++shown;
    }
    EXPECT_EQ(shown, 4u);
    size_t markers = 0;
    for (size_t at = guide.find("<!-- docs/first-scene/"); at != std::string::npos;
         at = guide.find("<!-- docs/first-scene/", at + 1))
        ++markers;
    EXPECT_EQ(markers, shown) << "every file the guide shows is kept";
    EXPECT_EQ(ReadText(fs::path(SourceDir()) / "docs" / "first-scene" / "game.ini"),
              "!JavaGameClassName(s)\r\nJavaGameClassName(\"MyScene\")\r\n");
}

TEST(FirstSceneTest, TheFirstSceneRunsAsLaidOutAndTheKeyMovesTheWalker)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    ASSERT_EQ(LayOutFirstScene(folder), "");
    CPrivateDisplay display;
    ASSERT_TRUE(display.IsReady()) << "no Xvfb of the test's own";
    // Started in the game folder, as the guide says.
    const std::string game = folder.Path() + "/MyScene";
    fs::current_path(game);
    CConsole::Instance().Clear();
    CGame::SetStartupObserver(PressKeysAtStart);
    InstallEngineRegistrars();
    const int exitCode = RunGame((game + "/Pinwheel").c_str(), "", 1);
    CGame::SetStartupObserver(nullptr);
    EXPECT_EQ(exitCode, 0);

    const std::string console = ConsoleText();
    EXPECT_NE(console.find("MyLevel: ready; the arrow keys move the walker, Escape ends the run\n"), std::string::npos)
        << console;
    EXPECT_NE(console.find("MyWalker: at x 150.0\n"), std::string::npos) << console;
    // Nothing went wrong on the way: no warning, no error, no texture missing.
    const std::string log = ReadText(game + "/crash.log");
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(game + "/TexError.log")) << ReadText(game + "/TexError.log");

    SPicture picture;
    ASSERT_TRUE(picture.Read(game + "/ScreenShot000.tga"));
    const int width = picture.m_iWidth;
    const int height = picture.m_iHeight;
    ASSERT_EQ(width, 640);  // the default video mode
    ASSERT_EQ(height, 480);
    // The background is the fog's colour (0.55, 0.65, 0.8).
    const std::array<int, 3> fog = {140, 166, 204};
    EXPECT_TRUE(Near(picture.At(width / 2, 5), fog, 3));
    // The ground: grass at the bottom, fading into the fog towards its far edge.
    const std::array<int, 3> nearGround = picture.At(width / 2, height - 10);
    const std::array<int, 3> farGround = picture.At(width / 2, 175);
    EXPECT_GT(nearGround[1], nearGround[0] + 50);
    EXPECT_GT(nearGround[1], nearGround[2] + 50);
    auto distance = [](const std::array<int, 3>& a, const std::array<int, 3>& b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    };
    EXPECT_LT(distance(farGround, fog) * 2, distance(nearGround, fog));
    // The sprite in the top left-hand corner: the button picture, teal above orange.
    const std::array<int, 3> buttonTop = picture.At(80, 24);
    const std::array<int, 3> buttonBottom = picture.At(80, 40);
    EXPECT_GT(distance(buttonTop, fog), 100);
    EXPECT_GT(buttonBottom[0], 150);
    EXPECT_LT(buttonBottom[2], 80);
    EXPECT_TRUE(Near(picture.At(200, 32), fog, 3));

    // The walker, in its orange and purple stripes: one step right of the middle, where it
    // started, and paled by the fog (its texture's orange has blue 30).
    int walkerPixels = 0;
    int left = width;
    int right = 0;
    int leastBlueOfOrange = 255;
    for (int y = 60; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const std::array<int, 3> c = picture.At(x, y);
            const bool orange = c[0] > 180 && c[0] - c[2] > 100;
            const bool purple = c[2] - c[1] > 70 && c[0] - c[1] > 40;
            if (!orange && !purple)
                continue;
            ++walkerPixels;
            left = std::min(left, x);
            right = std::max(right, x);
            if (orange)
                leastBlueOfOrange = std::min(leastBlueOfOrange, c[2]);
        }
    EXPECT_GT(walkerPixels, 1000);
    EXPECT_GT(left, width / 2 + 40) << "the walker has left the middle";
    EXPECT_LT(right, width * 3 / 4);
    EXPECT_GT(leastBlueOfOrange, 45) << "the fog pales the walker";
}
} // namespace
