// The Java side of free messages: GameObject natives on the engine's messager, and handler 10.
#include "net/Messager.h"

#include "script/ScriptNatives.h"

namespace
{
// The engine's messager when the object calling is alive; null without a game server or client.
CMessager* MessagerFor(JNIEnv* env, jobject self)
{
    // The object is looked up only as a test and then dropped, so a null result covers both a
    // caller without a live native object and an engine without a messager. Each native below goes
    // through here first and falls back to its own neutral value.
    return GetNativeObject<CGSObject>(env, self) ? CMessager::Instance() : nullptr;
}
}  // namespace

// All Java objects share the messager's single outgoing message. Beginning one empties the buffer,
// so whatever another object had packed and not yet sent is lost.
void CMessager::JAVA_FreeMessageNew(JNIEnv* env, jobject self, int32_t id)
{
    CMessager* messager = MessagerFor(env, self);
    if (!messager)
        return;
    // An id cut to its byte would reach the receivers as another message.
    if (id < 0 || id > CFreeNetworkMessage::MaxId)
    {
        RefuseNativeCall("message id %d is outside 0 to %d", id, CFreeNetworkMessage::MaxId);
        // Returning without this would leave the previous message's bytes and id in the buffer,
        // since a send does not clear them, and the next FreeMessageSend would send that message
        // again.
        messager->GetOutgoing().BeginRefused();
        return;
    }
    messager->GetOutgoing().Begin(id);
}

// Any kind other than 0 and 2 ends up as a broadcast: kind 7, for example, passes the port check
// and CFreeNetworkMessage::Send turns it into AddressBroadcast.
void CMessager::JAVA_FreeMessageSend(JNIEnv* env, jobject self, int32_t kind, jstring host, int32_t port)
{
    CMessager* messager = MessagerFor(env, self);
    if (!messager)
        return;
    // Tested before the port, because callers pass port 0 with this kind and the range check would
    // refuse them.
    if (kind == CFreeNetworkMessage::AddressPeers)
    {
        messager->SendToPeers();
        // SendToPeers reads the outgoing message but leaves its mode alone. Without this step
        // FreeMessageEnd would report the message as unsent. It runs even when no peer was
        // reached.
        messager->GetOutgoing().MarkSent();
        return;
    }
    // A port cut to 16 bits would reach another one; port 0 reaches none.
    if (port < CFreeNetworkMessage::LowestPort || port > CFreeNetworkMessage::HighestPort)
    {
        RefuseNativeCall("port %d is outside %d to %d", port, CFreeNetworkMessage::LowestPort,
                         CFreeNetworkMessage::HighestPort);
        // The message stays in sending mode with its payload, so Java may send it again with a
        // valid port; otherwise FreeMessageEnd reports it.
        return;
    }
    // The local string keeps the characters alive while Send copies them. An empty name leaves the
    // stored host in place: after a send to host A on port 5000, an empty name with port 5001 goes
    // to A on port 5001.
    const std::string name = JavaStringToUtf8(env, host);
    messager->GetOutgoing().Send(kind, name.c_str(), port);
}

// Touches the outgoing message only; an incoming one left partly read is not reported from here.
void CMessager::JAVA_FreeMessageEnd(JNIEnv* env, jobject self)
{
    if (CMessager* messager = MessagerFor(env, self))
        messager->GetOutgoing().End();
}

int32_t CMessager::JAVA_FreeMessageGetId(JNIEnv* env, jobject self)
{
    CMessager* messager = MessagerFor(env, self);
    // Real ids are 0 to 255, so -1 can't be mistaken for one. Before the first message arrives the
    // id reads 0.
    return messager ? messager->GetIncoming().GetId() : -1;
}

// The sender's address stays readable after OnFreeMessage returns, until the next frame received
// overwrites it.
jstring CMessager::JAVA_FreeMessageGetHost(JNIEnv* env, jobject self)
{
    CMessager* messager = MessagerFor(env, self);
    return messager ? Utf8ToJavaString(env, messager->GetIncoming().GetHost()) : nullptr;
}

int32_t CMessager::JAVA_FreeMessageGetPort(JNIEnv* env, jobject self)
{
    CMessager* messager = MessagerFor(env, self);
    return messager ? messager->GetIncoming().GetPort() : 0;
}

// Java gets no sign here that a value did not fit; it shows when the message is sent. With 4 bytes
// an int, 63 of them take 252 of the 255 bytes and a 64th breaks the message.
void CMessager::JAVA_FreeMessagePackInt(JNIEnv* env, jobject self, int32_t value)
{
    if (CMessager* messager = MessagerFor(env, self))
        messager->GetOutgoing().PackInt(value);
}

// The payload carries no type marks, so reads must follow the order of the packing. The read
// position belongs to the shared incoming message, which is rewound before each receiver's turn.
int32_t CMessager::JAVA_FreeMessageUnPackInt(JNIEnv* env, jobject self)
{
    CMessager* messager = MessagerFor(env, self);
    return messager ? messager->GetIncoming().UnPackInt() : 0;
}

void CMessager::JAVA_FreeMessagePackFloat(JNIEnv* env, jobject self, float value)
{
    if (CMessager* messager = MessagerFor(env, self))
        messager->GetOutgoing().PackFloat(value);
}

