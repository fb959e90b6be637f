// The Java side of replication and object messages: GameObject natives and the handlers 7 to 9.
#include "net/ReplicationManager.h"

#include "script/ScriptNatives.h"

#include <cstring>

namespace
{
// Gives the engine object behind the Java object a native was called on. Callers treat the result
// as possibly null, either by their own check or through ManagerOf.
CGSObject* Self(JNIEnv* env, jobject self)
{
    return GetNativeObject<CGSObject>(env, self);
}

// The replication manager of the object's level, null without one.
CReplicationManager* ManagerOf(CGSObject* object)
{
    // A null object and a level without a manager both end as null here, so callers need one check
    // for the two cases.
    return object ? CReplicationManager::OfLevel(object->GetLevel()) : nullptr;
}

// The message belongs to the level's manager, not to the object called on: calls on two objects of
// one level reach the same message. Null stands for a missing object or manager, and each caller
// turns it into doing nothing or into a default result.
CNetworkMessage* MessageOf(JNIEnv* env, jobject self)
{
    CReplicationManager* manager = ManagerOf(Self(env, self));
    return manager ? &manager->GetMessage() : nullptr;
}

// The top id that still fits the byte: 127 + 128 = 255, while 128 + 128 = 256 would wrap to 0 in a
// uint8_t.
constexpr int32_t MaxJavaMessageId = 127;
}  // namespace

// The priority is kept in the class record, so one call changes it for every object of that class.
// Bits are compared rather than values: setting the same NaN again counts as no change, though NaN
// never equals itself, while going from 0.0f to -0.0f does count as one.
void CReplicationManager::JAVA_SetNetPriority(JNIEnv* env, jobject self, float priority)
{
    CScriptManager* host = CScriptManager::Instance();
    if (!host)
        return;
    // In ReplicationInit the class being initialised (its object may be a throw-away peer);
    // elsewhere the class of the object called on.
    CScriptClass* record = host->GetReplicationInitClass();
    // The call may come without an object, and GetObjectClass must not be given null. Such a call
    // outside ReplicationInit finds no record and is refused below.
    if (!record && self)
    {
        jclass classRef = env->GetObjectClass(self);
        record = host->FindClassByJClass(classRef);
        env->DeleteLocalRef(classRef);
    }
    if (!record)
    {
        RefuseNativeCall("no registered class to set the priority of");
        return;
    }
    // The same bits change no place in any queue.
    if (std::memcmp(&record->m_fNetPriority, &priority, sizeof priority) != 0)
        PriorityChanging();
    // Stored only after PriorityChanging, which therefore still finds the old value. The order
    // matters because parked entries are placed by priority, and UnparkAll relies on no class's
    // priority having changed while entries were parked.
    record->m_fNetPriority = priority;
}

void CReplicationManager::JAVA_Replicate(JNIEnv* env, jobject self, int32_t set)
{
    CGSObject* object = Self(env, self);
    // ManagerOf returns null for a null object, so a manager found here also proves that the
    // object can be dereferenced.
    if (CReplicationManager* manager = ManagerOf(object))
        manager->Replicate(*object, set);
}

// First call in the life of an outgoing message: the Pack natives then add values, a send native
// names the receivers and MessageEnd closes it.
void CReplicationManager::JAVA_MessageNew(JNIEnv* env, jobject self, int32_t id)
{
    CGSObject* object = Self(env, self);
    CReplicationManager* manager = ManagerOf(object);
    // This check comes before the one on the id, so without a manager even an id out of range is
    // ignored silently.
    if (!manager)
        return;
    // Java ids travel as id + 128 in one byte: any other id would reach the engine's own messages.
    if (id < 0 || id > MaxJavaMessageId)
    {
        RefuseNativeCall("message id %d is outside 0 to %d", id, MaxJavaMessageId);
        return;
    }
    // Id 5 becomes 133 here, and JAVA_MessageGetId takes the same 128 off again on the receiving
    // side.
    manager->GetMessage().BeginMessage(object, uint8_t(id + CObjectMessage::JavaMessageBit), 0.0f);
}

void CReplicationManager::JAVA_MessageSendMode(JNIEnv* env, jobject self, int32_t mode)
{
    // The mode is handed on as given; -1 fills the client id because no single client is named.
    if (CNetworkMessage* message = MessageOf(env, self))
        message->SendTo(mode, -1);
}

// Mode 3 is the one sent along with a real client id.
void CReplicationManager::JAVA_MessageSendExclusive(JNIEnv* env, jobject self, int32_t clientId)
{
    if (CNetworkMessage* message = MessageOf(env, self))
        message->SendTo(3, clientId);
}

