#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CNetHost;

// When the game hears that a connection has ended (Module.OnServerDown on a client,
// Module.OnHostLeftGame on the server).
enum class ETellGame
{
    Now,        // in the call that ends it
    NextFrame,  // at the start of the level's next replication receive: the link went with its
                // game server or client, whose end must not run Java (a level being freed, or a
                // native, may be what ends it)
    Never,      // the game itself moved the link on to a newer level
};

// What the game server and client hand their links to on the main thread: the replication
// manager of the current level.
class CNetConnectionHandler
{
public:
    virtual ~CNetConnectionHandler() = default;
    // A link whose peer joined; the link stays the server's or client's.
    virtual void AddConnection(CNetHost* pLink) = 0;
    // The worker dropped the link, which is destroyed as soon as this returns and its end told
    // after: nothing more is sent on it, and what came on it that was not read yet is kept, to be
    // read before the end is told (the peer's last packets often come in the same read as its
    // GOODBYE). No Java runs.
    virtual void LinkGoing(CNetHost* /*pLink*/) {}
    // The link with that id is going; an unknown id changes nothing.
    virtual void RemoveConnection(int32_t iLinkId) = 0;
    // The same, with the game told as asked.
    virtual void EndConnection(int32_t iLinkId, ETellGame) { RemoveConnection(iLinkId); }
};

// The links a game server or client has handed to handlers, each with the handler that took it:
// a link's end goes to that handler, whichever one takes new links by then (a level made after
// another takes the new links; the old one keeps its own). Main thread only.
class CGivenLinks
{
public:
    void Give(CNetHost* pLink, CNetConnectionHandler* pHandler);
    // The handler that took the link, or null (none did, or it has gone); the link leaves the book.
    CNetConnectionHandler* Take(const CNetHost* pLink);
    // A handler that goes: no link's end reaches it any more.
    void Forget(const CNetConnectionHandler* pHandler);
    // The links a handler took, in the order given; every link given.
    std::vector<CNetHost*> LinksOf(const CNetConnectionHandler* pHandler) const;
    std::vector<CNetHost*> Links() const;
    // Calls visit(handler) for each handler that holds links, once, in the order each took its
    // first, then for pCurrent (the one new links go to; may be null) unless it is among them.
    // Allocates nothing.
    template <class FVisit> void ForEachHolder(CNetConnectionHandler* pCurrent, FVisit&& visit) const
    {
        for (size_t i = 0; i < m_aGiven.size(); ++i)
            if (FirstOfItsHandler(i))
                visit(m_aGiven[i].m_pHandler);
        if (pCurrent && !Holds(pCurrent))
            visit(pCurrent);
    }
    bool Holds(const CNetConnectionHandler* pHandler) const;

private:
    // The entry at index is the first of its handler's.
    bool FirstOfItsHandler(size_t index) const;

    struct SGiven
    {
        CNetHost* m_pLink;
        CNetConnectionHandler* m_pHandler;
    };
    std::vector<SGiven> m_aGiven;
};

// A connection an intake has ended, to be told to its handler.
struct SConnectionEnd
{
    CNetConnectionHandler* m_pHandler;
    int32_t m_iLinkId;
};

// Tells the handlers, last of all in an intake, when nothing of the server or client is used any
// more: a handler's Java may end the server or client (CreateClient, DeleteClient, CreateServer),
// and levels it deletes, managers and all, are freed only once every handler has been told.
void TellConnectionEnds(const std::vector<SConnectionEnd>& ends, ETellGame eTell);