void CMessager::JAVA_FreeMessagePackString(JNIEnv* env, jobject self, jstring text)
{
    // Payload text travels as cp1250, one byte a character, unlike the host name, which is UTF-8.
    // With its length byte, a string alone in a message can hold 254 characters at most.
    if (CMessager* messager = MessagerFor(env, self))
        messager->GetOutgoing().PackString(JavaStringToCp1250(env, text));
}

float CMessager::JAVA_FreeMessageUnPackFloat(JNIEnv* env, jobject self)
{
    CMessager* messager = MessagerFor(env, self);
    return messager ? messager->GetIncoming().UnPackFloat() : 0.0f;
}

// Null comes back only when there is no messager; reading past the end gives an empty string
// instead.
jstring CMessager::JAVA_FreeMessageUnPackString(JNIEnv* env, jobject self)
{
    CMessager* messager = MessagerFor(env, self);
    // cp1250 bytes: every one becomes a character, so Java gets valid text.
    return messager ? Cp1250ToJavaString(env, messager->GetIncoming().UnPackString()) : nullptr;
}

// Registration belongs to the current messager: one made later starts with no receivers, so
// objects have to register again. Registering twice has no further effect.
void CMessager::JAVA_RegisterMessager(JNIEnv* env, jobject self)
{
    if (CMessager* messager = MessagerFor(env, self))
        messager->AddReceiver(GetNativeObject<CGSObject>(env, self));
}

void CMessager::JAVA_UnregisterMessager(JNIEnv* env, jobject self)
{
    // The entry is emptied, not erased, so a receiver may unregister itself or others inside
    // OnFreeMessage without shifting the entries HandleIncomingMessages is walking.
    if (CMessager* messager = MessagerFor(env, self))
        messager->RemoveReceiver(GetNativeObject<CGSObject>(env, self));
}

void CMessager::RegisterNatives()
{
    // Each descriptor must match its function's parameters after env and self:
    // (ILjava/lang/String;I)V is an int, a String and an int, returning nothing. Argument
    // positions count from 1, so Nullable(2) is the host.
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_FreeMessageNew>("FreeMessageNew", "(I)V",
                                     "Begins the outgoing free message with an id (0 to 255; another is refused, and "
                                     "the message is not sent)"),
        Native<&JAVA_FreeMessageSend>("FreeMessageSend", "(ILjava/lang/String;I)V",
                                      "Sends the free message: kind 0 to the host and port (1 to 65535; null or \"\": "
                                      "the host used last), 1 to the broadcast address on the port, 2 to every "
                                      "connected peer (a client's is its server; a server's are its clients, "
                                      "whichever of its levels they joined) at that peer's own game port: the host "
                                      "and the port are not read then (pass null and 0), and a send that reaches "
                                      "nobody is said once in crash.log. A message the system refuses to send is "
                                      "dropped with a line naming the address and why")
            .Nullable(2),
        Native<&JAVA_FreeMessageEnd>("FreeMessageEnd", "()V",
                                     "Ends the outgoing free message: not needed after FreeMessageSend, which ends "
                                     "it; a message begun and not sent is reported on the console"),
        Native<&JAVA_FreeMessageGetId>("FreeMessageGetId", "()I", "The id of the free message received")
            .RefusedWith(-1),
        Native<&JAVA_FreeMessageGetHost>("FreeMessageGetHost", "()Ljava/lang/String;",
                                         "The address of the received free message's sender"),
        Native<&JAVA_FreeMessageGetPort>("FreeMessageGetPort", "()I", "The port of the received free message's sender"),
        Native<&JAVA_FreeMessagePackInt>("FreeMessagePackInt", "(I)V", "Appends an int to the outgoing free message"),
        Native<&JAVA_FreeMessageUnPackInt>("FreeMessageUnPackInt", "()I",
                                           "Reads an int of the received free message; 0 past its end"),
        Native<&JAVA_FreeMessagePackFloat>("FreeMessagePackFloat", "(F)V",
                                           "Appends a float to the outgoing free message")
            .AnyNumber(1),  // for the Java code of another host, which may mean anything by it
        Native<&JAVA_FreeMessagePackString>("FreeMessagePackString", "(Ljava/lang/String;)V",
                                            "Appends a string (its length byte and bytes) to the outgoing free "
                                            "message; a value past its 255 bytes breaks the message, which is then "
                                            "not sent"),
        Native<&JAVA_FreeMessageUnPackFloat>("FreeMessageUnPackFloat", "()F",
                                             "Reads a float of the received free message; 0 past its end"),
        Native<&JAVA_FreeMessageUnPackString>("FreeMessageUnPackString", "()Ljava/lang/String;",
                                              "Reads a string of the received free message; \"\" past its end"),
        Native<&JAVA_RegisterMessager>("RegisterMessager", "()V",
                                       "The object receives every incoming free message in OnFreeMessage"),
        Native<&JAVA_UnregisterMessager>("UnregisterMessager", "()V", "The object no longer receives free messages"),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, Natives);
    // Ties the handler that HandleIncomingMessages calls on each receiver to GameObject. Without a
    // script manager this is skipped, though the natives are registered already.
    if (CScriptManager* manager = CScriptManager::Instance())
        manager->BindHandler(HandlerOnFreeMessage, "GameObject");
}
