// Levels deleted while linked, two runs of the program Pinwheel on this machine: a dedicated
// server whose level holds a replicated token, and a dedicated client whose every level waits for
// its copy of the token. The client makes the next level, activates it and deletes the one before
// (the way a game changes its map), or does so from the old level's OnServerDown once the server
// has shut its links down; each new level must join again and get the token, the old ones and
// their objects must go, and both runs must end by themselves. A server deletes a level of its
// own that its client is not in, and a server moves its client to its second-half level with a
// free message to every peer.
#include "app/GameEntry.h"
#include "platform/NetSocket.h"
#include "platform/Process.h"

#include "AppTestSupport.h"
#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{
// Far beyond a run that ends by itself (each side gives up after a minute).
constexpr int SwapRunLimitMilliseconds = 100'000;

struct SSwapRun
{
    SProgramRun m_Server;
    SProgramRun m_Client;
    bool m_bReady = false;
};

// mode: "swap" or "restart"; joins: how many joins the server serves before it ends.
SSwapRun RunSwapPair(const char* mode, int joins)
{
    SSwapRun run;
    CTestFolder folder;
    const SNetPairFolders pair(folder, "SwapServerGame", "SwapClientGame",
                               {"SwapHall", "SwapToken", "SwapServerGame", "SwapClientGame"});
    CRawPeer report("127.0.0.1");
    const std::vector<std::string> echo = {std::string(ConsoleEchoVariable) + "=1"};
    std::vector<std::string> serverArguments = pair.ServerArguments(report.Address().GetPort());
    serverArguments.push_back(std::to_string(joins));
    serverArguments.push_back(mode);

    // Each run starts in its game folder: the current folder when it is started.
    fs::current_path(pair.m_sServerFolder);
    std::thread serverThread([&] {
        run.m_Server = RunProgramCollecting(pair.m_sServerProgram, serverArguments, echo, SwapRunLimitMilliseconds);
    });
    // The server says it is ready with a free message to us.
    run.m_bReady = report.Receive(60'000).has_value();
    if (run.m_bReady)
    {
        fs::current_path(pair.m_sClientFolder);
        run.m_Client = RunProgramCollecting(
            pair.m_sClientProgram,
            {pair.m_sHost, std::to_string(pair.m_iGamePort), std::to_string(pair.m_iCommPort), mode}, echo,
            SwapRunLimitMilliseconds);
    }
    serverThread.join();
    fs::current_path(folder.Path());
    return run;
}

void ExpectBothEndedByThemselves(const SSwapRun& run)
{
    ASSERT_TRUE(run.m_bReady) << run.m_Server.m_sOutput << run.m_Server.m_sErrors;
    EXPECT_EQ(run.m_Client.m_iExitCode, 0) << run.m_Client.m_sOutput << run.m_Client.m_sErrors;
    EXPECT_EQ(run.m_Server.m_iExitCode, 0) << run.m_Server.m_sOutput << run.m_Server.m_sErrors;
    EXPECT_FALSE(run.m_Client.m_bTimedOut);
    EXPECT_FALSE(run.m_Server.m_bTimedOut);
    EXPECT_EQ(run.m_Client.m_sOutput.find("timed out"), std::string::npos) << run.m_Client.m_sOutput;
    EXPECT_EQ(run.m_Server.m_sOutput.find("timed out"), std::string::npos) << run.m_Server.m_sOutput;
}

// Made, activated, old one deleted: from the game's OnFrame, from the old level's own OnFrame,
// and a frame after the old level was deactivated. The client stays joined through every change:
// no level hears that its server went down, each new level joins again at once (the server sees
// the old link leave and the new one join) and gets the token, and at the end only the last
// level and its token are left.
TEST(NetLevelChangeTest, AClientChangesLevelsWhileJoined)
{
    const SSwapRun run = RunSwapPair("swap", 4);
    ExpectBothEndedByThemselves(run);
    const std::string& client = run.m_Client.m_sOutput;
    const std::string& server = run.m_Server.m_sOutput;
    for (int hall = 1; hall <= 4; ++hall)
    {
        const std::string number = std::to_string(hall);
        EXPECT_EQ(CountOf(client, "client: hall " + number + " made, IAmClient 1\n"), 1u) << client;
        EXPECT_EQ(CountOf(client, "client: hall " + number + " has the token\n"), 1u) << client;
        EXPECT_EQ(CountOf(server, "server: join " + number + "\n"), 1u) << server;
        EXPECT_EQ(CountOf(server, "server: client " + number + " has the token\n"), 1u) << server;
        EXPECT_EQ(CountOf(server, "server: left " + number + "\n"), 1u) << server;
    }
    EXPECT_EQ(client.find("server down"), std::string::npos) << client;
    EXPECT_NE(client.find("client: done with 1 token(s) and 1 hall(s)\n"), std::string::npos) << client;
    // A level made while joined leaves the old link with a GOODBYE: the server lets it go at
    // once, not when it has heard nothing of it for 10 s.
    EXPECT_EQ(CountOf(server, "it said GOODBYE"), 4u) << server;
}

// The server shuts its links down twice; the old level's OnServerDown joins again and changes
// levels, first with the client it has, then with a new one made in the handler.
TEST(NetLevelChangeTest, AClientWhoseServerWentDownJoinsAgainAndChangesLevelsInOnServerDown)
{
    const SSwapRun run = RunSwapPair("restart", 3);
    ExpectBothEndedByThemselves(run);
    const std::string& client = run.m_Client.m_sOutput;
    const std::string& server = run.m_Server.m_sOutput;
    for (int hall = 1; hall <= 3; ++hall)
    {
        const std::string number = std::to_string(hall);
        EXPECT_EQ(CountOf(client, "client: hall " + number + " has the token\n"), 1u) << client;
        EXPECT_EQ(CountOf(server, "server: join " + number + "\n"), 1u) << server;
        EXPECT_EQ(CountOf(server, "server: left " + number + "\n"), 1u) << server;
    }
    EXPECT_EQ(CountOf(server, "server: links shut down\n"), 2u) << server;
    EXPECT_EQ(CountOf(client, "client: server down in hall 1\n"), 1u) << client;
    EXPECT_EQ(CountOf(client, "client: server down in hall 2\n"), 1u) << client;
    EXPECT_EQ(CountOf(client, "server down in hall 3"), 0u) << client;
    EXPECT_EQ(CountOf(client, "client: CreateClient 1\n"), 1u) << client;
    EXPECT_EQ(CountOf(client, "client: ConnectToServer 1\n"), 3u) << client;
    EXPECT_NE(client.find("client: done with 1 token(s) and 1 hall(s)\n"), std::string::npos) << client;
}

// A server moves its client to its second-half level: the client is in the first when the server
// makes the second (which takes the links from then on) and tells it, with a free message of kind 2
// sent from the first level, to follow. The send walked the newest level's links, which had none:
// it reached nobody, said nothing, and the client never moved. Now the client hears it in its
// first level and follows, its new level joins the server's second half and gets its token, and
// the server's kind-2 messages sent every frame before anyone joined are said once to have reached
// nobody.
TEST(NetLevelChangeTest, AServerMovesItsLinkedClientToItsSecondHalfWithAKindTwoFreeMessage)
{
    const SSwapRun run = RunSwapPair("half", 2);
    ExpectBothEndedByThemselves(run);
    const std::string& client = run.m_Client.m_sOutput;
    const std::string& server = run.m_Server.m_sOutput;
    // Each said once, in this order on its side.
    const struct
    {
        const std::string& m_sOutput;
        const char* m_sLine;
    } said[] = {
        {server, "[CMessager::SendToPeers]: the free message 3 to every peer reached nobody: no CLIENT is linked to "
                 "the SERVER"},
        {server, "server: hall 1 took join 1\n"},
        {server, "server: client 1 has the token\n"},
        {server, "server: second half made, its clients told\n"},
        {client, "client: hall 1 heard 2 \"second half\" from 127.0.0.1:"},
        {client, "client: hall 2 made, IAmClient 1\n"},
        {server, "server: hall 2 took join 2\n"},
        {client, "client: hall 2 has the token\n"},
        {server, "server: client 2 has the token\n"},
        {server, "server: left 2\n"},
        {client, "client: done with 1 token(s) and 1 hall(s)\n"},
    };
    size_t clientAt = 0, serverAt = 0;
    for (const auto& line : said)
    {
        EXPECT_EQ(CountOf(line.m_sOutput, line.m_sLine), 1u) << line.m_sLine << "\n" << line.m_sOutput;
        size_t& at = &line.m_sOutput == &server ? serverAt : clientAt;
        const size_t found = line.m_sOutput.find(line.m_sLine);
        EXPECT_TRUE(found != std::string::npos && found >= at) << line.m_sLine << "\n" << line.m_sOutput;
        at = found == std::string::npos ? at : found;
    }
    // The old link left when the client followed; nothing said that its server went down, and
    // nothing more reached nobody.
    EXPECT_EQ(CountOf(server, "server: left 1\n"), 1u) << server;
    EXPECT_EQ(client.find("server down"), std::string::npos) << client;
    EXPECT_EQ(CountOf(server, "reached nobody"), 1u) << server;
}

// A server whose client joined the second of its two levels deletes the first: the server stays
// with the level its client is in, which goes on serving it (the client sees the token change and
// never hears that its server went down).
TEST(NetLevelChangeTest, AServerDeletesALevelItsClientIsNotInAndGoesOnServing)
{
    const SSwapRun run = RunSwapPair("older", 1);
    ExpectBothEndedByThemselves(run);
    const std::string& client = run.m_Client.m_sOutput;
    const std::string& server = run.m_Server.m_sOutput;
    EXPECT_NE(server.find("server: the older hall deleted, IAmServer 1\n"), std::string::npos) << server;
    EXPECT_EQ(CountOf(server, "server: join 1\n"), 1u) << server;
    EXPECT_EQ(CountOf(server, "server: left 1\n"), 1u) << server;
    EXPECT_NE(client.find("client: hall 1 sees the token change\n"), std::string::npos) << client;
    EXPECT_EQ(client.find("server down"), std::string::npos) << client;
}
}  // namespace
