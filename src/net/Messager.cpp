#include "net/Messager.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "net/Net.h"
#include "platform/ByteOrder.h"
#include "script/Script.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint8_t FrameMarker = 1;
constexpr int32_t FrameHeaderSize = 3;
// A frame's burst of the largest messages the level takes at once waits whole for its frame.
static_assert(CNetHost::MaxFreeIncomingBytes >=
                  CNetHost::MaxFreeIncoming * (FrameHeaderSize + ReplicationWire::MaxMessagePayload + CNetHost::FreeRecordCost),
              "the received free messages' bounds hold a burst of the largest ones");
constexpr size_t ReceiveBufferSize = 4096;

// Never destroyed: a messager held by a static object may go after the statics of this file.
std::vector<CMessager*>& LiveMessagers()
{
    static std::vector<CMessager*>& messagers = *new std::vector<CMessager*>();
    return messagers;
}

// A receiver is dropped from whichever messager holds it.
void HookRemoveReceiver(CGSObject* object)
{
    for (CMessager* messager : LiveMessagers())
        messager->RemoveReceiver(object);
}
}  // namespace

// --- CFreeNetworkMessage -------------------------------------------------------------------------

void CFreeNetworkMessage::Begin(int32_t iId)
{
    m_iId = iId;
    m_Payload.BeginWriting();
}

void CFreeNetworkMessage::Send(int32_t iKind, const char* sHost, int32_t iPort)
{
    if (!m_Payload.AdmitSend())
    {
        m_Payload.SetMode(CMessagePayload::ModeNone);
        return;
    }
    m_iPort = iPort;
    m_iKind = iKind != AddressHost ? AddressBroadcast : AddressHost;
    if (m_iKind == AddressHost && sHost && *sHost)
        m_sHost.assign(sHost, strnlen(sHost, HostTextSize - 1));
    m_Messager.OutgoingMessage(m_iId, m_Payload.GetLength(), m_Payload.GetData(), m_iKind, m_sHost.c_str(), m_iPort);
    m_Payload.SetMode(CMessagePayload::ModeNone);
}

void CFreeNetworkMessage::Receive(int32_t iId, int32_t iSize, const uint8_t* pData, const std::string& sHost,
                                  int32_t iPort)
{
    m_iId = iId;
    m_sHost = sHost.substr(0, HostTextSize - 1);
    m_iPort = iPort;
    m_Payload.SetReceived(pData, iSize);
}

void CFreeNetworkMessage::End()
{
    if (GetMode() != CMessagePayload::ModeNone)
        ConsolePrintf("[CFreeNetworkMessage::End()\n]Komunikat (%d) nie zostal w pelni obsluzony (tryb %s)\n", m_iId,
                      GetMode() == CMessagePayload::ModeSending ? "eModeSending" : "eModeReceiving");
    m_Payload.SetMode(CMessagePayload::ModeNone);
}

// --- CMessager -------------------------------------------------------------------------------------

CMessager::CMessager(CNetHost* pHost)
    : m_Incoming(*this), m_Outgoing(*this), m_pHost(pHost), m_aReceiveBuffer(ReceiveBufferSize)
{
    LiveMessagers().push_back(this);
    ScriptImports().m_pfnRemoveMessageReceiver = &HookRemoveReceiver;
}

CMessager::~CMessager()
{
    std::erase(LiveMessagers(), this);
    if (LiveMessagers().empty())
        ScriptImports().m_pfnRemoveMessageReceiver = nullptr;
    // The objects no longer need to leave us when they go.
    for (CGSObject* object : m_aReceivers)
        if (object && std::none_of(LiveMessagers().begin(), LiveMessagers().end(),
                                   [object](const CMessager* other) {
                                       return std::find(other->m_aReceivers.begin(), other->m_aReceivers.end(),
                                                        object) != other->m_aReceivers.end();
                                   }))
            object->ClearRegisteredFlag(CGSObject::RegisteredFreeMessages);
}

CMessager* CMessager::Instance()
{
    return g_pEngine ? g_pEngine->m_pMessager : nullptr;
}

bool CMessager::OutgoingMessage(int32_t iId, int32_t iLength, const uint8_t* pData, int32_t iKind, const char* sHost,
                                int32_t iPort)
{
    if (!m_pHost)
        return false;
    CNetAddress address;
    if (iKind == CFreeNetworkMessage::AddressHost)
    {
        if (!address.Resolve(sHost ? sHost : "", iPort))
        {
            CrashLogPrintf("[CMessager::OutgoingMessage]: destination HOST not found: ");
            CrashLogPrintf("NAME:%s\n", sHost ? sHost : "");
            CNetErrorState::Set(CNetErrorState::ErrorHostNotFound, CNetErrorState::SideClient, 0);
            return false;
        }
    }
    else
        address.SetBroadcast(iPort);
    return SendFrame(iId, iLength, pData, address);
}

