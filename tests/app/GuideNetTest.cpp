// The guide's networked game (docs/writing-a-game.md, docs/net-game/), laid out by the guide's own
// commands: a dedicated server, a run of the program, moves its runner out of the grid of a level
// that has no view; a client, run in this process as the guide starts it, draws the copy it gets,
// hears its OnFrame and tells the server of a shot and a chat line; the player's Escape ends the
// client, and the server ends after it.
#include "app/EngineRegistrars.h"
#include "app/Game.h"
#include "app/GameEntry.h"
#include "core/Console.h"
#include "platform/KeyCodes.h"
#include "platform/NetSocket.h"
#include "platform/Process.h"

#include "AppTestSupport.h"
#include "GuideSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{
// Far beyond a run that ends by itself.
constexpr int RunTimeLimitMilliseconds = 100'000;

std::thread g_Player;

// The positions the client's runner has said ("MyRunner: at x 116"), in order.
std::vector<std::string> SaidPositions(const std::string& console)
{
    std::vector<std::string> positions;
    static const std::regex Said("MyRunner: at x (-?\\d+)\n");
    for (std::sregex_iterator at(console.begin(), console.end(), Said), end; at != end; ++at)
        positions.push_back((*at)[1].str());
    return positions;
}

// The player, once the client is up: when the runner has been seen in two places, a screenshot
// and Escape. The console is where the client says it; a client that never sees the runner ends
// after a minute all the same.
void PlayAtStart(const char* step)
{
    if (std::string(step) != "Game.OnInitialize")
        return;
    g_Player = std::thread([] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until)
        {
            const std::vector<std::string> positions = SaidPositions(ConsoleText());
            if (std::set<std::string>(positions.begin(), positions.end()).size() >= 2)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        PressKeys({KeySysRq, KeyEscape});
    });
}

// A game port on this machine that is free, with its registration port, the next, free too.
int32_t FreePortPair()
{
    const std::string host = LocalHostAddress();
    for (int tries = 0; tries < 20; ++tries)
    {
        const int32_t port = FreePort(CNetSocket::TypeUDP, host);
        CNetSocket next(CNetSocket::TypeTCP);
        CNetAddress address;
        if (port > 0 && port < 65535 && address.Resolve(host.c_str(), port + 1) && next.Bind(address) >= 0)
            return port;
    }
    return 0;
}

TEST(GuideNetTest, TheServersRunnerMovesOutOfTheGridAndTheClientShowsItsCopy)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    ASSERT_EQ(RunGuideCommands(folder.Path(), "net-game layout"), "");
    const int32_t port = FreePortPair();
    ASSERT_NE(port, 0);

    // The server in its own folder, as the guide starts it, with the console on standard output.
    SProgramRun server;
    std::thread serverThread([&] {
        server = RunProgramCollecting(
            "/bin/sh", {"-c", "cd '" + folder.Path() + "/MyNetServer' && exec ./Pinwheel -server -port " + std::to_string(port)},
            {std::string(ConsoleEchoVariable) + "=1"}, RunTimeLimitMilliseconds);
    });

    CPrivateDisplay display;
    ASSERT_TRUE(display.IsReady()) << "no Xvfb of the test's own";
    const std::string client = folder.Path() + "/MyNet";
    fs::current_path(client);
    CConsole::Instance().Clear();
    CGame::SetStartupObserver(PlayAtStart);
    InstallEngineRegistrars();
    const int exitCode = RunGame((client + "/Pinwheel").c_str(), ("-port " + std::to_string(port)).c_str(), 1);
    CGame::SetStartupObserver(nullptr);
    if (g_Player.joinable())
        g_Player.join();
    serverThread.join();
    fs::current_path(folder.Path());

    // The client joined, got the runner, heard its OnFrame and saw it move.
    EXPECT_EQ(exitCode, 0);
    const std::string console = ConsoleText();
    EXPECT_NE(console.find("MyNetGame: joining this machine's server: 1\n"), std::string::npos) << console;
    EXPECT_NE(console.find("MyRunner: from the server, net id "), std::string::npos) << console;
    const std::vector<std::string> positions = SaidPositions(console);
    EXPECT_GE(std::set<std::string>(positions.begin(), positions.end()).size(), 2u) << console;
    const std::string log = ReadText(client + "/crash.log");
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

    // It drew the runner: the walker's stripes in front of the camera.
    SPicture picture;
    ASSERT_TRUE(picture.Read(client + "/ScreenShot000.tga"));
    int leftmost = 0, rightmost = 0;
    EXPECT_GT(picture.CountWalkerPixels(0, leftmost, rightmost), 500);

    // The server served, saw its player come and go, and ended by itself.
    EXPECT_FALSE(server.m_bTimedOut);
    EXPECT_EQ(server.m_iExitCode, 0) << server.m_sErrors;
    const std::string& said = server.m_sOutput;
    EXPECT_NE(said.find("MyNetGame: serving on ports " + std::to_string(port) + " and " + std::to_string(port + 1) +
                        ": 1\n"),
              std::string::npos)
        << said;
    for (const char* line : {"MyArena: player 0 joined\n", "MyArena: player 1 joined\n", "MyArena: player 1 left\n"})
        EXPECT_NE(said.find(line), std::string::npos) << said;
    // The client's shot, a message of its copy, reached the server's runner with its sender, and
    // its chat line, a free message to every peer, the server's level.
    EXPECT_TRUE(std::regex_search(said, std::regex("\nMyRunner: player 1 shot at x -?\\d+\n"))) << said;
    EXPECT_TRUE(std::regex_search(said, std::regex("\nMyArena: [0-9a-f.:]+ says: I shot at the runner\n"))) << said;
    EXPECT_EQ(ReadText(folder.Path() + "/MyNetServer/crash.log").find("WARNING"), std::string::npos);
}
} // namespace
