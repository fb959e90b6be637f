#pragma once

#include <cstdint>
#include <string>

class CGSObject;

// The buffer of an object message as the object model writes and reads one: a replicated object
// sends small messages to the same object on the other hosts. Replication's network message
// implements it; the object model reaches a level's buffer through ScriptImports().
class CObjectMessage
{
public:
    // Ids below this are the engine's own messages (CGSObject::OnEngineMessage); ids with this
    // bit go to the object's Java OnMessage.
    static constexpr uint8_t JavaMessageBit = 0x80;
    // The engine's own messages.
    static constexpr uint8_t PlayAnim = 0;        // int32 animation handle, int32 loop count
    static constexpr uint8_t PlayAnimByName = 1;  // element name, animation name, int32 loop count
    static constexpr uint8_t TestValues = 4;      // int32, float
    // Send mode: every connection for which the object is relevant.
    static constexpr int SendToAll = 0;

    virtual ~CObjectMessage() = default;

    // Starts an outgoing message of the object with the id.
    virtual void Begin(CGSObject* object, uint8_t id, uint8_t flags) = 0;
    virtual void PackInt(int32_t value) = 0;
    virtual void PackFloat(float value) = 0;
    // One length byte and that many bytes. A value that does not fit breaks the message: nothing
    // packed after it is kept and the message is not sent.
    virtual void PackString(const std::string& text) = 0;
    // Hands the message over for sending; the buffer leaves sending mode.
    virtual void Send(int mode, CGSObject* target) = 0;

    // Reading an incoming message: past its end, 0 and "".
    virtual int32_t UnPackInt() = 0;
    virtual float UnPackFloat() = 0;
    virtual std::string UnPackString() = 0;
    // Ends the reading; a message not read to its end is reported.
    virtual void End() = 0;
};
