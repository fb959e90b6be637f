/*
 * Replicates one level's objects over its connections: a server's clients, or a client's server.
 * Receive hands in the waiting messages and then takes in joins and drops; Send serves a priority
 * queue for each connection until its byte budget is spent, writing to a reliable and an
 * unreliable buffer. Java can run in the middle of either and remove objects or end connections,
 * so inside a walk (m_iWalks above 0) these are marked and left in place, for DropRemovedStates
 * and Settle to drop afterwards. A connection's index also numbers its client record in every
 * state, so the two change together.
 */
#include "net/ReplicationManager.h"

#include "core/Log.h"
#include "net/Net.h"
#include "platform/Process.h"
#include "script/ScriptNatives.h"

#include <algorithm>

using namespace ReplicationWire;

namespace
{
// Never destroyed: a manager held by a static object may go after the statics of this file.
std::vector<CReplicationManager*>& LiveManagers()
{
    static std::vector<CReplicationManager*>& managers = *new std::vector<CReplicationManager*>();
    return managers;
}

// --- The object model's hooks into replication ---------------------------------------------------

int HookGetNetRole(CReplicationState* state)
{
    return state ? state->GetRole() : CGSObject::NetRoleNone;
}

void HookSetNetRole(CReplicationState* state, int role)
{
    if (state)
        state->SetRole(role);
}

// GameObject.delete: a server keeps the object until its clients have been told.
bool HookDeleteReplicated(CGSObject* object)
{
    CReplicationState* state = object ? object->GetReplicationState() : nullptr;
    if (!state)
        return false;
    CReplicationManager& manager = state->GetManager();
    if (manager.IsServer())
    {
        // True tells the caller to leave the object alone. ServerSend queues its delete to the
        // clients that hold it, and DestroyPendingDeletions frees it once none does.
        state->SetPendingDeletion();
        return true;
    }
    // Noted while the object still has its state, which RemoveObject takes away. The false
    // returned lets the caller's delete go ahead at once; a client waits for nobody.
    manager.NoteDeletedHere(*object);
    manager.RemoveObject(*object);
    return false;
}

// An object deleted by any other road (its level going, say) leaves no state behind.
void HookForgetReplicated(CGSObject* object)
{
    if (CReplicationState* state = object ? object->GetReplicationState() : nullptr)
        state->GetManager().RemoveObject(*object);
}

void HookReplicatedStateChanged(CGSObject* object)
{
    if (CReplicationState* state = object ? object->GetReplicationState() : nullptr)
        state->GetManager().StateChanged(*state);
}

CObjectMessage* HookGetMessageBuffer(CGSObject* level, bool& server)
{
    CReplicationManager* manager = CReplicationManager::OfLevel(level);
    server = manager && manager->IsServer();
    return manager ? &manager->GetMessage() : nullptr;
}

// The imports are shared by all managers: the constructor installs them for the first one alive
// and the destructor clears them after the last.
void InstallHooks(bool install)
{
    SScriptImports& imports = ScriptImports();
    imports.m_pfnGetNetRole = install ? &HookGetNetRole : nullptr;
    imports.m_pfnSetNetRole = install ? &HookSetNetRole : nullptr;
    imports.m_pfnDeleteReplicated = install ? &HookDeleteReplicated : nullptr;
    imports.m_pfnForgetReplicated = install ? &HookForgetReplicated : nullptr;
    imports.m_pfnReplicatedStateChanged = install ? &HookReplicatedStateChanged : nullptr;
    imports.m_pfnGetMessageBuffer = install ? &HookGetMessageBuffer : nullptr;
}

// Mode 0 picks all clients, 1 the owner, 2 all but the owner and 3 the target; another number
// picks nobody. With owner 5 and clients 4, 5 and 6, mode 2 sends to 4 and 6.
bool Selected(int mode, int32_t clientId, int32_t owner, int32_t target)
{
    switch (mode)
    {
    case 0:
        return true;
    case 1:
        return clientId == owner;
    case 2:
        return clientId != owner;
    case 3:
        return clientId == target;
    default:
        return false;
    }
}
}  // namespace

CReplicationManager::CReplicationManager(CGSObject& level, CReplicationLevel& access, bool bServer)
    : m_Level(level), m_Access(access), m_bServer(bServer), m_Reliable(*this, SendCapacity, 0),
      m_Unreliable(*this, SendCapacity, 1), m_Message(*this)
{
    if (LiveManagers().empty())
        InstallHooks(true);
    LiveManagers().push_back(this);
    // A client learns the server's class numbers from its NewClass records.
    if (!bServer)
        if (CScriptManager* host = CScriptManager::Instance())
            host->ResetReplicationNumbers();
}

CReplicationManager::~CReplicationManager()
{
    // The game server or client forgets us first, so that no link, new or ending, reaches a
    // manager that is gone.
    if (CNetServer* server = CNetServer::Instance())
        server->ForgetReplicationManager(this);
    if (CNetClient* client = CNetClient::Instance())
        client->ForgetReplicationManager(this);
    for (std::unique_ptr<CReplicationState>& state : m_aObjects)
        state->Unlink();
    m_aObjects.clear();
    m_ByNetId.clear();
    for (size_t i = 0; i < m_aConnections.size(); ++i)
        DropAllWaiting(i, "the level went");
    m_Lines.FlushAll();
    std::erase(LiveManagers(), this);
    if (LiveManagers().empty())
        InstallHooks(false);
}

