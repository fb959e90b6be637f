#include "net/NetworkMessage.h"

#include "core/EngineGlobals.h"
#include "core/GameTimer.h"
#include "core/Log.h"
#include "net/ReplicationManager.h"
#include "platform/ByteOrder.h"
#include "platform/HandleTable.h"
#include "script/Script.h"

#include <cstring>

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
    m_fTime = fTime != 0.0f ? fTime : CurrentTime();
    m_iLength = 0;
    m_iPosition = 0;
    m_eMode = ModeSending;
}

void CNetworkMessage::PackInt(int32_t value)
{
    if (!Fits(4))
        return;
    WriteU32LE(m_aData.data() + m_iLength, uint32_t(value));
    m_iLength += 4;
}

void CNetworkMessage::PackFloat(float value)
{
    if (!Fits(4))
        return;
    WriteF32LE(m_aData.data() + m_iLength, value);
    m_iLength += 4;
}

void CNetworkMessage::PackString(const std::string& text)
{
    if (text.size() > size_t(ReplicationWire::MaxMessagePayload) || !Fits(1 + int32_t(text.size())))
        return;
    m_aData[size_t(m_iLength)] = uint8_t(text.size());
    std::memcpy(m_aData.data() + m_iLength + 1, text.data(), text.size());
    m_iLength += 1 + int32_t(text.size());
}

void CNetworkMessage::Send(int mode, CGSObject*)
{
    SendTo(mode, -1);
}

void CNetworkMessage::SendTo(int iMode, int32_t iTarget)
{
    if (m_eMode != ModeSending)
        return;
    m_eMode = ModeNone;
    CGSObject* object = EngineHandles().GetAs<CGSObject>(m_iObjectHandle, HandleKindGameObject);
    if (object)
        m_Manager.SendMessage(*object, uint8_t(m_iId), m_iLength, m_aData.data(), m_fTime, iMode, iTarget, true);
}

void CNetworkMessage::Receive(CGSObject* object, uint8_t uId, int32_t iSize, const uint8_t* pData, float fTime,
                              int32_t iSender)
{
    m_iObjectHandle = object ? object->GetHandle() : 0;
    m_iId = uId;
    m_iLength = iSize < 0 ? 0 : (iSize > int32_t(m_aData.size()) ? int32_t(m_aData.size()) : iSize);
    if (m_iLength > 0)
        std::memcpy(m_aData.data(), pData, size_t(m_iLength));
    m_fTime = fTime;
    m_iSender = iSender;
    m_iPosition = 0;
    m_eMode = m_iLength > 0 ? ModeReceiving : ModeNone;
}

bool CNetworkMessage::Take(int32_t iBytes)
{
    if (m_eMode != ModeReceiving || m_iPosition + iBytes > m_iLength)
        return false;
    m_iPosition += iBytes;
    if (m_iPosition >= m_iLength)
        m_eMode = ModeNone;
    return true;
}

int32_t CNetworkMessage::UnPackInt()
{
    return Take(4) ? ReadS32LE(m_aData.data() + m_iPosition - 4) : 0;
}

float CNetworkMessage::UnPackFloat()
{
    return Take(4) ? ReadF32LE(m_aData.data() + m_iPosition - 4) : 0.0f;
}

std::string CNetworkMessage::UnPackString()
{
    if (m_eMode != ModeReceiving || m_iPosition >= m_iLength)
        return {};
    const int32_t length = m_aData[size_t(m_iPosition)];
    // The length is checked against what arrived: a string never reads past the message.
    if (!Take(1 + length))
    {
        m_iPosition = m_iLength;
        m_eMode = ModeNone;
        return {};
    }
    return std::string(reinterpret_cast<const char*>(m_aData.data() + m_iPosition - length), size_t(length));
}

void CNetworkMessage::End()
{
    if (m_eMode != ModeNone)
    {
        const bool java = m_iId >= CObjectMessage::JavaMessageBit;
        ConsolePrintf("[CNetworkMessage::End()\n]Komunikat (%s%d) jest nie obsluzony (tryb %s)\n", java ? "Java " : " ",
                      java ? m_iId - CObjectMessage::JavaMessageBit : m_iId,
                      m_eMode == ModeSending ? "eModeSending" : "eModeReceiving");
    }
    m_eMode = ModeNone;
}
