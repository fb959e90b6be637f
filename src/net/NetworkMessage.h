#pragma once

#include "net/MessagePayload.h"
#include "script/Script.h"

#include <cstdint>
#include <string>

class CGSObject;
class CReplicationManager;

// The one object-message buffer of a replication manager, both ways, one message at a time: a
// replicated object's short typed payload to its copies on the other hosts. Java ids travel as the
// Java id + 128; ids below 128 are the engine's own. Payload as CMessagePayload says. Main thread.
class CNetworkMessage : public CObjectMessage
{
public:
    using EMode = CMessagePayload::EMode;

    explicit CNetworkMessage(CReplicationManager& manager) : m_Manager(manager) {}

    // CObjectMessage: an engine message begun now (its time is the current game time).
    void Begin(CGSObject* object, uint8_t id, uint8_t flags) override;
    // A message of the object with the wire id, stamped with the time (a message begun with no
    // time of its own gets the current game time, so that it never carries 0).
    void BeginMessage(CGSObject* object, uint8_t uId, float fTime);
    void PackInt(int32_t value) override;
    void PackFloat(float value) override;
    // The bytes as they are (cp1250 from Java). A value that does not fit breaks the message
    // (CMessagePayload).
    void PackString(const std::string& text) override;
    // CObjectMessage's send: the mode, no particular target.
    void Send(int mode, CGSObject* target) override;
    // Hands the message to the manager (reliable channel) with the mode and target client id; the
    // buffer leaves sending mode. Nothing when no message is being sent or its object is gone;
    // a broken message (a value did not fit) is refused with a warning.
    void SendTo(int iMode, int32_t iTarget);

    // A received message: its payload copied, read from the start.
    void Receive(CGSObject* object, uint8_t uId, int32_t iSize, const uint8_t* pData, float fTime, int32_t iSender);
    // Reading past the end gives 0 and ""; reading the last byte ends receiving mode.
    int32_t UnPackInt() override;
    float UnPackFloat() override;
    std::string UnPackString() override;
    // Reports a message not sent or not read to its end, then leaves either mode.
    void End() override;

    EMode GetMode() const { return m_Payload.GetMode(); }
    int32_t GetId() const { return m_iId; }
    int32_t GetSenderId() const { return m_iSender; }
    float GetTime() const { return m_fTime; }
    int32_t GetLength() const { return m_Payload.GetLength(); }
    const uint8_t* GetData() const { return m_Payload.GetData(); }

    // The game time now, 0 without a game timer.
    static float CurrentTime();

private:
    bool Sending() const { return m_Payload.GetMode() == CMessagePayload::ModeSending; }

    CReplicationManager& m_Manager;
    float m_fTime = 0.0f;
    int32_t m_iObjectHandle = 0;  // the object's handle: a deleted object sends nothing
    int32_t m_iId = 0;
    CMessagePayload m_Payload;
    int32_t m_iSender = -1;
};
