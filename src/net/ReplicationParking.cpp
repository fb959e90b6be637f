// A client's parked queue entries: the objects whose serving does nothing wait out of the queue,
// at places that say where the queue would hold them.
#include "net/ReplicationManager.h"

#include "script/ScriptNatives.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// A priority as the queue holds it: one that is not a number waits behind every other.
float Held(float fPriority)
{
    return std::isnan(fPriority) ? -std::numeric_limits<float>::infinity() : fPriority;
}

constexpr uint32_t MaxPlace = uint32_t(1) << 31;
}  // namespace

bool CReplicationManager::PlacedBefore(const CReplicationQueueEntry& a, const CReplicationQueueEntry& b) const
{
    const CReplicationConnection& peer = m_aConnections[0];
    const uint32_t placeA = a.m_pState->GetClient(0).m_uPlace;
    const uint32_t placeB = b.m_pState->GetClient(0).m_uPlace;
    // Entries appended since the last send stand behind the others, in the order they came.
    const bool newA = placeA >= peer.m_uSortedEnd;
    const bool newB = placeB >= peer.m_uSortedEnd;
    if (newA != newB)
        return newB;
    if (!newA && Held(a.m_fPriority) != Held(b.m_fPriority))
        return Held(a.m_fPriority) > Held(b.m_fPriority);
    return placeA < placeB;
}

void CReplicationManager::StateChanged(CReplicationState& state)
{
    if (m_bServer || m_aConnections.empty() || m_aConnections[0].m_bGone || state.GetClientCount() == 0)
        return;
    CReplicationConnection& peer = m_aConnections[0];
    CReplicationClientRecord& client = state.GetClient(0);
    // The new State may answer OnReplicateClient.
    client.m_bParkable = false;
    if (client.m_iParkedAt < 0)
        return;
    const size_t at = size_t(client.m_iParkedAt);
    peer.m_aUnparked.push_back(peer.m_aParked[at]);
    peer.m_aParked[at] = peer.m_aParked.back();
    peer.m_aParked[at].m_pState->GetClient(0).m_iParkedAt = int32_t(at);
    peer.m_aParked.pop_back();
    client.m_iParkedAt = -1;
    // Inside the walk its place may lie ahead of the entry being served: it is served this frame.
    if (m_bClientWalk)
        UnparkAll();
}

void CReplicationManager::ParkAppended()
{
    CReplicationConnection& peer = m_aConnections[0];
    if (!peer.m_bParking)
        return;
    size_t appended = 0;
    for (size_t i = peer.m_aQueue.Size(); i > 0; --i, ++appended)
        if (peer.m_aQueue[i - 1].m_pState->GetClient(0).m_uPlace < peer.m_uSortedEnd)
            break;
    if (appended == 0)
        return;
    // Serving them would do nothing: they wait parked from the start, at their places behind the
    // rest. Room for all of them at once: a join's thousands do not grow the list step by step.
    peer.m_aParked.reserve(peer.m_aParked.size() + appended);
    peer.m_aQueue.EraseIf([&peer](const CReplicationQueueEntry& entry) {
        CReplicationState& state = *entry.m_pState;
        CReplicationClientRecord& client = state.GetClient(0);
        if (client.m_uPlace < peer.m_uSortedEnd || state.IsRemoved() || !client.m_bNetSpawned ||
            state.HasReplicateHandler(HandlerOnReplicateClient))
            return false;
        client.m_bParkable = true;
        client.m_iParkedAt = int32_t(peer.m_aParked.size());
        peer.m_aParked.push_back(entry);
        return true;
    });
}

void CReplicationManager::PlaceUnparked()
{
    CReplicationConnection& peer = m_aConnections[0];
    if (peer.m_aUnparked.empty())
        return;
    const auto before = [this](const CReplicationQueueEntry& a, const CReplicationQueueEntry& b) {
        return PlacedBefore(a, b);
    };
    std::sort(peer.m_aUnparked.begin(), peer.m_aUnparked.end(), before);
    peer.m_aQueue.Merge(peer.m_aUnparked, before);
    peer.m_aUnparked.clear();
}

void CReplicationManager::UnparkAll()
{
    CReplicationConnection& peer = m_aConnections[0];
    if (!peer.m_bParking)
        return;
    std::vector<CReplicationQueueEntry> back = std::move(peer.m_aParked);
    back.insert(back.end(), peer.m_aUnparked.begin(), peer.m_aUnparked.end());
    peer.m_aParked.clear();
    peer.m_aUnparked.clear();
    for (const CReplicationQueueEntry& entry : back)
        entry.m_pState->GetClient(0).m_iParkedAt = -1;
    const auto before = [this](const CReplicationQueueEntry& a, const CReplicationQueueEntry& b) {
        return PlacedBefore(a, b);
    };
    std::sort(back.begin(), back.end(), before);
    // Those the walk has passed were served as it passed them: no call, their class's priority
    // again. The entries it served are in their order, and their priorities are those they were
    // placed by (no class's has changed while entries were parked).
    size_t passed = 0;
    if (m_bClientWalk && m_bWalkCursor)
        passed = size_t(std::partition_point(back.begin(), back.end(),
                                             [&](const CReplicationQueueEntry& entry) {
                                                 return before(entry, m_WalkCursor);
                                             }) -
                        back.begin());
    if (passed > 0)
    {
        std::vector<CReplicationQueueEntry> served;
        served.reserve(m_aSideList.size() + passed);
        for (size_t i = 0; i < passed; ++i)
        {
            --back[i].m_pState->GetClient(0).m_iQueued;
            back[i].m_fPriority = back[i].m_pState->GetPriority();
        }
        std::merge(m_aSideList.begin(), m_aSideList.end(), back.begin(), back.begin() + ptrdiff_t(passed),
                   std::back_inserter(served), before);
        m_aSideList.swap(served);
    }
    peer.m_aQueue.Merge(std::span(back).subspan(passed), before);
    peer.m_bParking = false;
}

void CReplicationManager::ParkIdle()
{
    CReplicationConnection& peer = m_aConnections[0];
    // Places far along (a long game's spawns) are numbered afresh from the queue's order.
    if (peer.m_uNextPlace > MaxPlace)
        UnparkAll();
    if (!peer.m_bParking)
    {
        // The queue was served whole and each entry placed by its priority: where it stands is
        // its place from now on.
        uint32_t place = 0;
        for (const CReplicationQueueEntry& entry : peer.m_aQueue)
            entry.m_pState->GetClient(0).m_uPlace = place++;
        peer.m_uNextPlace = place;
        peer.m_bParking = true;
    }
    peer.m_uSortedEnd = peer.m_uNextPlace;
    if (peer.m_iParkable == 0)
        return;
    peer.m_iParkable = 0;
    peer.m_aQueue.EraseIf([&peer](const CReplicationQueueEntry& entry) {
        CReplicationClientRecord& client = entry.m_pState->GetClient(0);
        if (!client.m_bParkable || entry.m_pState->IsRemoved())
            return false;
        client.m_iParkedAt = int32_t(peer.m_aParked.size());
        peer.m_aParked.push_back(entry);
        return true;
    });
}
