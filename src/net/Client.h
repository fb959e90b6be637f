#pragma once

#include "net/CommPortReader.h"
#include "net/NetPortHost.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

// The client end of a networked game: owns the UDP game-port socket, runs one worker thread
// that joins the server (HELLO on the game port, registration on the TCP comm port), hands game
// packets to its one link, sends the link's packets and its own free packets, and drops the link
// when it dies. The link reaches the main thread only through the hooks.
class CClient : public CNetPortHost
{
public:
    // A client not yet admitted repeats its HELLOs this often, for as long as a connection is
    // waited for, so that a server started a moment later or a burst that was lost does not
    // leave it out.
    static constexpr uint32_t HelloRepeatMs = 1000;
    static constexpr uint32_t JoinWithinMs = 20000;

    // gamePort, commPort: the server's ports to reach. Binds the UDP socket to any port and starts
    // the worker; failures set the network error state.
    CClient(int32_t iGamePort, int32_t iCommPort, const CNetOptions& options = {})
        : CClient(iGamePort, iCommPort, options, true)
    {
    }
    ~CClient() override;

    // Main thread: asks the worker to join the server and waits until it has sent its HELLOs; 1.
    int32_t ConnectToServer();
    // Main thread: asks the worker to send what the game queued, say GOODBYE and drop the link,
    // and waits; 0. A link the server never admitted is dropped without a GOODBYE: there is no
    // link at the other end.
    int32_t DisconnectFromServer();
    // Main thread, once a frame: takes over the game time, then reports and clears the network
    // error state ("NET ERROR", said once a second at most); 0 when nothing was set.
    virtual int32_t HandleHostError();

    int32_t HandleGameDatagram(const uint8_t* pData, int32_t iLength, const CNetAddress& sender) override;
    // The link to the server (worker thread, or a test between cycles); null when not connected.
    CNetHost* GetServerLink() const { return m_pServerLink; }
    // The address the UDP socket is bound to.
    CNetAddress GetBoundAddress() const;

protected:
    // bStartWorker false: the derived class starts the worker with StartWorker once it is whole,
    // so that the worker never calls a hook of a half-made object.
    CClient(int32_t iGamePort, int32_t iCommPort, const CNetOptions& options, bool bStartWorker);
    // Starts the worker unless making the client failed or it runs without one.
    void StartWorker();

    // Worker thread: a new link to the server; the link stays the worker's.
    virtual void NewServer(CNetHost* /*pLink*/) {}
    // Worker thread: the link was dropped and is the hook's from now on (deleted here).
    virtual void DelServer(CNetHost* pLink);

    // Where the next connection goes; read by the worker when it connects.
    void SetServerAddress(const char* sHostName, int32_t iGamePort, int32_t iCommPort);
    void GetServerAddress(std::string& sHostName, int32_t& iGamePort, int32_t& iCommPort);
    // Main thread: drops the link of a join the caller gave up and has said why of (as
    // DisconnectFromServer, without a line of its own); waits.
    void GiveUpJoin();
    // Why the worker dropped its last link (a text that lives as long as the program); null
    // before any. Set before the link reaches DelServer.
    const char* GetDropWhy() const { return m_pDropWhy.load(); }
    // The server answered this join's HELLOs with a challenge: too many clients join it at once.
    bool WasChallenged() const { return m_bChallenged.load(); }
    // Disconnects and stops the worker; later calls do nothing. A derived class calls it from its
    // own destructor, so that the hooks it overrides still run.
    void StopWorker();

    std::string NameLinkPeer(const CNetAddress& sender) override;
    bool IsLinkPeer(const CNetAddress& sender) override;
    int32_t CountLinkPeers() override { return m_pServerLink && m_bRegistered ? 1 : 0; }
    void AddWaitSockets(CNetWaiter& waiter) override;
    void RunEvents(bool bRead, bool bSend, bool bTick) override;
    bool NeedsTicks() override;

private:
    void HandleConnecting();
    void HandleDisconnecting();
    // Before a GOODBYE of ours: what the game queued goes first (the link's packets, open ones too,
    // then the free messages), so that its last words are not lost with the link.
    void SendBeforeGoodbye();
    // GOODBYE to the server on the game port, naming the link it ends; false when it could not be
    // sent. The GOODBYE is kept, to go again with the bursts of HELLOs of a next join to that
    // server until the server answers it or admits the join.
    bool SendGoodbye();
    // GOODBYE naming the link of that id to the link's address; false when it could not be sent.
    bool SendGoodbyeOf(CNetHost& link, int32_t iLinkId);
    // The server's GOODBYE naming that link came: a GOODBYE of ours for it need not go again.
    void TakeGoodbyeAnswer(int32_t iLinkId);
    int32_t HandleIncomingGamePort();
    void HandleIncomingCommPort();
    void HandleOutgoingGamePort(bool bSend);
    // Tick: HELLOs again while not admitted, PING on a silent link.
    void HandleTick();
    void SendHelloBurst();
    int32_t JoinCommPort(CNetHost& link, const uint8_t* pHello);
    // A flooded server's challenge: the HELLOs from now on carry its cookie back.
    int32_t TakeChallenge(const uint8_t* pChallenge);
    // Names the link's player and server and why it is dropped (sWhy null: nothing said), then
    // hands it to DelServer. A link the server never admitted is said as a join given up.
    void DropServerLink(const char* sWhy);
    // The comm port failed before the server answered the registration: the link can never
    // register, and is dropped with why.
    void EndJoin(CNetHost& link, const char* sWhy);
    void CloseCommPort(CNetHost& link);

    CNetHost* m_pServerLink = nullptr;  // the worker's; handed over through DelServer
    CCommPortReader m_CommReader;

    std::mutex m_ServerLock;  // the host name and ports (the server's) for the next connection

    std::atomic<int32_t> m_iConnectRequest {0};
    std::atomic<int32_t> m_iDisconnectRequest {0};
    std::atomic<bool> m_bQuietDisconnect {false};  // GiveUpJoin's disconnect: its caller said why
    std::atomic<const char*> m_pDropWhy {nullptr};
    bool m_bCommAnswered = false;  // the server answered the link's registration
    uint32_t m_uConnectStart = 0;  // the join began; HELLOs are repeated until JoinWithinMs
    uint32_t m_uLastHellos = 0;
    uint32_t m_uCookie = 0;  // the server's last challenge; the HELLOs carry it (0: none)
    std::atomic<bool> m_bChallenged {false};
    // The last link we left with a GOODBYE that the server has not shown it heard: its id (0:
    // none) and its server's game-port address.
    int32_t m_iGoodbyeLinkId = 0;
    CNetAddress m_GoodbyeServer;
    bool m_bWorkerStopDone = false;
};
