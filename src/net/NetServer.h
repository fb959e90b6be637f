#pragma once

#include "net/Server.h"

#include <mutex>
#include <vector>

class CMessager;
class CNetConnectionHandler;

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
    // manager; without one they wait for the next frame.
    void HandleNewClients();
    // Main thread, once a frame: destroys the links the worker dropped, removing their
    // connection from the manager first when it had them.
    void HandleDroppedClients();
    // Main thread: says GOODBYE to every client and takes in their links. The server stays.
    void HandleDelClients();

    void SetReplicationManager(CNetConnectionHandler* pManager) { m_pManager = pManager; }
    CNetConnectionHandler* GetReplicationManager() const { return m_pManager; }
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
    CMessager* m_pMessager = nullptr;  // owned
};