CReplicationManager* CReplicationManager::OfLevel(const CGSObject* level)
{
    if (!level)
        return nullptr;
    for (CReplicationManager* manager : LiveManagers())
        if (&manager->m_Level == level)
            return manager;
    return nullptr;
}

CReplicationManager* CReplicationManager::FromHandler(const CNetConnectionHandler* handler)
{
    if (!handler)
        return nullptr;
    for (CReplicationManager* manager : LiveManagers())
        if (static_cast<const CNetConnectionHandler*>(manager) == handler)
            return manager;
    return nullptr;
}

void CReplicationManager::PriorityChanging()
{
    // An entry takes up its state's new priority when ServeClientEntry serves it, and a parked
    // entry is not served. Only clients are visited, as parking belongs to ClientSend.
    for (CReplicationManager* manager : LiveManagers())
        if (!manager->m_bServer && !manager->m_aConnections.empty() && !manager->m_aConnections[0].m_bGone)
            manager->UnparkAll();
}

bool CReplicationManager::IsClassKnown(const CScriptClass& record, size_t connection)
{
    const std::vector<uint8_t>& flags = record.GetClientFlags();
    return connection < flags.size() && flags[connection] != 0;
}

// --- Connections ---------------------------------------------------------------------------------

int32_t CReplicationManager::FindConnection(int32_t iClientId) const
{
    // A connection that has gone keeps its place until Settle drops it; passing over it lets a
    // newer one with the same id be found.
    for (size_t i = 0; i < m_aConnections.size(); ++i)
        if (!m_aConnections[i].m_bGone && m_aConnections[i].m_iClientId == iClientId)
            return int32_t(i);
    return -1;
}

void CReplicationManager::AddConnection(CNetHost* pLink)
{
    if (!pLink)
        return;
    CReplicationConnection& connection = m_aConnections.emplace_back();
    connection.m_iClientId = pLink->GetLinkId();
    connection.m_pLink = pLink;
    const int32_t id = connection.m_iClientId;
    // Every state gets a record for the new connection, at the same index, and DropConnectionAt
    // takes the two out together.
    for (std::unique_ptr<CReplicationState>& state : m_aObjects)
        state->AddClient();
    if (!m_bServer)
        return;
    if (CScriptManager* host = CScriptManager::Instance())
        host->AddClientSlot();
    // Last, because the join handler may add objects or send messages, which need the client
    // records and class slots made above.
    CallOnHostJoinGame(id);
}

// Takes over from a link that is about to end. Its unread messages move to m_aUnread and the
// connection can still be found by its id, so that EndConnection can later read them before it
// tells the game.
void CReplicationManager::LinkGoing(CNetHost* pLink)
{
    if (!pLink)
        return;
    for (CReplicationConnection& connection : m_aConnections)
        if (!connection.m_bGone && connection.m_pLink == pLink)
        {
            // Nothing the worker adds any more: the queue is whole.
            CGameMessage message;
            while (pLink->PopGameMessage(message))
                connection.m_aUnread.push_back(std::move(message));
            // Java may send before this connection's end is told (another's end, or these
            // messages): nothing goes to a link that is no more.
            m_Reliable.ForgetLink(pLink);
            m_Unreliable.ForgetLink(pLink);
            connection.m_pLink = nullptr;
            return;
        }
}

void CReplicationManager::ReadUnread(int32_t iClientId)
{
    const int32_t index = FindConnection(iClientId);
    if (index < 0)
        return;
    // Swapped out because a message may run Java that ends this connection, and EndConnection
    // clears m_aUnread, which would pull the messages from under the loop.
    std::vector<CGameMessage> unread;
    unread.swap(m_aConnections[size_t(index)].m_aUnread);
    // Connections hold their places while the walk is open; one Java drops meanwhile takes
    // nothing more (CheckIncomingData).
    CWalk walk(*this);
    CDeferredDeleteScope deferDeletes;
    for (const CGameMessage& message : unread)
        if (message.Size() > 0)
            CheckIncomingData(message.m_aData.data(), std::min(message.Size(), ReceiveCapacity), size_t(index),
                              message.m_iPacket, uint16_t(message.m_iPlace));
}

void CReplicationManager::RemoveConnection(int32_t iClientId)
{
    EndConnection(iClientId, ETellGame::Now);
}

