#pragma once

#include "net/CommPortReader.h"
#include "net/NetPortHost.h"

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

// The server end of a networked game: owns the UDP game-port socket and the listening TCP
// comm-port socket, runs one worker thread that admits clients (HELLO on the game port, then
// their registration on the comm port), hands each datagram to the link of its sender, sends the
// links' packets and its own free packets, and drops links that die, leave or never register.
// Links reach the main thread only through the hooks.
class CServer : public CNetPortHost
{
public:
    static constexpr int32_t ListenBacklog = 16;
    static constexpr uint32_t RegisterWithinMs = 10000;
    // Registrations being read at once. A connection is taken only from an address with a client
    // waiting to register, and read as it comes: a registration whose bytes are there is bound
    // without a place. One that needs a place takes it from its own address's oldest when that
    // address holds as many as it has clients waiting (at most MaxPendingPerAddress); when all
    // are taken, the oldest that has sent nothing, or else the oldest whatever it has sent, gives
    // way to it. A registration not complete RegistrationWithinMs after its connection came is
    // closed.
    static constexpr size_t MaxPendingRegistrations = 16;
    static constexpr size_t MaxPendingPerAddress = 4;
    static constexpr uint32_t RegistrationWithinMs = 2000;
    // A connection that has sent nothing keeps its place this long whatever comes after it: a
    // client's eight bytes follow its connection, microseconds later on one machine, a resend
    // later where a network lost them, and the server may take the connection in between. What
    // has come is read before any connection gives way. While every place is held so, newer
    // connections wait in the system's queue (ListenBacklog) and are taken as places free up:
    // however fast an address with a client waiting opens idle connections again, the server
    // closes at most MaxPendingRegistrations of them every SilentHoldMs.
    static constexpr uint32_t SilentHoldMs = 500;
    // Connections taken in one go: strangers' connections, refused as they come and opened again
    // as fast, never keep the worker from its game port.
    static constexpr int32_t MaxAcceptsAtOnce = 2 * ListenBacklog;
    // Links admitted and not yet registered: beyond this the oldest is dropped for a new one
    // (its admission stays, so that its client still registers).
    static constexpr size_t MaxUnregisteredLinks = 32;
    // Links one source address (whatever its port) may be given a second; its other HELLOs are
    // dropped, so that a flood of HELLOs from fresh ports costs the worker little and sends little.
    static constexpr int32_t AdmitsPerAddress = 8;
    static constexpr uint32_t AdmitPeriodMs = 1000;
    // Every admission (the id a HELLO was answered with, and its sender) is kept in a ring of
    // MaxAdmissions, in id order, until it registers, its 10 s pass or a newer one takes its
    // place; one younger than AdmitHoldMs is never taken: a HELLO that finds the ring full of
    // such is dropped. However many addresses send HELLOs and however fast, the state stays this
    // ring, and a client has AdmitHoldMs at least to register with the id it was answered.
    static constexpr size_t MaxAdmissions = 4096;
    static constexpr uint32_t AdmitHoldMs = 2000;
    // A HELLO that finds the ring full is answered with a challenge (kind 4) carrying a cookie:
    // a keyed hash of its sender's address and port and of the time, under a secret random key
    // of this server, so that nothing is kept for it. A HELLO that carries a valid cookie back
    // (bytes 4 to 7) comes from an address that receives what is sent to it: it is admitted in
    // the place of the next admission not so proven, however young. A flood from addresses that
    // do not answer then keeps no client out; a cookie holds for CookieEpochMs to twice that.
    static constexpr uint32_t CookieEpochMs = 4000;

    // Binds the game port and listens on the comm port on every address of the machine, or the
    // address the options name (hostName is not used; iValue is kept only), then starts the
    // worker. The first failure sets the network error state and ends the making with no worker.
    CServer(int32_t iGamePort, int32_t iCommPort, const char* sHostName, int32_t iValue, const CNetOptions& options = {})
        : CServer(iGamePort, iCommPort, sHostName, iValue, options, true)
    {
    }
    ~CServer() override;

