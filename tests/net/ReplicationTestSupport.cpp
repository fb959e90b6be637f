/*
 * Runs a replication server and several clients in one process, linked by real UDP sockets on
 * loopback, so tests can inspect, drop or hand-build messages. SetUp starts the VM and builds the
 * server; AddClient adds a level, a manager and a pair of links that point at each other. Time
 * moves through Frame: the server receives and sends, Carry moves the packets across, then the
 * clients receive and send back. Managers hold raw pointers to links and references to levels, so
 * teardown order matters. The free functions build and take apart message bytes, and the Java
 * accessors read and write fields on an object's peer.
 */
#include "ReplicationTestSupport.h"

#include "app/EngineRegistrars.h"
#include "core/GameTimer.h"
#include "net/ReplicationWire.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

CTestLink::CTestLink(int32_t iRole, int32_t iLinkId, CNetClock& clock)
    : CNetHost(iRole, &clock), m_Socket(CNetSocket::TypeUDP)
{
    m_iLinkId = iLinkId;
    CNetAddress loopback;
    loopback.Resolve("127.0.0.1", 0);
    // Port 0 lets the system pick a free port, so links never collide; the port chosen is known
    // after Bind, which is why m_Own is read back here.
    m_Socket.Bind(loopback);
    m_Socket.GetLocalAddress(m_Own);
    // The base class is constructed before m_Socket exists, so the socket is handed over here,
    // already bound, and not through the base constructor.
    BorrowUDPSocket(&m_Socket);
}

// Sends what the first link has queued, then feeds it to the second. The result lists the messages
// that keep accepted, or all of them when keep is empty.
std::vector<CBytes> Carry(CTestLink& from, CTestLink& to, const std::function<bool(const CBytes&)>& keep)
{
    std::vector<CBytes> carried;
    from.HandleOutgoingGamePackets();
    uint8_t buffer[NetWire::ReceiveBufferSize];
    CNetAddress sender;
    // Loopback delivers at once: whatever was sent is readable now.
    while (to.m_Socket.IsReadable() > 0)
    {
        const int32_t length = to.m_Socket.RecvFrom(buffer, sizeof buffer, sender);
        if (length <= 0)
            break;
        CGamePacketView packet;
        bool lose = false;
        // Packets outside this range of kinds skip the filter: they are delivered but do not
        // appear in the result.
        if (ReadGamePacket(buffer, length, packet) && packet.m_iKind >= NetWire::KindReliableToClient &&
            packet.m_iKind <= NetWire::KindUnreliableToServer)
            SplitGameMessages(packet, [&](const uint8_t* data, int32_t size) {
                // Copied because the next RecvFrom overwrites the buffer.
                CBytes message(data, data + size);
                if (keep && !keep(message))
                    lose = true;
                else
                    carried.push_back(std::move(message));
            });
        // Loss works on whole packets: if keep refuses one message of three, none of the three is
        // delivered. The receiver never sees the packet, so it cannot confirm it.
        if (!lose)
            to.HandleIncomingGamePacket(buffer, length);
    }
    // The confirmations go back the same way.
    while (from.m_Socket.IsReadable() > 0)
    {
        const int32_t length = from.m_Socket.RecvFrom(buffer, sizeof buffer, sender);
        if (length <= 0)
            break;
        from.HandleIncomingGamePacket(buffer, length);
    }
    return carried;
}

CBytes Int32(int32_t value)
{
    CBytes bytes(4);
    WriteU32LE(bytes.data(), uint32_t(value));
    return bytes;
}

CBytes Float32(float value)
{
    CBytes bytes(4);
    WriteF32LE(bytes.data(), value);
    return bytes;
}

// Each value is cut to its low eight bits, so 256 becomes 0 and -1 becomes 255.
CBytes Record(std::initializer_list<int> bytes)
{
    CBytes record;
    for (int byte : bytes)
        record.push_back(uint8_t(byte));
    return record;
}

