/*
 * Carries one object message at a time through a single payload buffer, in either direction. A
 * sender begins a message, packs values and sends it, which passes the bytes to the replication
 * manager; a receiver loads wire bytes into the same buffer, unpacks them and ends. The payload's
 * mode tells the two uses apart and makes packing and sending do nothing outside a message being
 * written.
 */
#include "net/NetworkMessage.h"

#include "core/EngineGlobals.h"
#include "core/GameTimer.h"
#include "core/Log.h"
#include "net/ReplicationManager.h"
#include "platform/HandleTable.h"
#include "script/Script.h"


float CNetworkMessage::CurrentTime()
{
    const CGameTimer* timer = EngineManager(&CEngineGlobals::m_Timer);
    return timer ? timer->GameTime() : 0.0f;
}

void CNetworkMessage::Begin(CGSObject* object, uint8_t id, uint8_t)
{
    BeginMessage(object, id, CurrentTime());
}

void CNetworkMessage::BeginMessage(CGSObject* object, uint8_t uId, float fTime)
{
    m_iObjectHandle = object ? object->GetHandle() : 0;
    m_iId = uId;
    // Zero means that no time was given: begun with 0 at game time 12.5 the message is stamped
    // 12.5, while a given 3.0 is kept.
    m_fTime = fTime != 0.0f ? fTime : CurrentTime();
    m_Payload.BeginWriting();
}

// Packs reach only a message being written: the buffer also holds the message last received.
void CNetworkMessage::PackInt(int32_t value)
{
    if (Sending())
        m_Payload.PackInt(value);
}

void CNetworkMessage::PackFloat(float value)
{
    if (Sending())
        m_Payload.PackFloat(value);
}

void CNetworkMessage::PackString(const std::string& text)
{
    if (Sending())
        m_Payload.PackString(text);
}

void CNetworkMessage::Send(int mode, CGSObject*)
{
    SendTo(mode, -1);
}

void CNetworkMessage::SendTo(int iMode, int32_t iTarget)
{
    if (!Sending())
        return;
    // Sending mode is left before the checks below, so a message that is refused or has lost its
    // object is finished too: a second send returns at once, and End does not report it.
    m_Payload.SetMode(CMessagePayload::ModeNone);
    if (!m_Payload.AdmitSend())
        return;
    CGSObject* object = EngineHandles().GetAs<CGSObject>(m_iObjectHandle, HandleKindGameObject);
    if (object)
        m_Manager.SendMessage(*object, uint8_t(m_iId), m_Payload.GetLength(), m_Payload.GetData(), m_fTime, iMode,
                              iTarget, true);
}

void CNetworkMessage::Receive(CGSObject* object, uint8_t uId, int32_t iSize, const uint8_t* pData, float fTime,
                              int32_t iSender)
{
    m_iObjectHandle = object ? object->GetHandle() : 0;
    m_iId = uId;
    m_fTime = fTime;
    m_iSender = iSender;
    m_Payload.SetReceived(pData, iSize);
}

int32_t CNetworkMessage::UnPackInt()
{
    return m_Payload.UnPackInt();
}

float CNetworkMessage::UnPackFloat()
{
    return m_Payload.UnPackFloat();
}

std::string CNetworkMessage::UnPackString()
{
    return m_Payload.UnPackString();
}

void CNetworkMessage::End()
{
    // A message that was sent or read to its last byte is already in ModeNone, so only an
    // unfinished one is reported. Wire id 130 is shown as Java 2.
    if (GetMode() != CMessagePayload::ModeNone)
    {
        const bool java = m_iId >= CObjectMessage::JavaMessageBit;
        ConsolePrintf("[CNetworkMessage::End()\n]Komunikat (%s%d) jest nie obsluzony (tryb %s)\n", java ? "Java " : " ",
                      java ? m_iId - CObjectMessage::JavaMessageBit : m_iId,
                      Sending() ? "eModeSending" : "eModeReceiving");
    }
    m_Payload.SetMode(CMessagePayload::ModeNone);
}
