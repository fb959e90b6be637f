#pragma once

#include "NetTestSupport.h"
#include "ScriptTestSupport.h"
#include "WorldTestSupport.h"

#include "net/Net.h"
#include "world/World.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One end of a test link: a link host with a UDP socket of its own on loopback, whose packets go
// to its twin's socket. Its id is the client id on a server's link, 0 on a client's.
class CTestLink : public CNetHost
{
public:
    CTestLink(int32_t iRole, int32_t iLinkId, CNetClock& clock);
    ~CTestLink() override { ClearUDPSocket(); }

    void PointAt(const CTestLink& twin) { SetGameAddress(twin.m_Own); }

    CNetSocket m_Socket;
    CNetAddress m_Own;
};

// Sends what from has queued and hands every datagram that reaches to's socket to to (the twin's
// confirmations included). Returns the replication messages carried; a filter that returns false
// loses the datagram of that message on the way.
std::vector<CBytes> Carry(CTestLink& from, CTestLink& to,
                          const std::function<bool(const CBytes& message)>& keep = nullptr);

// A replication message: the send time, then the records.
CBytes ReplicationMessage(float fTime, const std::vector<CBytes>& records);
// Records, byte by byte.
CBytes Record(std::initializer_list<int> bytes);
CBytes Int32(int32_t value);
CBytes Float32(float value);
CBytes Join(const std::vector<CBytes>& parts);
// The kinds of the records of a message up to its first field-update record (whose length only
// its class knows), which is listed as 7 and ends the list.
std::vector<int> RecordKinds(const CBytes& message);
bool Contains(const CBytes& bytes, const CBytes& part);

// A started Java host with every registrar run, the native field table and the net fixture
// classes, a server level with its replication manager and clients that join it over test links.
// Each test is its own process.
class CReplicationVmTest : public CScriptVmTest
{
protected:
    struct CClientSide
    {
        CLevel* m_pLevel = nullptr;
        std::unique_ptr<CReplicationManager> m_pManager;
        std::unique_ptr<CTestLink> m_pServerLink;  // the server's link to this client
        std::unique_ptr<CTestLink> m_pLink;        // this client's link to the server
        std::vector<CBytes> m_aReceived;           // replication messages of the last frame
        int32_t m_iClientId = 0;
    };

    void SetUp() override;
    void TearDown() override;

    // A new initialised level of the class NetLevel with that name (its side).
    CLevel* NewLevel(const char* name);
    // A client manager for the level, the server's class numbers kept.
    std::unique_ptr<CReplicationManager> NewClientManager(CLevel& level);
    // A client level and manager that joins the server as client id (1, 2, ...); its index.
    size_t AddClient(int32_t iClientId);
    // The client's link goes: the server and the client remove their connections.
    void DropClient(size_t index);
    // A new object of the class in the server level, made as Java's CreateObjectNet makes it.
    CGSObject* Spawn(const char* className, int32_t iOwner = -1);
    // The object of the net id on a client, or null.
    CGSObject* OnClient(size_t index, int32_t iNetId);

    // One frame: the server receives, sets its budgets and sends (with the time of the frame
    // before), the messages go to the clients, which do the same, and theirs come back.
    // serverBudgetSeconds < 0: the frame's own length.
    void Frame(float fSeconds = 0.05f, float fServerBudgetSeconds = -1.0f);
    // Only the server's send and the carry to the clients.
    void ServerSend(float fBudgetSeconds = 0.05f);
    // Frames until every client has the server's objects spawned and confirmed; the Java calls
    // recorded meanwhile are dropped.
    void Settle();
    // The object and its copies on every client record nothing more.
    void Quiet(CGSObject* object);

    // Java fields of a peer.
    void SetJavaInt(CGSObject* object, const char* field, int32_t value);
    void SetJavaFloat(CGSObject* object, const char* field, float value);
    void SetJavaBoolean(CGSObject* object, const char* field, bool value);
    int32_t GetJavaInt(CGSObject* object, const char* field);
    float GetJavaFloat(CGSObject* object, const char* field);
    bool GetJavaBoolean(CGSObject* object, const char* field);

    CTestWorldHost m_Host;
    CTestNetClock m_Clock;
    CLevel* m_pServerLevel = nullptr;
    std::unique_ptr<CReplicationManager> m_pServer;
    std::vector<std::unique_ptr<CClientSide>> m_apClients;
    float m_fTime = 1.0f;
    float m_fLastTime = 0.5f;
};