void CReplicationManager::EndConnection(int32_t iClientId, ETellGame eTell)
{
    int32_t index = FindConnection(iClientId);
    if (index < 0)
        return;
    // What the peer sent before its link ended reaches the game before the end does. Inside a
    // walk of ours it would interleave with a message being read; there Java ended the link
    // itself, and what was left unread goes with it.
    if (eTell == ETellGame::Now && m_iWalks == 0 && !m_aConnections[size_t(index)].m_aUnread.empty())
    {
        ReadUnread(iClientId);
        // Reading the messages may have run Java that ended this connection or moved it to another
        // index.
        index = FindConnection(iClientId);
        if (index < 0)
            return;
    }
    CReplicationConnection& connection = m_aConnections[size_t(index)];
    connection.m_aUnread.clear();
    connection.m_eTellGame = eTell;
    DropAllWaiting(size_t(index), "the link ended");
    if (!m_bServer)
    {
        // A new link numbers its packets from 1 again.
        m_Gone.Clear();
        for (std::unique_ptr<CReplicationState>& state : m_aObjects)
            state->ForgetSpawnPacket();
    }
    m_Reliable.ForgetLink(connection.m_pLink);
    m_Unreliable.ForgetLink(connection.m_pLink);
    // The link goes: nothing more is sent on it or read from it here.
    connection.m_pLink = nullptr;
    // m_iQueued counts the entries that name a state for this client, and RemoveObject reads it to
    // decide whether the state can be freed at once. The counts go to 0 here because the lists are
    // emptied below.
    for (const CReplicationQueueEntry& entry : connection.m_aQueue)
        entry.m_pState->GetClient(size_t(index)).m_iQueued = 0;
    for (const CReplicationQueueEntry& entry : connection.m_aIncoming)
        entry.m_pState->GetClient(size_t(index)).m_iQueued = 0;
    for (const std::vector<CReplicationQueueEntry>* waiting : {&connection.m_aParked, &connection.m_aUnparked})
        for (const CReplicationQueueEntry& entry : *waiting)
        {
            CReplicationClientRecord& client = entry.m_pState->GetClient(size_t(index));
            client.m_iQueued = 0;
            client.m_iParkedAt = -1;
        }
    connection.m_aQueue.Clear();
    connection.m_aIncoming.clear();
    connection.m_aParked.clear();
    connection.m_aUnparked.clear();
    connection.m_bParking = false;
    // Marked, not erased: a walk may be holding connection indices, and erasing one here would
    // change what the others mean.
    connection.m_bGone = true;
    if (m_iWalks == 0)
        Settle();
}

void CReplicationManager::DropConnectionAt(size_t index)
{
    for (std::unique_ptr<CReplicationState>& state : m_aObjects)
        state->RemoveClient(index);
    if (m_bServer)
        if (CScriptManager* host = CScriptManager::Instance())
            host->RemoveClientSlot(index);
    // The last connection fills the gap. With four connections and index 1 dropped, number 3
    // becomes 1 and the updates waiting on 3 are renumbered to 1. RemoveClient and
    // RemoveClientSlot have to fill their gaps the same way, or records would be read for the
    // wrong client.
    if (index + 1 != m_aConnections.size())
    {
        m_aConnections[index] = std::move(m_aConnections.back());
        for (SWaiting& waiting : m_aWaiting)
            if (waiting.m_uConnection == m_aConnections.size() - 1)
                waiting.m_uConnection = uint32_t(index);
    }
    m_aConnections.pop_back();
}

void CReplicationManager::Settle()
{
    CDeferredDeleteScope deferDeletes;
    DropRemovedStates();
    // Searched anew each time round, as DropConnectionAt shifts connections and the end told to
    // Java may bring about another.
    for (;;)
    {
        auto gone = std::find_if(m_aConnections.begin(), m_aConnections.end(),
                                 [](const CReplicationConnection& connection) { return connection.m_bGone; });
        if (gone == m_aConnections.end())
            return;
        const int32_t id = gone->m_iClientId;
        const ETellGame tell = gone->m_eTellGame;
        DropConnectionAt(size_t(gone - m_aConnections.begin()));
        if (tell == ETellGame::NextFrame)
            m_aUntold.push_back(id);
        if (tell == ETellGame::Now)
            TellConnectionEnd(id);
    }
}

void CReplicationManager::TellConnectionEnd(int32_t iClientId)
{
    CWalk walk(*this);
    if (m_bServer)
        m_Level.CallHandler(HandlerOnHostLeftGame, iClientId);
    else
        m_Level.CallHandler(HandlerOnServerDown);
}

// Entries point at states, so they leave the queues and lists before the states are freed. Callers
// must not be inside a walk, which may hold a popped entry or a reference to a state that is
// marked removed.
void CReplicationManager::DropRemovedStates()
{
    if (m_iRemovedHeld == 0)
        return;
    const auto removed = [](const CReplicationQueueEntry& entry) { return entry.m_pState->IsRemoved(); };
    for (size_t j = 0; j < m_aConnections.size(); ++j)
    {
        CReplicationConnection& connection = m_aConnections[j];
        connection.m_aQueue.EraseIf(removed);
        std::erase_if(connection.m_aIncoming, removed);
        std::erase_if(connection.m_aUnparked, removed);
        // The parked entries that stay keep saying where they are.
        size_t kept = 0;
        for (const CReplicationQueueEntry& entry : connection.m_aParked)
            if (!removed(entry))
            {
                // Kept entries close up over the removed ones, in order: when B goes from A, B, C,
                // C moves from place 2 to 1 and its m_iParkedAt becomes 1. The write place cannot
                // pass the read place, so no unread entry is overwritten.
                entry.m_pState->GetClient(j).m_iParkedAt = int32_t(kept);
                connection.m_aParked[kept++] = entry;
            }
        connection.m_aParked.resize(kept);
    }
    std::erase_if(m_aSideList, removed);
    std::erase_if(m_aObjects, [](const std::unique_ptr<CReplicationState>& state) { return state->IsRemoved(); });
    m_iRemovedHeld = 0;
}

const CReplicationQueue& CReplicationManager::GetQueue(size_t connection)
{
    if (m_iWalks == 0)
        DropRemovedStates();
    return m_aConnections[connection].m_aQueue;
}

size_t CReplicationManager::GetHeldCount(size_t connection)
{
    return GetQueue(connection).Size() + GetParkedCount(connection);
}

void CReplicationManager::CallOnHostJoinGame(int32_t iClientId)
{
    CWalk walk(*this);
    // Put back afterwards rather than cleared, so a join told from inside another join's handler
    // leaves the outer client's id as it was.
    const int32_t previous = m_iJoiningClientId;
    m_iJoiningClientId = iClientId;
    m_Level.CallHandler(HandlerOnHostJoinGame, iClientId);
    m_iJoiningClientId = previous;
}

