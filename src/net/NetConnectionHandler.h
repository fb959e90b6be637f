#pragma once

#include <cstdint>

class CNetHost;

// What the game server and client hand their links to on the main thread: the replication
// manager of the current level.
class CNetConnectionHandler
{
public:
    virtual ~CNetConnectionHandler() = default;
    // A link whose peer joined; the link stays the server's or client's.
    virtual void AddConnection(CNetHost* pLink) = 0;
    // The link with that id is going; an unknown id changes nothing.
    virtual void RemoveConnection(int32_t iLinkId) = 0;
};
