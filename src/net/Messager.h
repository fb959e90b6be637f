#pragma once

#include "net/MessagePayload.h"
#include "script/ScriptTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CGSObject;
class CMessager;
class CNetAddress;
class CNetHost;

// One free message: written and sent to any host and port, or received from one. Frame: uint8 1,
// uint8 id, uint8 length, then the payload (CMessagePayload).
class CFreeNetworkMessage
{
public:
    using EMode = CMessagePayload::EMode;
    // Address kinds of Send.
    static constexpr int32_t AddressHost = 0;
    static constexpr int32_t AddressBroadcast = 1;
    static constexpr int32_t AddressPeers = 2;  // GameObject.FreeMessageSend: every connected peer
    static constexpr size_t HostTextSize = 256;
    // The id travels as one byte, the port as two.
    static constexpr int32_t MaxId = 255;
    static constexpr int32_t LowestPort = 1;
    static constexpr int32_t HighestPort = 65535;

    explicit CFreeNetworkMessage(CMessager& messager) : m_Messager(messager) {}
    virtual ~CFreeNetworkMessage() = default;

    void Begin(int32_t iId);
    // A message whose id was refused: nothing of it is sent (CMessagePayload::BeginRefused).
    void BeginRefused() { m_Payload.BeginRefused(); }
    // A value that does not fit breaks the message (CMessagePayload).
    void PackInt(int32_t value) { m_Payload.PackInt(value); }
    void PackFloat(float value) { m_Payload.PackFloat(value); }
    void PackString(std::string_view bytes) { m_Payload.PackString(bytes); }
    // Sends what was written (the data stay, so it can go again): kind 0 to the host name (an
    // empty one: the host used last), any other kind to the broadcast address; the port is kept.
    // A broken message (a value did not fit) is refused with a warning and not sent.
    void Send(int32_t iKind, const char* sHost, int32_t iPort);
    // The message went out by another road (to every peer): it leaves sending mode.
    void MarkSent() { m_Payload.SetMode(CMessagePayload::ModeNone); }
    // Whether what was written may go; false, with a warning, when a value did not fit.
    bool AdmitSend() const { return m_Payload.AdmitSend(); }

    void Receive(int32_t iId, int32_t iSize, const uint8_t* pData, const std::string& sHost, int32_t iPort);
    // Back to the start of a received message.
    void Rewind() { m_Payload.Rewind(); }
    // Past the end: 0 and "".
    int32_t UnPackInt() { return m_Payload.UnPackInt(); }
    float UnPackFloat() { return m_Payload.UnPackFloat(); }
    std::string UnPackString() { return m_Payload.UnPackString(); }
    // Reports a message begun and not sent, or not read to its end; then leaves either mode.
    void End();

    EMode GetMode() const { return m_Payload.GetMode(); }
    int32_t GetId() const { return m_iId; }
    const std::string& GetHost() const { return m_sHost; }
    int32_t GetPort() const { return m_iPort; }
    int32_t GetLength() const { return m_Payload.GetLength(); }
    const uint8_t* GetData() const { return m_Payload.GetData(); }

private:
    CMessager& m_Messager;
    int32_t m_iId = 0;
    int32_t m_iKind = AddressHost;
    std::string m_sHost;  // destination when sending, the sender's address text when received
    int32_t m_iPort = 0;
    CMessagePayload m_Payload;
};

// The free messages of the game server or client: the outgoing and incoming message buffers and
// the Java objects that receive every incoming free message (GameObject.OnFreeMessage). The one the
// engine record names (m_pMessager) is the one Java reaches; the server or client owns it.
// Main thread.
class CMessager
{
public:
    explicit CMessager(CNetHost* pHost);
    virtual ~CMessager();
    CMessager(const CMessager&) = delete;
    CMessager& operator=(const CMessager&) = delete;

    // The engine's messager, or null.
    static CMessager* Instance();
    CNetHost* GetHost() const { return m_pHost; }

    // Kind 0 resolves the host name (not found: logged, network error 11001, nothing sent), kind 1
    // broadcasts on the port; the frame goes out as a free packet of the host. false when nothing
    // was queued.
    bool OutgoingMessage(int32_t iId, int32_t iLength, const uint8_t* pData, int32_t iKind, const char* sHost,
                         int32_t iPort);
    // The outgoing message to every peer linked to the game server (the game client's server when
    // there is no game server), whichever level's replication manager took the link. A send that
    // reaches nobody says so in crash.log, once until a send reaches a peer again.
    void SendToPeers();
    // Once a frame: each free packet that holds a frame (first byte 1) goes to every receiver
    // registered as it is handed out, each from the message's start.
    void HandleIncomingMessages();

    // Nothing when registered already; else into the first empty entry or at the end.
    void AddReceiver(CGSObject* object);
    // Empties every entry of the object.
    void RemoveReceiver(CGSObject* object);
    size_t GetReceiverSlotCount() const { return m_aReceivers.size(); }

    CFreeNetworkMessage& GetIncoming() { return m_Incoming; }
    CFreeNetworkMessage& GetOutgoing() { return m_Outgoing; }

    // The free-message natives of GameObject and handler 10 (MessagerNatives.cpp).
    static void RegisterNatives();
    static void JAVA_FreeMessageNew(JNIEnv* env, jobject self, int32_t id);
    static void JAVA_FreeMessageSend(JNIEnv* env, jobject self, int32_t kind, jstring host, int32_t port);
    static void JAVA_FreeMessageEnd(JNIEnv* env, jobject self);
    static int32_t JAVA_FreeMessageGetId(JNIEnv* env, jobject self);
    static jstring JAVA_FreeMessageGetHost(JNIEnv* env, jobject self);
    static int32_t JAVA_FreeMessageGetPort(JNIEnv* env, jobject self);
    static void JAVA_FreeMessagePackInt(JNIEnv* env, jobject self, int32_t value);
    static int32_t JAVA_FreeMessageUnPackInt(JNIEnv* env, jobject self);
    static void JAVA_FreeMessagePackFloat(JNIEnv* env, jobject self, float value);
    static void JAVA_FreeMessagePackString(JNIEnv* env, jobject self, jstring text);
    static float JAVA_FreeMessageUnPackFloat(JNIEnv* env, jobject self);
    static jstring JAVA_FreeMessageUnPackString(JNIEnv* env, jobject self);
    static void JAVA_RegisterMessager(JNIEnv* env, jobject self);
    static void JAVA_UnregisterMessager(JNIEnv* env, jobject self);

private:
    // The frame of a message to an address, handed to the host to send.
    bool SendFrame(int32_t iId, int32_t iLength, const uint8_t* pData, const CNetAddress& address);

    CFreeNetworkMessage m_Incoming;
    CFreeNetworkMessage m_Outgoing;
    CNetHost* m_pHost;
    std::vector<CGSObject*> m_aReceivers;  // a removed receiver leaves an empty entry
    std::vector<CGSObject*> m_aHeld;       // the receivers a message is handed to, as it began
    std::vector<uint8_t> m_aReceiveBuffer;
    bool m_bToldNobody = false;  // a send to every peer reached nobody, and it was said
};
