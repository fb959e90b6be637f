// GameObject.CreateServer and its kin: the game server and client of the engine record.
#include "net/NetGameNatives.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "net/Net.h"
#include "script/ScriptNatives.h"

namespace
{
// Both records outlive a single call. The natives that make a server or client clear them first,
// because a failure left from earlier would be taken for one of the new object's.
void ClearErrorStates()
{
    CSocketErrorState::Clear();
    CNetErrorState::Clear();
}

bool ErrorStateSet()
{
    return CSocketErrorState::IsSet() || CNetErrorState::IsSet();
}

// A server may take port 0 (the system picks one); a client's are the ports of the server it
// reaches, where 0 means nothing.
constexpr int32_t ServerLowestPort = 0;
constexpr int32_t ClientLowestPort = 1;
constexpr int32_t HighestPort = 65535;

// Whether both ports can be a socket's; otherwise one warning naming the native (the running
// one) and each port refused. A port out of range would be cut to 16 bits and bind another.
bool PortsArgument(int32_t gamePort, int32_t commPort, int32_t lowest)
{
    const bool gameBad = gamePort < lowest || gamePort > HighestPort;
    const bool commBad = commPort < lowest || commPort > HighestPort;
    // One warning covers both ports when both are bad; otherwise the conditionals pick the bad
    // one. For a client, game port 0 with comm port 4000 sets only gameBad and reports game port 0
    // as outside 1 to 65535.
    if (gameBad && commBad)
        RefuseNativeCall("game port %d and comm port %d are outside %d to %d", gamePort, commPort, lowest, HighestPort);
    else if (gameBad || commBad)
        RefuseNativeCall("%s port %d is outside %d to %d", gameBad ? "game" : "comm", gameBad ? gamePort : commPort,
                         lowest, HighestPort);
    return !gameBad && !commBad;
}

// Makes the game client of the engine record; false (and none) when making it set an error.
bool MakeClient(int32_t gamePort, int32_t commPort, const char* failureLine)
{
    // Needs g_pEngine set and the error states cleared, which both callers see to. The constructor
    // already points the client at this machine and starts its worker.
    g_pEngine->m_NetClient.Adopt(new CNetClient(gamePort, commPort));
    // A constructor returns no status, so the error states are the only sign that making the
    // client failed.
    if (!ErrorStateSet())
        return true;
    CrashLogPrintf("%s", failureLine);
    g_pEngine->m_NetClient.Release();
    return false;
}
}  // namespace

// Replaces whatever server there was: the old one goes first, then the ports are checked, then the
// new one is made and kept only if no error was set.
int32_t CNetGameNatives::JAVA_CreateServer(JNIEnv* env, jobject, jstring name, int32_t gamePort, int32_t commPort,
                                          int32_t value)
{
    if (!g_pEngine)
        return 0;
    ClearErrorStates();
    const std::string text = JavaStringToUtf8(env, name);
    g_pEngine->m_NetServer.Release();
    // Refused after the old server went, as any failed (re)making leaves no server.
    if (!PortsArgument(gamePort, commPort, ServerLowestPort))
        return 0;
    g_pEngine->m_NetServer.Adopt(new CNetServer(gamePort, commPort, text.c_str(), value));
    if (!ErrorStateSet())
        return 1;
    g_pEngine->m_NetServer.Release();
    return 0;
}

// Ends the links, not the server object, so IAmServer still answers 1 afterwards. Without a server
// it does nothing.
void CNetGameNatives::JAVA_ShutdownServer(JNIEnv*, jobject)
{
    if (CNetServer* server = CNetServer::Instance())
        server->HandleDelClients();
}

int32_t CNetGameNatives::JAVA_CreateClient(JNIEnv*, jobject, int32_t gamePort, int32_t commPort)
{
    if (!g_pEngine)
        return 0;
    ClearErrorStates();
    // Goes before the port check, so a refused port leaves no client at all. ConnectToServer
    // differs: there a refusal keeps the existing client.
    g_pEngine->m_NetClient.Release();
    if (!PortsArgument(gamePort, commPort, ClientLowestPort))
        return 0;
    return MakeClient(gamePort, commPort, "[JAVA_CreateClient]: client crash\n") ? 1 : 0;
}

// The client's destructor takes in its dropped link itself and leaves the game to be told in the
// level's next frame, so no OnServerDown runs inside this call.
void CNetGameNatives::JAVA_DeleteClient(JNIEnv*, jobject)
{
    if (g_pEngine)
        g_pEngine->m_NetClient.Release();
}