    // Main thread: asks the worker to send what the game queued (every link's packets, open ones
    // too, and the free messages), then say GOODBYE to every client and drop every link; waits; 0.
    int32_t Shutdown();
    // Main thread, once a frame: takes over the game time, then reports and clears the network
    // error state ("NET ERROR", said once a second at most); 0 when nothing was set.
    virtual int32_t HandleHostError();

    int32_t HandleGameDatagram(const uint8_t* pData, int32_t iLength, const CNetAddress& sender) override;
    // The ports the sockets are bound to (those the system chose when 0 was asked for).
    int32_t GetBoundGamePort() const;
    int32_t GetBoundCommPort() const;
    // The links (worker thread, or a test between cycles).
    const std::vector<CNetHost*>& GetLinks() const { return m_aLinks; }
    size_t GetPendingRegistrationCount() const { return m_aPending.size(); }
    // Peers the game-port socket knows the address reached of (bounded, whatever strangers send).
    size_t GetAddressesReachedCount() const { return m_pOwnUDPSocket ? m_pOwnUDPSocket->GetAddressesReachedCount() : 0; }
    // The fourth value the server was made with; kept, not used.
    int32_t GetValue() const { return m_iValue; }

protected:
    // bStartWorker false: the derived class starts the worker with StartWorker once it is whole,
    // so that the worker never calls a hook of a half-made object.
    CServer(int32_t iGamePort, int32_t iCommPort, const char* sHostName, int32_t iValue, const CNetOptions& options,
            bool bStartWorker);
    // Starts the worker unless making the server failed or it runs without one.
    void StartWorker();

    // Worker thread: a link whose client has registered its comm port; the link stays the
    // worker's.
    virtual void NewClient(CNetHost* /*pLink*/) {}
    // Worker thread: the link was dropped and is the hook's from now on (deleted here).
    virtual void DelClient(CNetHost* pLink);

    // Shuts down and stops the worker; later calls do nothing. A derived class calls it from its
    // own destructor, so that the hooks it overrides still run.
    void StopWorker();

    void AddWaitSockets(CNetWaiter& waiter) override;
    void RunEvents(bool bRead, bool bSend, bool bTick) override;
    std::string NameLinkPeer(const CNetAddress& sender) override;
    bool IsLinkPeer(const CNetAddress& sender) override;
    int32_t CountLinkPeers() override;
    bool NeedsTicks() override;

private:
    // One accepted comm-port connection whose registration is being read.
    struct CPendingRegistration
    {
        std::unique_ptr<CNetSocket> m_pSocket;
        CNetAddress m_Peer;
        CCommPortReader m_Reader;
        uint32_t m_uAccepted = 0;
    };

    // The console line that says where clients reach a server bound to every address.
    void SayAddresses() const;
    void HandleShutdown();
    void HandleIncomingCommPort();
    // Whether a connection taken now finds a place: one free, or one held that may give way.
    bool HasPlace(uint32_t uNow) const;
    // A held connection may give way: it has sent something, or nothing for SilentHoldMs.
    static bool MayGiveWay(const CPendingRegistration& pending, uint32_t uNow);
    // An accepted comm-port connection: refused (closed at once) unless a client of its address
    // waits; read at once, and bound when its registration is all there; otherwise kept to be
    // read (the last of m_aPending), in the place MakePlace frees. bRegistered: one was bound.
    void TakeConnection(std::unique_ptr<CNetSocket> socket, const CNetAddress& peer, uint32_t uNow,
                        bool& bRegistered);
    // Frees a place for a connection of peer's address that needs one, when its address holds its
    // share or none is free; false when none is there (HasPlace said no).
    bool MakePlace(const CNetAddress& peer, uint32_t uNow, bool& bRegistered);
    // The held connection at index gives way: what it has sent is read first, and one whose
    // registration came is bound (or refused) instead of closed unread. bOwn: a newer connection
    // of its own address takes its place.
    void GiveWay(size_t index, bool bOwn, uint32_t uNow, bool& bRegistered);
    // Reads what the connection sent; says the HELLO once its id byte came.
    CCommPortReader::EState ReadRegistration(CPendingRegistration& pending, uint32_t uNow);
    // 1 when the connection is done with (registered or refused), 0 while it is still read.
    int32_t HandleRegistration(CPendingRegistration& pending, bool& bRegistered);
    // One admission: the id a stranger's HELLO was answered with, and the sender.
    struct CAdmission
    {
        CNetAddress m_Sender;
        int32_t m_iLinkId = 0;  // 0: none here
        uint32_t m_uTime = 0;
        bool m_bRegistered = false;
        bool m_bProven = false;  // its HELLO carried a cookie of ours back
    };
    enum EAdmit
    {
        AdmitNow,
        AdmitAfterProof,  // answered with a challenge
        AdmitNever,
    };