// Java has two MessageSend methods, told apart by their signatures. Their C++ functions need
// different names so that the table can take the address of one without ambiguity.
void CReplicationManager::JAVA_MessageSend(JNIEnv* env, jobject self)
{
    if (CNetworkMessage* message = MessageOf(env, self))
        message->SendTo(0, -1);
}

void CReplicationManager::JAVA_MessageEnd(JNIEnv* env, jobject self)
{
    if (CNetworkMessage* message = MessageOf(env, self))
        message->End();
}

int32_t CReplicationManager::JAVA_MessageGetId(JNIEnv* env, jobject self)
{
    CNetworkMessage* message = MessageOf(env, self);
    // Undoes the offset added in JAVA_MessageNew: 133 gives 5. No valid Java id is negative, so -1
    // cannot be mistaken for one.
    return message ? message->GetId() - CObjectMessage::JavaMessageBit : -1;
}

int32_t CReplicationManager::JAVA_MessageGetSenderId(JNIEnv* env, jobject self)
{
    CNetworkMessage* message = MessageOf(env, self);
    // Not 0 when there is no message, since 0 is the server's id.
    return message ? message->GetSenderId() : -1;
}

// Values are appended one after another, so the receiving handler has to unpack them in the order
// they were packed.
void CReplicationManager::JAVA_MessagePackInt(JNIEnv* env, jobject self, int32_t value)
{
    if (CNetworkMessage* message = MessageOf(env, self))
        message->PackInt(value);
}

void CReplicationManager::JAVA_MessagePackFloat(JNIEnv* env, jobject self, float value)
{
    if (CNetworkMessage* message = MessageOf(env, self))
        message->PackFloat(value);
}

void CReplicationManager::JAVA_MessagePackString(JNIEnv* env, jobject self, jstring text)
{
    // The text is converted before it is packed, so the limit of 255 counts cp1250 bytes, one for
    // each character, and not UTF-8 bytes.
    if (CNetworkMessage* message = MessageOf(env, self))
        message->PackString(JavaStringToCp1250(env, text));
}

int32_t CReplicationManager::JAVA_MessageUnPackInt(JNIEnv* env, jobject self)
{
    CNetworkMessage* message = MessageOf(env, self);
    // This 0 looks the same to Java as a packed 0, so the result alone does not tell whether a
    // value was there.
    return message ? message->UnPackInt() : 0;
}

float CReplicationManager::JAVA_MessageUnPackFloat(JNIEnv* env, jobject self)
{
    CNetworkMessage* message = MessageOf(env, self);
    return message ? message->UnPackFloat() : 0.0f;
}

jstring CReplicationManager::JAVA_MessageUnPackString(JNIEnv* env, jobject self)
{
    CNetworkMessage* message = MessageOf(env, self);
    if (!message)
        return nullptr;
    // The bytes are cp1250: every one of them becomes a character, so Java gets valid text.
    const std::string bytes = message->UnPackString();
    // A string packed empty arrives as null, so the Java handler must check the result before
    // using it.
    return bytes.empty() ? nullptr : Cp1250ToJavaString(env, bytes);
}

jobject CReplicationManager::JAVA_GetCurrentClientPosition(JNIEnv* env, jobject self)
{
    CReplicationManager* manager = ManagerOf(Self(env, self));
    CScriptManager* host = CScriptManager::Instance();
    CJavaTypeCache* cache = host ? host->GetTypeCache() : nullptr;
    // A cache is only found through a host, so this check covers the host used below as well.
    if (!manager || !cache)
        return nullptr;
    jobject vector = cache->NewVector();
    // Done straight after the creation, before further JNI calls, most of which are not allowed
    // while an exception is pending. If no vector was made, null is returned.
    host->CheckJavaException();
    if (vector)
        cache->SetVector(vector, manager->GetCurrentClientPosition());
    return vector;
}

void CReplicationManager::JAVA_SetClientPosition(JNIEnv* env, jobject self, int32_t clientId, jobject position)
{
    CReplicationManager* manager = ManagerOf(Self(env, self));
    CScriptManager* host = CScriptManager::Instance();
    if (!manager || !host || !host->GetTypeCache())
        return;
    // Starts at zero so that the position passed on is defined even where GetVector writes
    // nothing.
    CVector3 value = {0.0f, 0.0f, 0.0f};
    host->GetTypeCache()->GetVector(position, value);
    manager->SetClientPosition(clientId, value);
}