bool CReplicationManager::SetClientPosition(int32_t iClientId, const CVector3& position)
{
    const int32_t index = FindConnection(iClientId);
    if (index < 0)
    {
        ConsolePrintf("[CReplicationManager::SetClientPos] Nie udane - nie znaleziono klienta o identyfikatorze %d\n",
                      iClientId);
        return false;
    }
    m_aConnections[size_t(index)].m_vClientPosition = position;
    return true;
}

// --- Objects -------------------------------------------------------------------------------------

CReplicationState* CReplicationManager::AddObject(CGSObject& object, int32_t iOwner)
{
    CScriptClass* record = object.GetClass();
    if (!record || !record->IsReplicated())
        return nullptr;
    // Adding an object twice gives back its first state, and the iOwner of the second call is not
    // used.
    if (CReplicationState* existing = object.GetReplicationState())
        return existing;
    if (m_bServer)
        record->EnsureClientSlots(m_aConnections.size());
    CReplicationState* state = m_aObjects.emplace_back(std::make_unique<CReplicationState>(*this, object, iOwner)).get();
    const int32_t netId = object.GetObjectNumber();
    state->SetIndexedNetId(netId);
    // The first state registered under an id is the one found. Later ones with that id are counted
    // in m_iShadowed until Unindex brings one forward.
    if (!m_ByNetId.try_emplace(netId, state).second)
        ++m_iShadowed;
    if (!m_bServer && !m_aConnections.empty() && !m_aConnections[0].m_bGone)
    {
        // A client queues the object for its server at once, while a server leaves that to the
        // relevance pass in ServerSend. m_uNextPlace goes up by one for each object, so m_uPlace
        // records the order in which they were added.
        CReplicationConnection& peer = m_aConnections[0];
        peer.m_aQueue.PushBack({state, state->GetPriority()});
        CReplicationClientRecord& client = state->GetClient(0);
        ++client.m_iQueued;
        client.m_uPlace = peer.m_uNextPlace++;
    }
    return state;
}

void CReplicationManager::RemoveObject(CGSObject& object)
{
    CReplicationState* state = object.GetReplicationState();
    if (!state || &state->GetManager() != this)
        return;
    // If the object's own handler removed it, a further Replicate call from that handler finds
    // m_pReplicating null and writes nothing.
    if (m_pReplicating == state)
        m_pReplicating = nullptr;
    Unindex(*state);
    state->Unlink();
    state->MarkRemoved();
    // Its queue entries stay where they are, passed over, until the states held are dropped with
    // them in one walk of each queue: a walk for each object that leaves would make a level's
    // delete cost the square of its objects. Only a state no entry names goes at once.
    bool queued = false;
    for (size_t j = 0; j < state->GetClientCount() && !queued; ++j)
        queued = state->GetClient(j).m_iQueued > 0;
    // Freeing at once is limited to the last state, since taking it off the end moves no other. It
    // also needs no walk open, because a walk may be at this very object.
    if (m_iWalks == 0 && !queued && !m_aObjects.empty() && m_aObjects.back().get() == state)
    {
        m_aObjects.pop_back();
        return;
    }
    ++m_iRemovedHeld;
    // A sweep waits until more than half of the states held are removed ones: with 100 it comes at
    // the 51st. Its cost is so spread over the removals before it.
    if (m_iWalks == 0 && m_iRemovedHeld > int32_t(m_aObjects.size() / 2))
        DropRemovedStates();
}

void CReplicationManager::Unindex(CReplicationState& state)
{
    const int32_t netId = state.GetIndexedNetId();
    auto found = m_ByNetId.find(netId);
    // Another state holds the id, so this one was shadowed and just leaves the count. Say A and
    // then B register as 7: removing B stops here, while removing A erases the entry and puts B in
    // its place.
    if (found == m_ByNetId.end() || found->second != &state)
    {
        --m_iShadowed;
        return;
    }
    m_ByNetId.erase(found);
    if (m_iShadowed == 0)
        return;
    // The next registered with the same id is found from now on.
    for (const std::unique_ptr<CReplicationState>& other : m_aObjects)
        if (other.get() != &state && !other->IsRemoved() && other->GetIndexedNetId() == netId)
        {
            m_ByNetId.emplace(netId, other.get());
            --m_iShadowed;
            return;
        }
}

void CReplicationManager::RemoveAndDestroy(CGSObject& object)
{
    // Done first so that the delete hooks find no state on the object: a server then does not hold
    // it back as a pending deletion.
    RemoveObject(object);
    object.Delete();
}

CGSObject* CReplicationManager::FindObjectByNetId(int32_t iNetId) const
{
    const auto found = m_ByNetId.find(iNetId);
    return found != m_ByNetId.end() ? &found->second->GetObject() : nullptr;
}

size_t CReplicationManager::GetObjectCount() const
{
    return size_t(std::count_if(m_aObjects.begin(), m_aObjects.end(),
                                [](const std::unique_ptr<CReplicationState>& state) { return !state->IsRemoved(); }));
}

// --- Frame ---------------------------------------------------------------------------------------

void CReplicationManager::ResetBudgets(float fFrameSeconds)
{
    // Each connection gets the whole budget, not a share. Bytes left over or overspent last frame
    // are not carried on.
    const uint32_t budget = NetByteBudget(fFrameSeconds);
    for (CReplicationConnection& connection : m_aConnections)
    {
        connection.m_uBudget = budget;
        connection.m_iBytesUsed = 0;
    }
}

