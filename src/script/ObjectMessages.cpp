// The engine's own object messages, sent to and received from the same object on the other hosts
// of a networked game through the replication manager of the object's level.
#include "script/GSObject.h"

#include "core/Log.h"
#include "script/ObjectMessage.h"
#include "script/ScriptImports.h"

namespace
{
// The message buffer of the object's level; null without a replication manager, and, when
// serverOnly, on a client.
CObjectMessage* MessageBufferOf(CGSObject* object, bool serverOnly)
{
    // A missing level is not an error here: the import is then not called and the caller gets
    // null.
    CGSObject* level = object->GetLevel();
    const SScriptImports& imports = ScriptImports();
    // Stays false unless the import sets it, so a host counts as a client until the import says
    // otherwise.
    bool server = false;
    CObjectMessage* message = level && imports.m_pfnGetMessageBuffer ? imports.m_pfnGetMessageBuffer(level, server)
                                                                       : nullptr;
    // With serverOnly false the buffer passes whatever server holds; with serverOnly true it
    // passes only when server is true.
    return message && (server || !serverOnly) ? message : nullptr;
}
}  // namespace

// Unpacks in the order the Send functions below pack: two ints for PlayAnim, two strings and an
// int for PlayAnimByName. The values are read even when the object is no mesh, because End reports
// a message that was not read to its end.
void CGSObject::OnEngineMessage(uint8_t id, CObjectMessage& message)
{
    const bool mesh = IsKindOf(EngineTypeMeshObject);
    switch (id)
    {
    case CObjectMessage::PlayAnim:
    {
        const int32_t animation = message.UnPackInt();
        const int32_t loops = message.UnPackInt();
        if (mesh)
        {
            PlayAnimFromMessage(animation, loops);
            ConsolePrintf("Odebralem komunikat NETMSG_PLAY_ANIM %d %d\n", animation, loops);
        }
        break;
    }
    case CObjectMessage::PlayAnimByName:
    {
        const std::string element = message.UnPackString();
        const std::string animation = message.UnPackString();
        const int32_t loops = message.UnPackInt();
        if (mesh)
        {
            PlayAnimByNameFromMessage(element, animation, loops);
            ConsolePrintf("Odebralem komunikat NETMSG_PLAY_ANIM %s %s %d\n", element.c_str(), animation.c_str(), loops);
        }
        break;
    }
    case CObjectMessage::TestValues:
    {
        const int32_t value = message.UnPackInt();
        const float fraction = message.UnPackFloat();
        ConsolePrintf("Odebrano komunikat testowy, wartosci: %d %.2f", value, double(fraction));
        break;
    }
    // An id without a case reads nothing, so End reports the message if it carried values.
    default:
        break;
    }
    message.End();
}

void CGSObject::SendPlayAnimMessage(int32_t animation, int32_t loops)
{
    CObjectMessage* message = MessageBufferOf(this, true);
    if (!message)
        return;
    message->Begin(this, CObjectMessage::PlayAnim, 0);
    message->PackInt(animation);
    message->PackInt(loops);
    message->Send(CObjectMessage::SendToAll, nullptr);
}

// Each string travels behind one length byte, so one of more than 255 bytes breaks the message and
// it is not sent.
void CGSObject::SendPlayAnimByNameMessage(const std::string& element, const std::string& animation, int32_t loops)
{
    CObjectMessage* message = MessageBufferOf(this, true);
    if (!message)
        return;
    message->Begin(this, CObjectMessage::PlayAnimByName, 0);
    message->PackString(element);
    message->PackString(animation);
    message->PackInt(loops);
    message->Send(CObjectMessage::SendToAll, nullptr);
}

// Passes serverOnly as false, so a client can send too. Ids other than TestValues go out with no
// values.
void CGSObject::SendTestMessage(uint8_t id)
{
    CObjectMessage* message = MessageBufferOf(this, false);
    if (!message)
        return;
    message->Begin(this, id, 0);
    if (id == CObjectMessage::TestValues)
    {
        // An int, then a float, as OnEngineMessage reads them: the receiver prints 7 and 2.30.
        message->PackInt(7);
        message->PackFloat(2.3f);
        ConsolePrintf("Wysylam komunikat testowy\n");
    }
    message->Send(CObjectMessage::SendToAll, nullptr);
}