bool CMessager::SendFrame(int32_t iId, int32_t iLength, const uint8_t* pData, const CNetAddress& address)
{
    iLength = std::clamp(iLength, 0, ReplicationWire::MaxMessagePayload);
    uint8_t frame[FrameHeaderSize + ReplicationWire::MaxMessagePayload];
    frame[0] = FrameMarker;
    frame[1] = uint8_t(iId);
    frame[2] = uint8_t(iLength);
    if (iLength > 0)
        std::memcpy(frame + FrameHeaderSize, pData, size_t(iLength));
    return m_pHost->SendFreeMessage(frame, FrameHeaderSize + iLength, address);
}

void CMessager::SendToPeers()
{
    if (!m_pHost || !m_Outgoing.AdmitSend())
        return;
    // Every peer linked to the game server (or the client's server), whichever level took its
    // link: a server that made its next level while its clients are still in the one before tells
    // them so from either.
    int32_t reached = 0;
    const auto sendToPeersOf = [this, &reached](CNetConnectionHandler* handler) {
        CReplicationManager* manager = CReplicationManager::FromHandler(handler);
        if (!manager)
            return;
        for (size_t i = 0; i < manager->GetConnectionCount(); ++i)
        {
            const CReplicationConnection& connection = manager->GetConnection(i);
            if (connection.m_bGone || !connection.m_pLink)
                continue;
            SendFrame(m_Outgoing.GetId(), m_Outgoing.GetLength(), m_Outgoing.GetData(),
                      connection.m_pLink->GetGameAddress());
            ++reached;
        }
    };
    const char* nobody = nullptr;
    if (CNetServer* server = CNetServer::Instance())
    {
        server->ForEachLinkHolder(sendToPeersOf);
        nobody = "no CLIENT is linked to the SERVER";
    }
    else if (CNetClient* client = CNetClient::Instance())
    {
        client->ForEachLinkHolder(sendToPeersOf);
        nobody = "the CLIENT is not linked to a SERVER";
    }
    if (reached > 0)
    {
        m_bToldNobody = false;
        return;
    }
    // Said once, not at every send: a server may tell its peers something every frame before any
    // has joined. Said again once a send has reached someone in between.
    if (m_bToldNobody)
        return;
    m_bToldNobody = true;
    CrashLogPrintf("[CMessager::SendToPeers]: the free message %d to every peer reached nobody: %s (said once, until "
                   "one reaches a peer again)\n",
                   m_Outgoing.GetId(), nobody ? nobody : "there is no game server or client");
}

void CMessager::HandleIncomingMessages()
{
    if (!m_pHost)
        return;
    CFreeMessageRecord record;
    // Kept from frame to frame; taken while in use, should a receiver's Java ever come back here.
    std::vector<CGSObject*> held = std::move(m_aHeld);
    while (m_pHost->PopFreeMessage(record))
    {
        const size_t size = std::min(record.m_aData.size(), m_aReceiveBuffer.size());
        if (size == 0)
            continue;
        std::memcpy(m_aReceiveBuffer.data(), record.m_aData.data(), size);
        // Only a frame reaches the receivers, and only the first frame of a packet.
        if (size < size_t(FrameHeaderSize) || m_aReceiveBuffer[0] != FrameMarker)
            continue;
        const int32_t id = m_aReceiveBuffer[1];
        const int32_t length = std::min<int32_t>(m_aReceiveBuffer[2], int32_t(size) - FrameHeaderSize);
        m_Incoming.Receive(id, length, m_aReceiveBuffer.data() + FrameHeaderSize, record.m_Address.GetText(),
                           record.m_Address.GetPort());
        CDeferredDeleteScope deferDeletes;
        // The message goes to those registered as it is handed out. A receiver may register
        // others meanwhile (a client following its server makes a level whose objects listen):
        // they hear the next message, not this one, which would otherwise reach every receiver
        // each of them makes, without end. One may also unregister others (or itself): an entry
        // no longer holding whom it held then is skipped, as are those of a level a receiver
        // deleted. Entries never move, and nothing is freed while the deletes are deferred.
        held.assign(m_aReceivers.begin(), m_aReceivers.end());
        for (size_t i = 0; i < held.size(); ++i)
        {
            CGSObject* receiver = held[i];
            if (!receiver || m_aReceivers[i] != receiver || receiver->IsDoomed())
                continue;
            m_Incoming.Rewind();
            receiver->CallHandler(HandlerOnFreeMessage);
        }
    }
    m_aHeld = std::move(held);
}

void CMessager::AddReceiver(CGSObject* object)
{
    if (!object || std::find(m_aReceivers.begin(), m_aReceivers.end(), object) != m_aReceivers.end())
        return;
    object->SetRegisteredFlag(CGSObject::RegisteredFreeMessages);
    auto empty = std::find(m_aReceivers.begin(), m_aReceivers.end(), nullptr);
    if (empty != m_aReceivers.end())
        *empty = object;
    else
        m_aReceivers.push_back(object);
}

void CMessager::RemoveReceiver(CGSObject* object)
{
    for (CGSObject*& entry : m_aReceivers)
        if (entry == object)
            entry = nullptr;
}
