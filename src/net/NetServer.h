#pragma once

#include "net/NetConnectionHandler.h"
#include "net/Server.h"

#include <memory>
#include <mutex>
#include <vector>

class CMessager;

// The game's server: the thread-level server joined to the game. Its worker hands registered
// and dropped links over through the hooks (a new client is first sent the server's game time);
// the main thread gives them to the current level's replication manager and destroys dropped
// links. Owns the free-message messager, which is the engine's while the server lives.
class CNetServer : public CServer
{
public:
    CNetServer(int32_t iGamePort, int32_t iCommPort, const char* sHostName, int32_t iValue,
               const CNetOptions& options = {});
    ~CNetServer() override;

    // The game server of the engine record, or null.
    static CNetServer* Instance();

    // Main thread, once a frame (the replication manager's receive): new clients go to the
    // manager; without one they wait for the next frame. The server may be gone once it
    // returns: Java told of a join may replace it.
    void HandleNewClients();
    // Main thread, once a frame: destroys the links the worker dropped, then removes their
    // connection from the manager that took each (its game is told now; when this server is being
    // destroyed, in the level's next frame). The server may be gone once it returns.
    void HandleDroppedClients();
    // Main thread: says GOODBYE to every client and takes in their links. The server stays.
    void HandleDelClients();

    // The manager new links go to: the current level's (not owned; null when there is none).
    // Null also forgets the manager there was, which is going: no link's end reaches it.
    void SetReplicationManager(CNetConnectionHandler* pManager);
    CNetConnectionHandler* GetReplicationManager() const { return m_pManager; }
    // A manager that goes: neither new links nor the ends of the links it took reach it.
    void ForgetReplicationManager(const CNetConnectionHandler* pManager);
    // Calls visit(manager) for every manager that holds a link of this server, whichever level
    // took it (a level made later takes the new links, the older ones keep theirs), each once, in
    // the order they took their first, and for the one new links go to.
    template <class FVisit> void ForEachLinkHolder(FVisit&& visit) const
    {
        m_GivenLinks.ForEachHolder(m_pManager, visit);
    }
    // Whether the server serves that manager: new links go to it, or it holds a client's link.
    // A level whose manager it serves ends the server with it.
    bool Serves(const CNetConnectionHandler* pManager);
    CMessager* GetMessager() const { return m_pMessager; }
    // Links registered and not yet given to a manager.
    size_t GetNewClientCount();
    // Links the worker dropped and the main thread has not yet destroyed.
    size_t GetDroppedClientCount();

protected:
    void NewClient(CNetHost* pLink) override;
    void DelClient(CNetHost* pLink) override;

private:
    std::mutex m_NewClientsLock;
    std::vector<CNetHost*> m_aNewClients;
    std::mutex m_DroppedClientsLock;
    std::vector<CNetHost*> m_aDroppedClients;
    CNetConnectionHandler* m_pManager = nullptr;
    CGivenLinks m_GivenLinks;
    bool m_bEnding = false;  // in the destructor: ends are told in the next frame
    // Cleared when the server goes: an intake whose Java replaced the server stops there.
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
    CMessager* m_pMessager = nullptr;  // owned
};