CBytes Join(const std::vector<CBytes>& parts)
{
    CBytes joined;
    for (const CBytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

CBytes ReplicationMessage(float fTime, const std::vector<CBytes>& records)
{
    CBytes message = Float32(fTime);
    for (const CBytes& record : records)
        message.insert(message.end(), record.begin(), record.end());
    return message;
}

// Walks the records by their sizes and lists their kinds in order. Parsing stops at an unknown
// kind, whose length cannot be known, but that kind is still listed last. A message no longer than
// the header gives an empty list.
std::vector<int> RecordKinds(const CBytes& message)
{
    using namespace ReplicationWire;
    std::vector<int> kinds;
    size_t at = HeaderSize;
    while (at < message.size())
    {
        const int kind = message[at];
        kinds.push_back(kind);
        switch (kind)
        {
        case RecordNewClass:
            if (at + 1 >= message.size())
                return kinds;
            // Kind byte, length byte, that many bytes, then the spawn body: a length of 5 advances
            // by 7 + SpawnBodySize.
            at += 2 + message[at + 1] + SpawnBodySize;
            break;
        case RecordSpawnObject:
            at += 1 + SpawnBodySize;
            break;
        case RecordConfirmSpawn:
        case RecordDeleteObject:
        case RecordActivate:
        case RecordDeactivate:
            at += ObjectIdRecordSize;
            break;
        case RecordObjectMessage:
            if (at + 6 >= message.size())
                return kinds;
            // The byte at offset 6 holds the payload size, so a payload of 3 advances by 10. The
            // check above keeps that read inside the message.
            at += 7 + message[at + 6];
            break;
        default:
            return kinds;
        }
    }
    return kinds;
}

// An empty part is found in any non-empty bytes, but not in empty ones, where begin equals end.
bool Contains(const CBytes& bytes, const CBytes& part)
{
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

void CReplicationVmTest::SetUp()
{
    const fs::path classes = fs::path(m_Folder.Path()) / "Java";
    fs::create_directories(classes);
    for (const fs::directory_entry& entry : fs::directory_iterator(BinaryDir() + "/tests/net/JavaFixtures"))
        fs::copy_file(entry.path(), classes / entry.path().filename(), fs::copy_options::overwrite_existing);
    // The class scan runs each class's ReplicationInit, whose native fields come from the table.
    m_Engine->m_NativeFieldTable.Adopt(new CNativeFieldTable);
    m_Engine->m_Timer.Adopt(new CGameTimer);
    // A failed assertion returns from SetUp at once, so the levels and managers below are not
    // built.
    ASSERT_TRUE(StartVm());
    InstallEngineRegistrars();
    Manager().RegisterJavaClasses();
    m_pServerLevel = NewLevel("server");
    m_pServer = std::make_unique<CReplicationManager>(*m_pServerLevel, *m_pServerLevel, true);
    m_pServer->SetClock(m_Clock);
    TakeJavaCalls();
}

// Managers go first, while the levels they refer to and the links they were given still exist.
// Clearing m_apClients then destroys the links.
void CReplicationVmTest::TearDown()
{
    for (auto& client : m_apClients)
        client->m_pManager.reset();
    m_pServer.reset();
    for (auto& client : m_apClients)
        delete client->m_pLevel;
    m_apClients.clear();
    delete m_pServerLevel;
    m_pServerLevel = nullptr;
}

// The caller owns the level; TearDown deletes it. The cast relies on NetLevel being created as a
// CLevel.
CLevel* CReplicationVmTest::NewLevel(const char* name)
{
    CGSObject* level = CObjectFactory::CreateObjectByName("NetLevel", nullptr, false, -1, 0);
    if (!level)
        return nullptr;
    level->SetName(name);
    level->InitObject();
    return static_cast<CLevel*>(level);
}

std::unique_ptr<CReplicationManager> CReplicationVmTest::NewClientManager(CLevel& level)
{
    // Server and clients share this process's class records: a client manager forgets every
    // class number (it learns the server's), so the server's are put back.
    std::map<CScriptClass*, int32_t> numbers;
    // Keyed by record address, so the records must stay where they are until the numbers are
    // written back.
    for (const CScriptClass& record : Manager().GetClasses())
        numbers[const_cast<CScriptClass*>(&record)] = record.m_iReplicationClassNumber;
    auto manager = std::make_unique<CReplicationManager>(level, level, false);
    manager->SetClock(m_Clock);
    for (auto& [record, number] : numbers)
        record->m_iReplicationClassNumber = number;
    return manager;
}

// Returns the client's index, which is separate from its id: the first client added has index 0
// whatever iClientId is.
size_t CReplicationVmTest::AddClient(int32_t iClientId)
{
    auto client = std::make_unique<CClientSide>();
    client->m_iClientId = iClientId;
    client->m_pLevel = NewLevel(("client" + std::to_string(iClientId)).c_str());
    client->m_pManager = NewClientManager(*client->m_pLevel);
    // The server knows this connection by the client's id, while the client knows the server as
    // link 0. DropClient removes both ends by these same numbers.
    client->m_pServerLink = std::make_unique<CTestLink>(CNetHost::RoleToClient, iClientId, m_Clock);
    client->m_pLink = std::make_unique<CTestLink>(CNetHost::RoleToServer, 0, m_Clock);
    // Both links must exist first, since each is bound to its address in its constructor.
    client->m_pServerLink->PointAt(*client->m_pLink);
    client->m_pLink->PointAt(*client->m_pServerLink);
    m_pServer->AddConnection(client->m_pServerLink.get());
    client->m_pManager->AddConnection(client->m_pLink.get());
    m_apClients.push_back(std::move(client));
    return m_apClients.size() - 1;
}

// The entry stays in m_apClients, so the indices of other clients do not shift.
void CReplicationVmTest::DropClient(size_t index)
{
    CClientSide& client = *m_apClients[index];
    m_pServer->RemoveConnection(client.m_iClientId);
    client.m_pManager->RemoveConnection(0);
}

CGSObject* CReplicationVmTest::Spawn(const char* className, int32_t iOwner)
{
    return CObjectFactory::CreateObjectByName(className, m_pServerLevel, true, iOwner, 0);
}

// Looks the copy up by the server object's number; Quiet treats a null result as a client without
// that object.
CGSObject* CReplicationVmTest::OnClient(size_t index, int32_t iNetId)
{
    return m_apClients[index]->m_pManager->FindObjectByNetId(iNetId);
}

// Leaves the packets with the client links; client managers take them in at their own Receive,
// which Frame calls. m_aReceived is replaced on each send.
void CReplicationVmTest::ServerSend(float fBudgetSeconds)
{
    m_pServer->Receive();
    m_pServer->ResetBudgets(fBudgetSeconds);
    m_pServer->Send(m_fLastTime);
    for (auto& client : m_apClients)
        client->m_aReceived = Carry(*client->m_pServerLink, *client->m_pLink);
}

// A negative server budget means the frame length is used for the server too. Client replies reach
// the server manager at the next ServerSend.
void CReplicationVmTest::Frame(float fSeconds, float fServerBudgetSeconds)
{
    ServerSend(fServerBudgetSeconds < 0.0f ? fSeconds : fServerBudgetSeconds);
    for (auto& client : m_apClients)
    {
        client->m_pManager->Receive();
        client->m_pManager->ResetBudgets(fSeconds);
        client->m_pManager->Send(m_fLastTime);
        Carry(*client->m_pLink, *client->m_pServerLink);
    }
    // Sends are stamped one frame behind: with frames of 0.1 starting at 1.0, the frame that moves
    // m_fTime from 1.1 to 1.2 sends 1.0 if m_fLastTime was 1.0.
    m_fLastTime = m_fTime;
    m_fTime += fSeconds;
}

void CReplicationVmTest::Settle()
{
    // A zero-length frame brings m_fLastTime level with m_fTime without advancing the clock.
    Frame(0.0f);
    Frame();
    Frame();
    TakeJavaCalls();
}

void CReplicationVmTest::Quiet(CGSObject* object)
{
    SetJavaBoolean(object, "bRecord", false);
    for (size_t i = 0; i < m_apClients.size(); ++i)
        if (CGSObject* copy = OnClient(i, object->GetObjectNumber()))
            SetJavaBoolean(copy, "bRecord", false);
}

namespace
{
// Searches the object's runtime class, inherited fields included. Name and signature must both
// match, or JNI returns null with NoSuchFieldError pending.
jfieldID FieldOf(JNIEnv* env, CGSObject* object, const char* field, const char* signature)
{
    jclass classRef = env->GetObjectClass(object->GetPeer());
    jfieldID id = env->GetFieldID(classRef, field, signature);
    // Native code that does not return to Java keeps its local references, so repeated calls would
    // pile them up. The field id stays valid while the class is loaded.
    env->DeleteLocalRef(classRef);
    return id;
}
}  // namespace

void CReplicationVmTest::SetJavaInt(CGSObject* object, const char* field, int32_t value)
{
    Env()->SetIntField(object->GetPeer(), FieldOf(Env(), object, field, "I"), value);
}

void CReplicationVmTest::SetJavaFloat(CGSObject* object, const char* field, float value)
{
    Env()->SetFloatField(object->GetPeer(), FieldOf(Env(), object, field, "F"), value);
}

void CReplicationVmTest::SetJavaBoolean(CGSObject* object, const char* field, bool value)
{
    Env()->SetBooleanField(object->GetPeer(), FieldOf(Env(), object, field, "Z"), value ? JNI_TRUE : JNI_FALSE);
}

int32_t CReplicationVmTest::GetJavaInt(CGSObject* object, const char* field)
{
    return Env()->GetIntField(object->GetPeer(), FieldOf(Env(), object, field, "I"));
}

float CReplicationVmTest::GetJavaFloat(CGSObject* object, const char* field)
{
    return Env()->GetFloatField(object->GetPeer(), FieldOf(Env(), object, field, "F"));
}

bool CReplicationVmTest::GetJavaBoolean(CGSObject* object, const char* field)
{
    return Env()->GetBooleanField(object->GetPeer(), FieldOf(Env(), object, field, "Z")) != JNI_FALSE;
}