    void HandleOutgoingGamePort(bool bSend);
    // Tick: PING on silent links, then drop the dead and those never registered.
    void HandleTick();
    void DropDeadLinks();
    // A HELLO from a stranger (bProven: it carried a valid cookie): whether its address may be
    // given a link now, or once it proves it; sWhy says why not.
    EAdmit MayAdmit(const CNetAddress& sender, bool bProven, const char*& sWhy);
    void AdmitClient(const CNetAddress& sender, bool bProven);
    // One admission of the address less in the last period's count.
    void Uncount(const CNetAddress& sender);
    // The cookie of the sender in the epoch (never 0), and whether one a HELLO carried is valid.
    uint32_t MakeCookie(const CNetAddress& sender, uint32_t uEpoch) const;
    bool IsCookieOf(const CNetAddress& sender, uint32_t uCookie);
    // Answers a HELLO with a challenge carrying the sender's cookie.
    void Challenge(const CNetAddress& sender);
    CNetHost* MakeLink(const CNetAddress& sender, int32_t iLinkId);
    // The admission of that id while its client may still register with it, or null.
    CAdmission* FindAdmission(int32_t iLinkId);
    // Admissions of the address that may still register.
    size_t CountWaiting(const CNetAddress& peer);
    // Says GOODBYE (kind 3) to a player whose link the server ends, so that it learns at once.
    void SayGoodbye(CNetHost& link);
    // The 8 bytes of a GOODBYE (kind 3) that ends the link, naming it.
    static void WriteGoodbye(uint8_t* pGoodbye, const CNetHost& link);
    // Answers one HELLO of the link's client with its id (HELLO kind 1), ten in all.
    void AnswerHello(CNetHost& link);
    // Makes room for a new unregistered link by dropping the oldest when there are too many.
    void LimitUnregisteredLinks();
    // Takes the link out of the list; its peer's address reached is no longer kept.
    void UnlinkAt(size_t index);
    void ForgetPeer(const CNetHost& link);
    // The line that names a client whose link is dropped and why, before DelClient.
    void SayDropped(CNetHost& link, const char* sWhy);
    CNetHost* FindLink(const CNetAddress& sender) const;

    int32_t m_iValue;
    int32_t m_iNextClientId = 1;
    std::vector<CNetHost*> m_aLinks;  // the worker's; handed over through DelClient
    std::vector<CPendingRegistration> m_aPending;
    std::vector<CAdmission> m_aAdmissions;  // at (id - 1) % MaxAdmissions
    int32_t m_iCountedFrom = 1;             // the oldest id counted in m_RecentAdmits
    std::unordered_map<uint32_t, int32_t> m_RecentAdmits;  // admissions of the last period by address
    uint64_t m_aCookieKey[2] = {};                          // random, this server's own

    std::atomic<int32_t> m_iShutdownRequest {0};
    bool m_bWorkerStopDone = false;
};