// A message's place is its record's offset in a received datagram.
static_assert(NetWire::ReceiveBufferSize <= UINT16_MAX + 1, "a message's place fits 16 bits");

void CReplicationManager::Receive()
{
    m_Lines.Flush(Now());
    if (!m_aUntold.empty())
    {
        // Connections that went with their game server or client since the last frame.
        CDeferredDeleteScope deferDeletes;
        std::vector<int32_t> untold;
        untold.swap(m_aUntold);
        for (int32_t id : untold)
            TellConnectionEnd(id);
    }
    m_uSpawnsReceived = 0;
    // The first spawns of a frame count as already prepared for. PrepareForSpawn acts when the
    // total reaches this mark, so if BurstSpawns were 4, spawns 1 to 3 would pass and the 4th
    // would prepare a step.
    m_uBytesPrepared = BurstSpawns * SpawnBytes;
    {
        CWalk walk(*this);
        CDeferredDeleteScope deferDeletes;
        for (size_t i = 0; i < m_aConnections.size(); ++i)
        {
            // The connection is looked up by index each time, because a message may run Java that
            // ends it or adds another and so moves the vector's storage.
            while (!m_aConnections[i].m_bGone && m_aConnections[i].m_pLink &&
                   m_aConnections[i].m_pLink->PopGameMessage(m_Incoming))
                if (m_Incoming.Size() > 0)
                    CheckIncomingData(m_Incoming.m_aData.data(), std::min(m_Incoming.Size(), ReceiveCapacity), i,
                                      m_Incoming.m_iPacket, uint16_t(m_Incoming.m_iPlace));
        }
    }
    // Looked up for each intake: Java told of a join may replace the server.
    if (m_bServer)
    {
        // Reached with the walk above closed: EndConnection reads a link's last messages, and
        // settles, only when no walk is open.
        if (CNetServer* server = CNetServer::Instance())
            server->HandleNewClients();
        if (CNetServer* server = CNetServer::Instance())
            server->HandleDroppedClients();
    }
    else if (CNetClient* client = CNetClient::Instance())
        client->HandleDroppedServer();
}

void CReplicationManager::Send(float fTime)
{
    m_fSendTime = fTime;
    CWalk walk(*this);
    CDeferredDeleteScope deferDeletes;
    if (m_bServer)
        ServerSend();
    else
        ClientSend();
}

void CReplicationManager::PrepareForSpawn()
{
    if (++m_uSpawnsReceived * SpawnBytes < m_uBytesPrepared)
        return;
    PrepareHeap(PrepareStep);
    m_uBytesPrepared += PrepareStep;
}

bool CReplicationManager::Affordable(const CReplicationConnection& connection) const
{
    // What still sits in the two buffers is added to the bytes used. Exactly at the budget still
    // passes, so the last entry served can go over it: at 990 of 1000 bytes another entry is
    // served, whatever its size.
    const int64_t spent =
        int64_t(connection.m_iBytesUsed) + int64_t(m_Reliable.GetLength()) + int64_t(m_Unreliable.GetLength());
    return spent <= int64_t(connection.m_uBudget);
}

void CReplicationManager::Enqueue(size_t connection, CReplicationState& state, float fPriority)
{
    // Gathered in m_aIncoming for PlaceIncoming to insert together. m_iQueued goes up at once, so
    // the pending-deletion test in ServerSend does not queue the state a second time.
    m_aConnections[connection].m_aIncoming.push_back({&state, fPriority});
    ++state.GetClient(connection).m_iQueued;
}

void CReplicationManager::PlaceIncoming()
{
    const auto removed = [](const CReplicationQueueEntry& entry) { return entry.m_pState->IsRemoved(); };
    for (CReplicationConnection& connection : m_aConnections)
    {
        std::erase_if(connection.m_aIncoming, removed);
        connection.m_aQueue.InsertAll(connection.m_aIncoming);
        connection.m_aIncoming.clear();
    }
}

void CReplicationManager::AgeAndRequeue(size_t connection)
{
    std::erase_if(m_aSideList, [](const CReplicationQueueEntry& entry) { return entry.m_pState->IsRemoved(); });
    if (connection < m_aConnections.size() && !m_aConnections[connection].m_bGone)
    {
        CReplicationConnection& peer = m_aConnections[connection];
        // Doubled before the served entries return, so those the budget left waiting gain on them:
        // a priority of 1 passed over for three frames becomes 8.
        peer.m_aQueue.Double();
        for (const CReplicationQueueEntry& entry : m_aSideList)
            ++entry.m_pState->GetClient(connection).m_iQueued;
        peer.m_aQueue.InsertAll(m_aSideList);
    }
    // Emptied even when the connection has gone, since the entries point at states that may be
    // freed once the walk ends.
    m_aSideList.clear();
}

void CReplicationManager::CallReplicateHandler(CReplicationState& state, uint8_t uHandlerId)
{
    if (state.HasReplicateHandler(uHandlerId))
        CallBoundReplicateHandler(state, uHandlerId);
}

void CReplicationManager::CallBoundReplicateHandler(CReplicationState& state, uint8_t uHandlerId)
{
    // Opens a field-update record for the object in both buffers, as each set in the handler picks
    // one by its mode. m_pReplicating lets Replicate write for this object alone until the handler
    // returns; the caller must then check whether the object and the connection are still there.
    CGSObject& object = state.GetObject();
    m_Reliable.BeginObject(object);
    m_Unreliable.BeginObject(object);
    m_pReplicating = &state;
    state.CallHandler(uHandlerId);
    m_pReplicating = nullptr;
    m_Reliable.EndObject();
    m_Unreliable.EndObject();
}

