#pragma once

// Replication managers without the Java VM, for the record parser's fuzz target and its table of
// malformed records: a script host that only keeps records, a class "FuzzBall" of native fields
// only, objects without Java peers, and a level that keeps the native fields it is given. A
// server has two clients (ids 1 and 2) and two objects (one owned by client 1, one by nobody); a
// client has two objects its server spawned. Links are never sent on.
#include "core/EngineGlobals.h"
#include "net/Net.h"
#include "platform/HandleTable.h"
#include "script/ScriptNatives.h"

#include <array>
#include <memory>
#include <vector>

namespace ReplicationHarness
{
constexpr int32_t BallClassNumber = 3;
constexpr int32_t OwnedId = 100;   // owned by client 1
constexpr int32_t NobodysId = 101;  // owned by nobody
constexpr size_t MaxSpawned = 32;  // a message never makes more

// An object that keeps what replication writes of its native fields.
class CHarnessObject : public CGSObject
{
public:
    explicit CHarnessObject(CScriptClass* record) : CGSObject(record) {}
    std::array<SNativeFieldValue, 17> m_aNative {};
    int m_iWrites = 0;
};

class CHarnessLevel : public CReplicationLevel
{
public:
    CGSObject* CreateSpawnedObject(CScriptClass* record) override
    {
        if (m_aMade.size() >= MaxSpawned)
            return nullptr;
        auto* object = new CHarnessObject(record);
        m_aMade.push_back(object->GetHandle());
        return object;
    }
    bool GetNativeField(CGSObject* object, int32_t type, SNativeFieldValue& value) override
    {
        if (type < 10 || type > 16)
            return false;
        value = static_cast<CHarnessObject*>(object)->m_aNative[size_t(type)];
        return true;
    }
    void SetNativeField(CGSObject* object, int32_t type, const SNativeFieldValue& value) override
    {
        if (type < 10 || type > 16)
            return;
        auto* harnessObject = static_cast<CHarnessObject*>(object);
        harnessObject->m_aNative[size_t(type)] = value;
        ++harnessObject->m_iWrites;
    }

    std::vector<int32_t> m_aMade;
};

// A clock that moves only when a test says: the manager counts its lines' repeats by it.
class CHarnessClock : public CNetClock
{
public:
    uint32_t TickCount() override { return m_uTick; }
    void Sleep(uint32_t uMilliseconds) override { m_uTick += uMilliseconds; }
    float GameTime() override { return 1.0f; }
    void ResetGameTime(float) override {}

    uint32_t m_uTick = 1000;
};

class CHarnessLink : public CNetHost
{
public:
    CHarnessLink(int32_t iRole, int32_t iLinkId) : CNetHost(iRole) { m_iLinkId = iLinkId; }
};

// The process's host and class, made once.
struct CHarnessHost
{
    CHarnessHost()
    {
        g_pEngine = &m_Engine;
        m_Engine.m_NativeFieldTable.Adopt(new CNativeFieldTable);
        m_Engine.m_ScriptManager.Lend(&m_Manager);
        m_Manager.StartRecording();
        m_pBall = m_Manager.FindOrCreateClass("FuzzBall");
        m_pBall->CreateReplicationSet("nativePosition,nativePositionMatrix;nativeSpeed,nativeState,nativeDir", 0);
        m_pBall->CreateReplicationSet("nativePhysicsType,nativeFlags", 1);
        m_pBall->CreateReplicationSet("nativeDir", 2);
    }
    static CHarnessHost& Get()
    {
        static CHarnessHost host;
        return host;
    }

    CEngineGlobals m_Engine;
    CScriptManager m_Manager;
    CScriptClass* m_pBall = nullptr;
};

// One side of a networked level, made fresh for each message.
class CHarnessSide
{
public:
    explicit CHarnessSide(bool bServer) : m_Level(static_cast<CScriptClass*>(nullptr))
    {
        CScriptClass* ball = CHarnessHost::Get().m_pBall;
        m_pManager = std::make_unique<CReplicationManager>(m_Level, m_Access, bServer);
        m_pManager->SetClock(m_Clock);
        // A client has learned the server's number of the class.
        ball->m_iReplicationClassNumber = BallClassNumber;
        if (bServer)
        {
            m_aLinks.push_back(std::make_unique<CHarnessLink>(CNetHost::RoleToClient, 1));
            m_aLinks.push_back(std::make_unique<CHarnessLink>(CNetHost::RoleToClient, 2));
        }
        else
            m_aLinks.push_back(std::make_unique<CHarnessLink>(CNetHost::RoleToServer, 0));
        for (auto& link : m_aLinks)
            m_pManager->AddConnection(link.get());
        m_pOwned = Make(OwnedId, bServer ? 1 : 1);
        m_pNobodys = Make(NobodysId, bServer ? -1 : 0);
    }
    ~CHarnessSide()
    {
        m_pManager.reset();
        for (int32_t handle : m_Access.m_aMade)
            delete EngineHandles().GetAs<CGSObject>(handle, HandleKindGameObject);
    }

    // The object of that id, when it is still there.
    CHarnessObject* Object(int32_t iNetId)
    {
        return static_cast<CHarnessObject*>(m_pManager->FindObjectByNetId(iNetId));
    }

    // An object of the class with the net id and owner (on a client: the owner flag).
    CHarnessObject* Make(int32_t iNetId, int32_t iOwner)
    {
        auto* object = new CHarnessObject(CHarnessHost::Get().m_pBall);
        m_Access.m_aMade.push_back(object->GetHandle());
        object->SetObjectNumber(iNetId);
        object->SetLevel(&m_Level);
        m_pManager->AddObject(*object, iOwner);
        return object;
    }

    CHarnessClock m_Clock;
    CGSObject m_Level;
    CHarnessLevel m_Access;
    std::vector<std::unique_ptr<CHarnessLink>> m_aLinks;
    std::unique_ptr<CReplicationManager> m_pManager;
    CHarnessObject* m_pOwned = nullptr;
    CHarnessObject* m_pNobodys = nullptr;
};
} // namespace ReplicationHarness
