#pragma once

#include <cstdint>

// The engine-wide supply of list nodes for CPooledList. Levels, grids and the renderer build and
// drop such lists many times a frame: nodes come from blocks of 100 with no heap call in between,
// and once every node has been returned the pool shrinks back to one block, so a busy frame does
// not keep its peak memory. Main thread only; the pool must outlive every list using it.
class CNodePool
{
public:
    static constexpr int32_t NodesPerBlock = 100;

    struct CNode
    {
        CNode* m_pFreeLink;  // next free node while the node is in the pool
        CNode* m_pNext;
        CNode* m_pPrev;
        void* m_pObject;
    };

    CNodePool() = default;
    ~CNodePool();
    CNodePool(const CNodePool&) = delete;
    CNodePool& operator=(const CNodePool&) = delete;

    CNode* Alloc();
    // Returning the last node in use shrinks the pool to its newest block.
    void FreeNode(CNode* pNode);

    int32_t NodesInUse() const { return m_iInUse; }
    int32_t BlockCount() const;
    int32_t FreeNodeCount() const;

private:
    struct CBlock
    {
        CNode m_aNodes[NodesPerBlock];
        CBlock* m_pOlder;
        CBlock* m_pNewer;
    };

    void AddBlock();
    void ResetBlock();
    // Frees the blocks older than pBlock, then pBlock itself when bDelete.
    static void FreeBlocks(CBlock* pBlock, bool bDelete);
    static CNode* LinkFreeNodes(CBlock* pBlock);

    CBlock* m_pNewest = nullptr;
    CNode* m_pFree = nullptr;
    int32_t m_iInUse = 0;
};