// Tells whether the client object exists, not whether it is connected: a client that has only been
// made, or whose link was dropped, still gives 1.
int32_t CNetGameNatives::JAVA_IAmClient(JNIEnv*, jobject)
{
    return CNetClient::Instance() ? 1 : 0;
}

int32_t CNetGameNatives::JAVA_IAmServer(JNIEnv*, jobject)
{
    return CNetServer::Instance() ? 1 : 0;
}

// Opens no connection, it only names the server. CNetClient::ConnectToServer does the joining and
// waiting later, and until then a link the client already has stays up.
int32_t CNetGameNatives::JAVA_ConnectToServer(JNIEnv* env, jobject, jstring host, int32_t gamePort, int32_t commPort)
{
    if (!g_pEngine)
        return 0;
    ClearErrorStates();
    // Refused before anything changes: a client that exists keeps the server it had.
    if (!PortsArgument(gamePort, commPort, ClientLowestPort))
        return 0;
    // An existing client is reused; MakeClient runs only when there is none. Past this line
    // Instance() cannot be null, which the unchecked call below relies on.
    if (!CNetClient::Instance() && !MakeClient(gamePort, commPort, "[JAVA_ConnectToServer]: client crash\n"))
        return 0;
    const std::string text = JavaStringToUtf8(env, host);
    // Replaces the local host name that the constructor set as the default, or the server named by
    // an earlier call.
    CNetClient::Instance()->SetServer(text.c_str(), gamePort, commPort);
    return 1;
}

void CNetGameNatives::JAVA_DisconnectFromServer(JNIEnv*, jobject)
{
    // The client must not be touched after HandleDelServer: it tells the game at once, and the
    // Java run there may delete or replace the client.
    if (CNetClient* client = CNetClient::Instance())
        client->HandleDelServer();
}

// The client comes first: when both exist only its value changes, and the server keeps its own.
// With neither, the value is dropped.
void CNetGameNatives::JAVA_SetNetworkBandwidth(JNIEnv*, jobject, int32_t bandwidth)
{
    if (CNetClient* client = CNetClient::Instance())
        client->SetNetworkBandwidth(bandwidth);
    else if (CNetServer* server = CNetServer::Instance())
        server->SetNetworkBandwidth(bandwidth);
}

// Asks in the same order as the setter, so it reads back from the object the setter wrote to, as
// long as the same ones exist.
int32_t CNetGameNatives::JAVA_GetNetworkBandwidth(JNIEnv*, jobject)
{
    if (CNetClient* client = CNetClient::Instance())
        return client->GetNetworkBandwidth();
    if (CNetServer* server = CNetServer::Instance())
        return server->GetNetworkBandwidth();
    return -1;
}

void CNetGameNatives::RegisterNatives()
{
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_CreateServer>("CreateServer", "(Ljava/lang/String;III)I",
                                   "(Re)makes the game server on a game port and a comm port (0 to 65535; 0: any "
                                   "free port; the name is not used, the last value only kept); 1 when it runs, 0 "
                                   "when it could not be made")
            .Nullable(1),
        Native<&JAVA_ShutdownServer>("ShutdownServer", "()V",
                                     "Says goodbye to every client and drops their links; the server stays"),
        Native<&JAVA_CreateClient>("CreateClient", "(II)I",
                                   "(Re)makes the game client for a server's game port and comm port (1 to 65535); 1 "
                                   "or 0"),
        Native<&JAVA_DeleteClient>("DeleteClient", "()V", "Deletes the game client"),
        Native<&JAVA_IAmClient>("IAmClient", "()I", "1 when a game client exists"),
        Native<&JAVA_IAmServer>("IAmServer", "()I", "1 when a game server exists"),
        Native<&JAVA_ConnectToServer>("ConnectToServer", "(Ljava/lang/String;II)I",
                                      "Makes the game client when there is none and names its server (ports 1 to "
                                      "65535); the next level made connects. 1, or 0 when the client could not be "
                                      "made or a port is refused"),
        Native<&JAVA_DisconnectFromServer>("DisconnectFromServer", "()V",
                                           "Drops the client's link to its server; the client stays"),
        Native<&JAVA_SetNetworkBandwidth>("SetNetworkBandwidth", "(I)V",
                                          "Stores a bandwidth value in the client, or else the server"),
        Native<&JAVA_GetNetworkBandwidth>("GetNetworkBandwidth", "()I",
                                          "The client's bandwidth value, else the server's, else -1")
            .RefusedWith(-1),
    };
    RegisterNativeTable("GameObject", NativeObjectUnused, Natives);
}