void CReplicationManager::ServerSend()
{
    // 1. Relevance of every object to every client.
    for (size_t o = 0; o < m_aObjects.size(); ++o)
    {
        CReplicationState* state = m_aObjects[o].get();
        for (size_t j = 0; j < m_aConnections.size() && !state->IsRemoved(); ++j)
        {
            if (m_aConnections[j].m_bGone)
                continue;
            if (state->IsPendingDeletion())
            {
                CReplicationClientRecord& client = state->GetClient(j);
                client.m_bRelevant = false;
                client.m_iMessagesNotSent = 0;
                // A deleted object still held by the client is queued once, so that its delete
                // goes out even when nothing else would serve it.
                if (client.m_bSpawned && client.m_iQueued == 0)
                    Enqueue(j, *state, state->GetPriority() * 10.0f);
                continue;
            }
            // The relevance test runs with this client's position and view in place; the view is
            // taken back before the state is used for anything else.
            m_vCurrentClientPosition = m_aConnections[j].m_vClientPosition;
            state->SetClientView(j, m_aConnections[j].m_iClientId);
            const bool relevant = state->IsRelevant();
            if (state->IsRemoved())
                break;
            state->RestoreServerView();
            const CReplicationClientRecord& before = state->GetClient(j);
            // True when the object comes into the client's view, or when the client has no copy
            // yet and the object is not one to delete while irrelevant. If it is irrelevant in the
            // second case, ServeServerEntry sends a spawn and then a deactivate.
            const bool queue = (relevant && !before.m_bRelevant) || (!before.m_bSpawned && !state->DeleteIfNotRelevant());
            if (state->IsRemoved() || j >= state->GetClientCount() || m_aConnections[j].m_bGone)
                break;
            if (queue)
                Enqueue(j, *state, state->GetPriority() * 10.0f);
            CReplicationClientRecord& client = state->GetClient(j);
            // Messages sent while it was not relevant to the client went nowhere; said when the
            // client is to get the object now (it joined, or the object came into its view).
            if (relevant && !client.m_bRelevant)
                m_aConnections[j].m_iMessagesBeforeHeld += client.m_iMessagesNotSent;
            client.m_iMessagesNotSent = 0;
            client.m_bRelevant = relevant;
        }
    }
    for (size_t j = 0; j < m_aConnections.size(); ++j)
    {
        CReplicationConnection& connection = m_aConnections[j];
        if (connection.m_iMessagesBeforeHeld > 0 && !connection.m_bGone)
            m_Lines.SayFor(Now(), CNetLogLines::ToConsole, "messages before relevance " + PeerName(j),
                           "[CReplicationManager::Send] %d object messages were not sent to client %d: their objects "
                           "were not relevant to it yet\n",
                           connection.m_iMessagesBeforeHeld, connection.m_iClientId);
        connection.m_iMessagesBeforeHeld = 0;
    }
    PlaceIncoming();

    // 2. Each client's queue, as far as its budget goes.
    for (size_t j = 0; j < m_aConnections.size(); ++j)
    {
        if (m_aConnections[j].m_bGone)
            continue;
        // Tells Replicate and SendMessage that a client is being written; at -1 Replicate does
        // nothing and SendMessage goes by its mode.
        m_iCurrentConnection = int32_t(j);
        m_Reliable.Begin(j);
        m_Unreliable.Begin(j);
        m_aSideList.clear();
        while (j < m_aConnections.size() && !m_aConnections[j].m_bGone && !m_aConnections[j].m_aQueue.Empty() &&
               Affordable(m_aConnections[j]))
        {
            // Served entries go to m_aSideList, not back into the queue, so the loop comes to an
            // end even with budget to spare.
            const CReplicationQueueEntry entry = m_aConnections[j].m_aQueue.PopFront();
            --entry.m_pState->GetClient(j).m_iQueued;
            if (!entry.m_pState->IsRemoved())
                ServeServerEntry(j, entry);
        }
        AgeAndRequeue(j);
        m_iCurrentConnection = -1;
        m_Reliable.End();
        m_Unreliable.End();
    }

    // 3. Deleted objects no client holds any more.
    DestroyPendingDeletions();
}

