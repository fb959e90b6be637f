// Two runs of the program Pinwheel on this machine, each in a game folder of its own: a dedicated
// server whose level makes, moves and deletes replicated objects and sends a message, and a client
// whose Java watches them arrive, checks each position against the step that came with it, and
// answers with a message. Their game-port traffic goes through a relay of the test, which loses
// datagrams on request; the registration port is direct.
#include "app/GameEntry.h"
#include "platform/NetSocket.h"
#include "platform/Process.h"

#include "AppTestSupport.h"
#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{
// Far beyond a run that ends by itself (each side gives up after a minute).
constexpr int RunTimeLimitMilliseconds = 100'000;

struct SPairRun
{
    SProgramRun m_Server;
    SProgramRun m_Client;
    bool m_bReady = false;
    int32_t m_iForwarded = 0;
    int32_t m_iLost = 0;
};

SPairRun RunServerAndClient(const CShapingProxy::CShape& shape, uint32_t uSeed)
{
    SPairRun run;
    CTestFolder folder;
    const SNetPairFolders pair(folder, "NetServerGame", "NetClientGame", {"NetArena", "NetRunner"});

    CRawPeer report("127.0.0.1");
    CNetAddress server;
    server.Resolve(pair.m_sHost.c_str(), pair.m_iGamePort);
    CShapingProxy relay(server, shape, uSeed, pair.m_sHost.c_str());
    const std::vector<std::string> echo = {std::string(ConsoleEchoVariable) + "=1"};

    // Each run starts in its game folder: the current folder when it is started.
    std::atomic<int> running = 1;
    fs::current_path(pair.m_sServerFolder);
    std::thread serverThread([&] {
        run.m_Server = RunProgramCollecting(pair.m_sServerProgram, pair.ServerArguments(report.Address().GetPort()), echo,
                                            RunTimeLimitMilliseconds);
        --running;
    });
    // The server says it is ready with a free message to us.
    run.m_bReady = report.Receive(60'000).has_value();
    std::thread clientThread;
    if (run.m_bReady)
    {
        ++running;
        fs::current_path(pair.m_sClientFolder);
        clientThread = std::thread([&] {
            run.m_Client = RunProgramCollecting(
                pair.m_sClientProgram,
                {pair.m_sHost, std::to_string(relay.Address().GetPort()), std::to_string(pair.m_iCommPort)}, echo,
                RunTimeLimitMilliseconds);
            --running;
        });
    }
    while (running > 0)
        relay.WaitAndPump(4);
    serverThread.join();
    if (clientThread.joinable())
        clientThread.join();
    fs::current_path(folder.Path());
    run.m_iForwarded = relay.m_iForwarded;
    run.m_iLost = relay.m_iLost;
    return run;
}

// The text after marker up to the end of its line.
std::string RestOfLine(const std::string& text, const std::string& marker)
{
    const size_t at = text.find(marker);
    return at == std::string::npos ? std::string() : text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
}

// What both sides must have said: the client saw the runners that stay (the deleted one may go
// before its first update gets through a lossy link), every position it saw was the one of its
// step, the runner the server deleted went, the server's message arrived, both runners left
// reached the last step, and its answer reached the server.
void ExpectConverged(const SPairRun& run)
{
    ASSERT_TRUE(run.m_bReady) << run.m_Server.m_sOutput << run.m_Server.m_sErrors;
    const std::string& server = run.m_Server.m_sOutput;
    const std::string& client = run.m_Client.m_sOutput;
    EXPECT_EQ(run.m_Server.m_iExitCode, 0) << run.m_Server.m_sErrors;
    EXPECT_EQ(run.m_Client.m_iExitCode, 0) << run.m_Client.m_sErrors;
    EXPECT_FALSE(run.m_Server.m_bTimedOut);
    EXPECT_FALSE(run.m_Client.m_bTimedOut);
    EXPECT_NE(server.find("server: CreateServer 1 IAmServer 1"), std::string::npos) << server;
    EXPECT_NE(client.find("client: ConnectToServer 1 IAmClient 1"), std::string::npos) << client;
    EXPECT_NE(server.find("NetArena: join 0\n"), std::string::npos) << server;
    EXPECT_NE(server.find("NetArena: join 1\n"), std::string::npos) << server;
    for (int index = 0; index < 2; ++index)
        EXPECT_EQ(CountOf(client, "client: sees runner " + std::to_string(index) + " "), 1u) << client;
    EXPECT_LE(CountOf(client, "client: sees runner 2 "), 1u) << client;
    EXPECT_EQ(CountOf(client, "client: mismatch"), 0u) << client;
    const std::string deleted = RestOfLine(server, "server: runner with net id ");
    ASSERT_FALSE(deleted.empty()) << server;
    EXPECT_NE(client.find("client: runner with net id " + deleted), std::string::npos) << client;
    EXPECT_NE(client.find("client: message 1 from 0 50 from the server"), std::string::npos) << client;
    EXPECT_NE(client.find("client: converged at step 120 with 2 runners"), std::string::npos) << client;
    EXPECT_NE(server.find("server: message 9 from 1 120 converged"), std::string::npos) << server;
    EXPECT_NE(server.find("server: client converged"), std::string::npos) << server;
    EXPECT_EQ(server.find("server: timed out"), std::string::npos) << server;
}

TEST(NetTwoProcessTest, ADedicatedServersObjectsReachAClientInAnotherProcess)
{
    const SPairRun run = RunServerAndClient({}, 1);
    ExpectConverged(run);
    EXPECT_EQ(run.m_iLost, 0);
    printf("relayed %d datagrams\n", run.m_iForwarded);
}

TEST(NetTwoProcessTest, TheyConvergeWhenTheLinkLosesATenthOfItsDatagrams)
{
    CShapingProxy::CShape shape;
    shape.m_fLoss = 0.1;
    shape.m_fDuplicate = 0.02;
    const SPairRun run = RunServerAndClient(shape, 25);
    ExpectConverged(run);
    EXPECT_GT(run.m_iLost, 0);
    printf("relayed %d datagrams, lost %d\n", run.m_iForwarded, run.m_iLost);
}

// At three tenths lost a link may die (a packet unconfirmed for 10 s): then the client is told
// its server has gone, and both end by themselves.
TEST(NetTwoProcessTest, AtThreeTenthsLostTheyConvergeOrTheClientSeesTheLinkEnd)
{
    CShapingProxy::CShape shape;
    shape.m_fLoss = 0.3;
    const SPairRun run = RunServerAndClient(shape, 30);
    ASSERT_TRUE(run.m_bReady);
    EXPECT_EQ(run.m_Server.m_iExitCode, 0) << run.m_Server.m_sErrors;
    EXPECT_EQ(run.m_Client.m_iExitCode, 0) << run.m_Client.m_sErrors;
    EXPECT_FALSE(run.m_Server.m_bTimedOut);
    EXPECT_FALSE(run.m_Client.m_bTimedOut);
    const std::string& client = run.m_Client.m_sOutput;
    const bool converged = client.find("client: converged at step 120") != std::string::npos;
    const bool down = client.find("client: server down") != std::string::npos;
    EXPECT_TRUE(converged || down) << client << run.m_Server.m_sOutput;
    EXPECT_EQ(CountOf(client, "client: mismatch"), 0u) << client;
    printf("relayed %d datagrams, lost %d: %s\n", run.m_iForwarded, run.m_iLost,
           converged ? "converged" : "the link ended");
}
}  // namespace
