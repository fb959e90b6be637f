// The game server and client natives as a game calls them, and the replication natives where no
// network is: each answers what its Java contract promises.
#include "ReplicationTestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>

namespace
{
class CNetNativesTest : public CReplicationVmTest
{
protected:
    std::string CallString(CGSObject* object, const char* method, const char* signature, ...)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 8);
        jclass classRef = env->GetObjectClass(object->GetPeer());
        jmethodID id = env->GetMethodID(classRef, method, signature);
        EXPECT_NE(id, nullptr) << method;
        if (!id)
            return {};
        va_list arguments;
        va_start(arguments, signature);
        auto text = static_cast<jstring>(env->CallObjectMethodV(object->GetPeer(), id, arguments));
        va_end(arguments);
        Manager().CheckJavaException();
        return JavaStringToUtf8(env, text);
    }

    CGSObject* Probe()
    {
        m_pProbe = std::make_unique<CGSObject>(FindScriptClass("NetNatives"));
        return m_pProbe.get();
    }

    // A port of the address the game server binds, held by a socket of ours.
    static int32_t TakenPort(CNetSocket& socket)
    {
        char name[CNetHost::HostNameSize] = {};
        CNetSocket::GetLocalHostName(name, sizeof name);
        CNetAddress address;
        address.Resolve(name, 0);
        socket.Bind(address);
        CNetAddress bound;
        socket.GetLocalAddress(bound);
        return bound.GetPort();
    }

    void TearDown() override
    {
        m_Engine->m_NetServer.Release();
        m_Engine->m_NetClient.Release();
        m_pProbe.reset();
        CReplicationVmTest::TearDown();
    }

    std::unique_ptr<CGSObject> m_pProbe;
};

TEST_F(CNetNativesTest, ServerAndClientComeAndGoAsJavaAsks)
{
    CGSObject* probe = Probe();
    // No server yet, then one that stays through ShutdownServer; the bandwidth is the server's
    // while there is no client.
    EXPECT_EQ(CallString(probe, "ServerLife", "(II)Ljava/lang/String;", 0, 0),
              "before 0 bandwidth -1 create 1 after 1 bandwidth 1234 shutdown 1");
    ASSERT_NE(CNetServer::Instance(), nullptr);
    EXPECT_EQ(CNetServer::Instance()->GetValue(), 7);
    const int32_t port = CNetServer::Instance()->GetBoundGamePort();

    // ConnectToServer without CreateClient makes the client; the bandwidth is then the client's
    // though a server exists; a second CreateClient makes a new client (bandwidth 5000 again);
    // DeleteClient leaves the server's.
    EXPECT_EQ(CallString(probe, "ClientLife", "(II)Ljava/lang/String;", port, 1),
              "client 0 connect 1 client 1 bandwidth 77 create 1 bandwidth 5000 disconnected 1 deleted 0 bandwidth "
              "1234");
    EXPECT_EQ(CNetClient::Instance(), nullptr);

    // A server that cannot bind its game port: 0, and then no server at all.
    CNetSocket taken(CNetSocket::TypeUDP);
    const int32_t takenPort = TakenPort(taken);
    EXPECT_EQ(CallString(probe, "FailedServer", "(II)Ljava/lang/String;", takenPort, 0), "create 0 after 0");
    EXPECT_EQ(CNetServer::Instance(), nullptr);
}

// A port outside 1 to 65535 is refused with one warning naming the native and the port; a
// server may ask for port 0, which the system then picks.
TEST_F(CNetNativesTest, ImpossiblePortsAreRefusedWithAWarningNamingTheNativeAndThePort)
{
    CGSObject* probe = Probe();
    EXPECT_EQ(CallString(probe, "ImpossiblePorts", "()Ljava/lang/String;"),
              "server 0 0 server 0 0 client 0 0 client 0 0 connect 0 0");
    EXPECT_EQ(CNetServer::Instance(), nullptr);
    EXPECT_EQ(CNetClient::Instance(), nullptr);
    const std::string log = CrashLog();
    for (const char* line : {
             "WARNING: GameObject.CreateServer: game port -5 and comm port 70000 are outside 0 to 65535; called from "
             "NetNatives.ImpossiblePorts",
             "WARNING: GameObject.CreateServer: comm port 65536 is outside 0 to 65535; called from "
             "NetNatives.ImpossiblePorts",
             "WARNING: GameObject.CreateClient: game port 0 and comm port -1 are outside 1 to 65535; called from "
             "NetNatives.ImpossiblePorts",
             "WARNING: GameObject.CreateClient: comm port 0 is outside 1 to 65535; called from "
             "NetNatives.ImpossiblePorts",
             "WARNING: GameObject.ConnectToServer: game port 100000 is outside 1 to 65535; called from "
             "NetNatives.ImpossiblePorts",
         })
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(CNetNativesTest, ReplicationNativesOutsideANetworkAnswerTheirDefaults)
{
    CGSObject* probe = Probe();
    EXPECT_EQ(CallString(probe, "OutsideReplicationInit", "()Ljava/lang/String;"),
              "-1 -1 -1 message id -1 sender -1");
    EXPECT_NE(CrashLog().find("WARNING: GameObject.NewReplicationSet: replication sets are declared only in "
                              "ReplicationInit"),
              std::string::npos);
    // No game server or client: free messages go nowhere.
    CallJava(probe->GetPeer(), "FreeMessageWithoutNetwork", "()V");
    EXPECT_EQ(CMessager::Instance(), nullptr);
}
}  // namespace
