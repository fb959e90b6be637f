#pragma once

#include "net/Client.h"
#include "net/NetConnectionHandler.h"

#include <cstdint>
#include <mutex>
#include <vector>

class CMessager;

// The game's client: the thread-level client joined to the game. Its worker hands the link to
// the server over through the hooks; the main thread gives it to the current level's replication
// manager, takes the server's game time when connecting, and destroys dropped links. Owns the
// free-message messager, which is the engine's while the client lives.
class CNetClient : public CClient
{
public:
    // The server's ports; its host defaults to this machine.
    CNetClient(int32_t iGamePort, int32_t iCommPort, const CNetOptions& options = {});
    ~CNetClient() override;

    // The game client of the engine record, or null.
    static CNetClient* Instance();

    // Main thread: where the next connection goes; 1.
    int32_t SetServer(const char* sHostName, int32_t iGamePort, int32_t iCommPort);
    // Main thread: joins the server and waits (polling every 100 ms, at most 20000 ms) for its
    // first message, the server's game time (4 bytes), to which the game timer is set; then the
    // link goes to the replication manager. 1, or 0 after "Time out error" or "Connection error"
    // and a line naming the server's address and ports and why; the join is then given up (no
    // link is left, and the manager never hears of it). A link this client had goes first: the
    // manager that took it lets it go without telling its game (the game moves on to the level
    // that connects now).
    int32_t ConnectToServer();
    // Main thread: disconnects, then takes in the dropped link.
    void HandleDelServer();
    // Main thread, once a frame (the replication manager's receive): destroys the links the
    // worker dropped, then removes their connection from the manager that took each (its game is
    // told now; when this client is being destroyed, in the level's next frame). The client may
    // be gone once it returns: Java told of the end may replace it.
    void HandleDroppedServer();

    // The manager new links go to: the current level's (not owned; null when there is none).
    // Null also forgets the manager there was, which is going: no link's end reaches it.
    void SetReplicationManager(CNetConnectionHandler* pManager);
    CNetConnectionHandler* GetReplicationManager() const { return m_pManager; }
    // A manager that goes: neither new links nor the ends of the links it took reach it.
    void ForgetReplicationManager(const CNetConnectionHandler* pManager);
    // Calls visit(manager) for every manager that holds a link of this client, whichever level
    // took it (a level made later takes the new links, the older ones keep theirs), each once, in
    // the order they took their first, and for the one new links go to.
    template <class FVisit> void ForEachLinkHolder(FVisit&& visit) const
    {
        m_GivenLinks.ForEachHolder(m_pManager, visit);
    }
    // Whether the client serves that manager: new links go to it, or it holds the client's link.
    // A level whose manager it serves ends the client with it.
    bool Serves(const CNetConnectionHandler* pManager);
    CMessager* GetMessager() const { return m_pMessager; }

    static constexpr uint32_t ConnectPollMs = 100;
    static constexpr uint32_t ConnectWaitMs = JoinWithinMs;

protected:
    void NewServer(CNetHost* pLink) override;
    void DelServer(CNetHost* pLink) override;

private:
    // Waits for the server's game time into m_FirstMessage: null once it came, else why not.
    const char* WaitForGameTime(uint32_t uFailures);
    // The worker has dropped the link (the main thread has not taken it in yet).
    bool IsDropped(const CNetHost* pLink);
    // The live link a manager took leaves it, its game not told.
    void MoveGivenLinks();

    std::mutex m_NewServerLock;
    CNetHost* m_pNewServer = nullptr;  // connected, not yet given to a manager
    std::mutex m_DroppedServerLock;
    std::vector<CNetHost*> m_aDroppedServers;
    CNetConnectionHandler* m_pManager = nullptr;
    CGivenLinks m_GivenLinks;
    bool m_bEnding = false;            // in the destructor: ends are told in the next frame
    CMessager* m_pMessager = nullptr;  // owned
    CGameMessage m_FirstMessage;
};