// Brings the client's copy in line with m_bRelevant: spawned or activated when true, deleted or
// deactivated when false. An entry put on m_aSideList returns to the queue after the walk; one
// that is not stays out until ServerSend queues the state anew.
void CReplicationManager::ServeServerEntry(size_t j, CReplicationQueueEntry entry)
{
    CReplicationState& state = *entry.m_pState;
    CGSObject& object = state.GetObject();
    const int32_t clientId = m_aConnections[j].m_iClientId;
    CReplicationClientRecord& client = state.GetClient(j);
    const bool owner = state.GetOwner() == clientId;
    if (client.m_bRelevant)
    {
        if (!client.m_bSpawned)
        {
            m_Reliable.WriteSpawn(state, owner);
            client.m_bSpawned = true;
            client.m_bActive = true;
            // What was sent before the spawn says nothing about the new copy, so the changed test
            // starts afresh for this client.
            state.ResetLastValues(j);
        }
        else if (!client.m_bActive)
        {
            m_Reliable.WriteObjectRecord(RecordActivate, object);
            client.m_bActive = true;
        }
        // Writing the spawn does not set m_bNetSpawned, so until something else has, the object is
        // kept in the queue but its handler, and with it the fields, must wait.
        if (client.m_bNetSpawned)
        {
            state.SetClientView(j, clientId);
            CallReplicateHandler(state, HandlerOnReplicateServer);
            // The handler is Java and may have removed the object or ended the connection. Past it
            // the record is fetched again, since client may refer to one that has moved.
            if (state.IsRemoved() || j >= m_aConnections.size() || m_aConnections[j].m_bGone)
                return;
            state.RestoreServerView();
            state.GetClient(j).m_bNetInit = false;
            // An entry that came in at ten times its priority goes back at its plain one from here
            // on; before m_bNetSpawned it keeps the higher.
            entry.m_fPriority = state.GetPriority();
        }
        m_aSideList.push_back(entry);
    }
    else if (client.m_bSpawned)
    {
        if (state.IsPendingDeletion() || state.DeleteIfNotRelevant())
        {
            if (state.IsRemoved() || j >= m_aConnections.size() || m_aConnections[j].m_bGone)
                return;
            m_Reliable.WriteObjectRecord(RecordDeleteObject, object);
            CReplicationClientRecord& after = state.GetClient(j);
            after.m_bSpawned = false;
            after.m_bActive = false;
        }
        else
        {
            if (state.IsRemoved() || j >= m_aConnections.size() || m_aConnections[j].m_bGone)
                return;
            m_Reliable.WriteObjectRecord(RecordDeactivate, object);
            state.GetClient(j).m_bActive = false;
        }
    }
    else if (!state.IsPendingDeletion())
    {
        // Held by the client without being shown there.
        m_Reliable.WriteSpawn(state, owner);
        client.m_bSpawned = true;
        m_Reliable.WriteObjectRecord(RecordDeactivate, object);
        client.m_bActive = false;
        state.ResetLastValues(j);
    }
}

void CReplicationManager::DestroyPendingDeletions()
{
    for (size_t o = 0; o < m_aObjects.size(); ++o)
    {
        CReplicationState& state = *m_aObjects[o];
        if (state.IsRemoved() || !state.IsPendingDeletion())
            continue;
        bool held = false;
        // m_bSpawned falls when the delete record is written, so an object whose delete the budget
        // held up lives on for another frame. A gone connection holds nothing back.
        for (size_t j = 0; j < state.GetClientCount() && !held; ++j)
            held = state.GetClient(j).m_bSpawned && !m_aConnections[j].m_bGone;
        if (held)
            continue;
        CGSObject& object = state.GetObject();
        // Send's walk is open, so RemoveObject marks the state and leaves it in m_aObjects, and o
        // keeps its meaning. It comes before the delete because it still reads the object.
        RemoveObject(object);
        // Ended (Java OnDestroy) when Java deleted it; only its memory is left.
        delete &object;
    }
}

void CReplicationManager::ClientSend()
{
    if (m_aConnections.empty() || m_aConnections[0].m_bGone)
        return;
    m_iCurrentConnection = 0;
    m_Reliable.Begin(0);
    m_Unreliable.Begin(0);
    m_aSideList.clear();
    PlaceUnparked();
    ParkAppended();
    m_bClientWalk = true;
    m_bWalkCursor = false;
    while (!m_aConnections.empty() && !m_aConnections[0].m_bGone && !m_aConnections[0].m_aQueue.Empty() &&
           Affordable(m_aConnections[0]))
    {
        const CReplicationQueueEntry entry = m_aConnections[0].m_aQueue.PopFront();
        --entry.m_pState->GetClient(0).m_iQueued;
        m_WalkCursor = entry;
        m_bWalkCursor = true;
        if (!entry.m_pState->IsRemoved())
            ServeClientEntry(entry);
    }
    const bool live = !m_aConnections.empty() && !m_aConnections[0].m_bGone;
    // Stopped by the budget, the walk left the parked entries behind its last one unserved, as
    // the rest of the queue.
    if (live && m_aConnections[0].m_bParking && !Affordable(m_aConnections[0]) &&
        (!m_aConnections[0].m_aQueue.Empty() || !m_aConnections[0].m_aParked.empty()))
        UnparkAll();
    m_bClientWalk = false;
    // Asked before AgeAndRequeue, which refills the queue with the entries just served.
    const bool whole = live && m_aConnections[0].m_aQueue.Empty();
    AgeAndRequeue(0);
    if (whole)
        ParkIdle();
    m_iCurrentConnection = -1;
    m_Reliable.End();
    m_Unreliable.End();
}

void CReplicationManager::ServeClientEntry(CReplicationQueueEntry entry)
{
    CReplicationState& state = *entry.m_pState;
    CReplicationClientRecord& client = state.GetClient(0);
    if (!client.m_bNetSpawned)
    {
        client.m_bNetSpawned = true;
        m_Reliable.WriteConfirmSpawn(state.GetObject());
    }
    const bool handler = state.HasReplicateHandler(HandlerOnReplicateClient);
    if (handler)
        CallBoundReplicateHandler(state, HandlerOnReplicateClient);
    if (state.IsRemoved() || m_aConnections.empty() || m_aConnections[0].m_bGone)
        return;
    entry.m_fPriority = state.GetPriority();
    m_aSideList.push_back(entry);
    // Serving it again does nothing until its State changes.
    CReplicationClientRecord& after = state.GetClient(0);
    after.m_bParkable = !handler;
    m_aConnections[0].m_iParkable += after.m_bParkable;
}

