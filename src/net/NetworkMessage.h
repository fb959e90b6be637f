#pragma once

#include "net/ReplicationWire.h"
#include "script/Script.h"

#include <array>
#include <cstdint>
#include <string>

class CGSObject;
class CReplicationManager;

// The one object-message buffer of a replication manager, both ways, one message at a time: a
// replicated object's short typed payload to its copies on the other hosts. Java ids travel as the
// Java id + 128; ids below 128 are the engine's own. Payload: int and float as 4 little-endian
// bytes, a string as a length byte and its bytes; at most 255 bytes, and a pack that would pass
// them is ignored. Main thread.
class CNetworkMessage : public CObjectMessage
{
public:
    enum EMode
    {
        ModeNone = 0,
        ModeSending = 1,
        ModeReceiving = 2,
    };

    explicit CNetworkMessage(CReplicationManager& manager) : m_Manager(manager) {}

    // CObjectMessage: an engine message begun now (its time is the current game time).
    void Begin(CGSObject* object, uint8_t id, uint8_t flags) override;
    // A message of the object with the wire id, stamped with the time (a message begun with no
    // time of its own gets the current game time, so that it never carries 0).
    void BeginMessage(CGSObject* object, uint8_t uId, float fTime);
    void PackInt(int32_t value) override;
    void PackFloat(float value) override;
    // The bytes as they are (cp1250 from Java).
    void PackString(const std::string& text) override;
    // CObjectMessage's send: the mode, no particular target.
    void Send(int mode, CGSObject* target) override;
    // Hands the message to the manager (reliable channel) with the mode and target client id; the
    // buffer leaves sending mode. Nothing when no message is being sent or its object is gone.
    void SendTo(int iMode, int32_t iTarget);

    // A received message: its payload copied, read from the start.
    void Receive(CGSObject* object, uint8_t uId, int32_t iSize, const uint8_t* pData, float fTime, int32_t iSender);
    // Reading past the end gives 0 and ""; reading the last byte ends receiving mode.
    int32_t UnPackInt() override;
    float UnPackFloat() override;
    std::string UnPackString() override;
    // Reports a message not sent or not read to its end, then leaves either mode.
    void End() override;

    EMode GetMode() const { return m_eMode; }
    int32_t GetId() const { return m_iId; }
    int32_t GetSenderId() const { return m_iSender; }
    float GetTime() const { return m_fTime; }
    int32_t GetLength() const { return m_iLength; }
    const uint8_t* GetData() const { return m_aData.data(); }

    // The game time now, 0 without a game timer.
    static float CurrentTime();

private:
    bool Fits(int32_t iBytes) const
    {
        return m_eMode == ModeSending && m_iLength + iBytes <= ReplicationWire::MaxMessagePayload;
    }
    bool Take(int32_t iBytes);

    CReplicationManager& m_Manager;
    float m_fTime = 0.0f;
    int32_t m_iObjectHandle = 0;  // the object's handle: a deleted object sends nothing
    int32_t m_iId = 0;
    int32_t m_iLength = 0;  // written, or received
    std::array<uint8_t, 256> m_aData {};
    int32_t m_iPosition = 0;
    int32_t m_iSender = -1;
    EMode m_eMode = ModeNone;
};