jobject CReplicationManager::JAVA_GetObjectByNetId(JNIEnv* env, jobject self, int32_t netId)
{
    CReplicationManager* manager = ManagerOf(Self(env, self));
    CGSObject* object = manager ? manager->FindObjectByNetId(netId) : nullptr;
    // Java receives a local reference of its own, and the one held by the object stays untouched.
    // An object found but lacking a Java peer also gives null.
    return object && object->GetPeer() ? env->NewLocalRef(object->GetPeer()) : nullptr;
}

// Reads the number from the object itself, so unlike its neighbours it needs no replication
// manager.
int32_t CReplicationManager::JAVA_GetNetId(JNIEnv* env, jobject self)
{
    CGSObject* object = Self(env, self);
    return object ? object->GetObjectNumber() : -1;
}

void CReplicationManager::RegisterNatives()
{
    // The replication sets first: the object model owns them, replication registers them.
    CGSObject::RegisterReplicationSetNatives();
    // Each signature has to match the C++ parameters after env and self: "(ILVector;)V" stands for
    // an int32_t and a jobject. The -1 given to RefusedWith is the same value those functions
    // return when they find no message or object.
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_SetNetPriority>("SetNetPriority", "(F)V",
                                     "In ReplicationInit: the class's net priority (1 at start); elsewhere the "
                                     "priority of the object's class")
            .WithoutObject(),
        Native<&JAVA_Replicate>("Replicate", "(I)V",
                                "In OnReplicateServer or OnReplicateClient: sends the set's changed fields (every "
                                "field of an always set); nothing elsewhere"),
        Native<&JAVA_MessageNew>("MessageNew", "(I)V",
                                 "Begins an object message of this object with an id from 0 to 127"),
        Native<&JAVA_MessageSendMode>("MessageSend", "(I)V",
                                      "Sends the message: 0 to every client that has the object, 1 to its owner's, "
                                      "2 to all but its owner's; inside a replication handler to that client only"),
        Native<&JAVA_MessageSendExclusive>("MessageSendExclusive", "(I)V",
                                           "Sends the message to the client of that id (when it has the object)"),
        Native<&JAVA_MessageSend>("MessageSend", "()V", "Sends the message as MessageSend(0)"),
        Native<&JAVA_MessageEnd>("MessageEnd", "()V",
                                 "Ends the message; one begun and not sent, or not read to its end, is reported"),
        Native<&JAVA_MessageGetId>("MessageGetId", "()I", "The id of the message received; -1 outside a network "
                                                          "level")
            .RefusedWith(-1),
        Native<&JAVA_MessageGetSenderId>("MessageGetSenderId", "()I",
                                         "The client id of the connection the message came from (0: the server)")
            .RefusedWith(-1),
        Native<&JAVA_MessagePackInt>("MessagePackInt", "(I)V", "Appends an int to the message"),
        Native<&JAVA_MessagePackFloat>("MessagePackFloat", "(F)V", "Appends a float to the message")
            .AnyNumber(1),  // for the Java code of another host, which may mean anything by it
        Native<&JAVA_MessagePackString>("MessagePackString", "(Ljava/lang/String;)V",
                                        "Appends a string (its length byte and bytes) to the message; a value "
                                        "past its 255 bytes breaks the message, which is then not sent"),
        Native<&JAVA_MessageUnPackInt>("MessageUnPackInt", "()I", "Reads an int of the message; 0 past its end"),
        Native<&JAVA_MessageUnPackFloat>("MessageUnPackFloat", "()F", "Reads a float of the message; 0 past its end"),
        Native<&JAVA_MessageUnPackString>("MessageUnPackString", "()Ljava/lang/String;",
                                          "Reads a string of the message; null for an empty one or past its end"),
        Native<&JAVA_GetCurrentClientPosition>("GetCurrentClientPosition", "()LVector;",
                                               "In IsRelevant: the position of the client being examined"),
        Native<&JAVA_SetClientPosition>("SetClientPosition", "(ILVector;)V",
                                        "Sets the position of the client of that id, for GetCurrentClientPosition"),
        Native<&JAVA_GetObjectByNetId>("GetObjectByNetId", "(I)LGameObject;",
                                       "The replicated object of that net id in this object's level, or null"),
        Native<&JAVA_GetNetId>("GetNetId", "()I", "The object's net id, the same on the server and its clients")
            .RefusedWith(-1),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, Natives);
    // The natives are registered either way, but the three handlers can be bound only when a
    // script manager exists.
    if (CScriptManager* manager = CScriptManager::Instance())
        for (uint8_t handler : {HandlerOnReplicateServer, HandlerOnReplicateClient, HandlerOnMessage})
            manager->BindHandler(handler, "GameObject");
}