void CReplicationManager::Replicate(CGSObject& object, int32_t iSet)
{
    // Only the object whose handler runs writes: its field-update record is the one open.
    if (m_iCurrentConnection < 0 || !m_pReplicating || &m_pReplicating->GetObject() != &object)
        return;
    CReplicationState& state = *m_pReplicating;
    const CScriptClass* record = object.GetClass();
    const CReplicationSet* set = record ? record->GetReplicationSet(iSet) : nullptr;
    const size_t connection = size_t(m_iCurrentConnection);
    if (!set || iSet < 0 || connection >= state.GetClientCount())
        return;
    CReplicationBuffer& buffer = (set->m_iMode & CReplicationSet::ModeReliable) ? m_Reliable : m_Unreliable;
    if (buffer.GetOpenObject() != &object || iSet > MaxSetIndex)
        return;
    CReplicationSetRecord* setRecord = state.GetSetRecord(connection, size_t(iSet));
    if (!setRecord)
        return;
    std::vector<SFieldSlot>& slots = setRecord->m_aLastSent;
    // A slot added here is 16 zero bytes, so its field first counts as changed when its key
    // differs from zero.
    if (slots.size() < set->m_aEntries.size())
        slots.resize(set->m_aEntries.size());
    const int32_t count = int32_t(set->m_aEntries.size());
    const bool always = (set->m_iMode & CReplicationSet::ModeAlways) != 0;
    buffer.BeginSet(iSet, int32_t(set->m_aEntries.size()));
    SFieldValue value;
    for (int32_t i = 0; i < count; ++i)
    {
        const CScriptField* field = set->m_aEntries[size_t(i)];
        // An empty entry still uses up its number, so the fields after it keep theirs.
        if (!field)
            continue;
        ReadFieldValue(*field, object, m_Access, value);
        // Called even for a set in ModeAlways, so that the slot follows what is sent. With three
        // fields and a change in the second, MarkField gets 1 alone; in ModeAlways it gets 0, 1
        // and 2.
        const bool changed = TakeChangedValue(*field, value, slots[size_t(i)]);
        if (changed || always)
            buffer.MarkField(i, value);
    }
    buffer.EndSet();
}

// --- Object messages -----------------------------------------------------------------------------

void CReplicationManager::SendMessage(CGSObject& object, uint8_t uId, int32_t iLength, const uint8_t* pData,
                                      float fTime, int iMode, int32_t iTarget, bool bReliable)
{
    CReplicationState* state = object.GetReplicationState();
    if (!state || &state->GetManager() != this)
        return;
    iLength = std::clamp(iLength, 0, MaxMessagePayload);
    if (m_iCurrentConnection >= 0)
    {
        // Inside a replication handler: to the client being written, whatever the mode.
        CReplicationConnection& connection = m_aConnections[size_t(m_iCurrentConnection)];
        // A message that does not fit is dropped, not kept for later: with a budget of 500 and 450
        // used, 50 bytes go and 51 do not.
        if (connection.m_bGone || int64_t(connection.m_uBudget) < int64_t(iLength) + connection.m_iBytesUsed)
            return;
        // The record reopened afterwards is that of the object whose handler runs, whichever
        // object sent the message.
        CGSObject* replicated = m_Reliable.GetOpenObject();
        // Closed in both buffers first, so that the message becomes a record of its own and not
        // part of an open one.
        m_Reliable.EndObject();
        m_Unreliable.EndObject();
        (bReliable ? m_Reliable : m_Unreliable).WriteMessage(object, uId, iLength, pData);
        if (replicated)
        {
            m_Reliable.BeginObject(*replicated);
            m_Unreliable.BeginObject(*replicated);
        }
        return;
    }
    const float sendTime = m_fSendTime;
    m_fSendTime = fTime;
    for (size_t j = 0; j < m_aConnections.size() && j < state->GetClientCount(); ++j)
    {
        const CReplicationConnection& connection = m_aConnections[j];
        if (connection.m_bGone || !Selected(iMode, connection.m_iClientId, state->GetOwner(), iTarget))
            continue;
        if (!state->GetClient(j).m_bRelevant)
        {
            // Counted for ServerSend, which reports the number when the object becomes relevant to
            // the client.
            ++state->GetClient(j).m_iMessagesNotSent;
            continue;
        }
        if (int64_t(connection.m_uBudget) < int64_t(iLength) + connection.m_iBytesUsed)
            continue;
        m_Reliable.Begin(j);
        m_Unreliable.Begin(j);
        (bReliable ? m_Reliable : m_Unreliable).WriteMessage(object, uId, iLength, pData);
        m_Reliable.End();
        m_Unreliable.End();
    }
    m_fSendTime = sendTime;
}

void CReplicationManager::DeliverMessage(CGSObject& object, uint8_t uId, int32_t iLength, const uint8_t* pData,
                                         float fTime, int32_t iSender)
{
    // Filled before either handler runs, because the Java handler is passed no arguments here and
    // gets at the message through the buffer HookGetMessageBuffer returns.
    m_Message.Receive(&object, uId, iLength, pData, fTime, iSender);
    // Ids from JavaMessageBit up go to Java and lower ones to the engine. A Java message for an
    // object without replication state is dropped.
    if (uId >= CObjectMessage::JavaMessageBit)
    {
        if (CReplicationState* state = object.GetReplicationState())
            state->CallHandler(HandlerOnMessage);
    }
    else
        object.OnEngineMessage(uId, m_Message);
}
