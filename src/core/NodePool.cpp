/*
 * Nodes are served from a free list threaded through the blocks, and a block is added when that
 * list runs dry. Alloc pops the head and FreeNode pushes onto it, so the node returned last is the
 * next handed out. When the in-use count falls to zero on a grown pool, the older blocks are
 * deleted and the list is rebuilt over the newest one.
 */
#include "core/NodePool.h"

CNodePool::~CNodePool()
{
    FreeBlocks(m_pNewest, true);
}

CNodePool::CNode* CNodePool::LinkFreeNodes(CBlock* pBlock)
{
    for (int32_t i = 0; i < NodesPerBlock - 1; ++i)
        pBlock->m_aNodes[i].m_pFreeLink = &pBlock->m_aNodes[i + 1];
    pBlock->m_aNodes[NodesPerBlock - 1].m_pFreeLink = nullptr;
    return &pBlock->m_aNodes[0];
}

void CNodePool::AddBlock()
{
    auto* pBlock = new CBlock;
    pBlock->m_pOlder = m_pNewest;
    pBlock->m_pNewer = nullptr;
    if (m_pNewest)
        m_pNewest->m_pNewer = pBlock;
    m_pNewest = pBlock;
    // Replaces the free list outright, so this may run only when the list is empty; otherwise its
    // remaining nodes would be lost.
    m_pFree = LinkFreeNodes(pBlock);
}

CNodePool::CNode* CNodePool::Alloc()
{
    if (!m_pFree)
        AddBlock();
    CNode* pNode = m_pFree;
    m_pFree = pNode->m_pFreeLink;
    ++m_iInUse;
    return pNode;
}

void CNodePool::FreeNode(CNode* pNode)
{
    pNode->m_pFreeLink = m_pFree;
    m_pFree = pNode;
    // With one block the free list already holds all of it: only a grown pool has blocks to drop.
    if (--m_iInUse == 0 && m_pNewest->m_pOlder)
        ResetBlock();
}

void CNodePool::ResetBlock()
{
    FreeBlocks(m_pNewest, false);
    m_pNewest->m_pNewer = nullptr;
    // The old list may run through nodes of the deleted blocks, so it is rebuilt rather than kept.
    m_pFree = LinkFreeNodes(m_pNewest);
}

void CNodePool::FreeBlocks(CBlock* pBlock, bool bDelete)
{
    if (!pBlock)
        return;
    CBlock* pOlder = pBlock->m_pOlder;
    while (pOlder)
    {
        CBlock* pNext = pOlder->m_pOlder;
        delete pOlder;
        pOlder = pNext;
    }
    if (bDelete)
        delete pBlock;
    else
        pBlock->m_pOlder = nullptr;
}

int32_t CNodePool::BlockCount() const
{
    int32_t count = 0;
    for (const CBlock* pBlock = m_pNewest; pBlock; pBlock = pBlock->m_pOlder)
        ++count;
    return count;
}

int32_t CNodePool::FreeNodeCount() const
{
    int32_t count = 0;
    for (const CNode* pNode = m_pFree; pNode; pNode = pNode->m_pFreeLink)
        ++count;
    return count;
}
