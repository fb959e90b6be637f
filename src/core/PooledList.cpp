/*
 * Keeps a doubly linked list of pool nodes whose head and tail are both null when it is empty.
 */
#include "core/PooledList.h"

void CPooledListBase::AppendObject(void* pObject)
{
    CNodePool::CNode* pNode = m_pPool->Alloc();
    pNode->m_pObject = pObject;
    pNode->m_pNext = nullptr;
    pNode->m_pPrev = m_pTail;
    if (m_pTail)
        m_pTail->m_pNext = pNode;
    else
        m_pHead = pNode;
    m_pTail = pNode;
    ++m_iCount;
}

void CPooledListBase::Clear()
{
    while (m_iCount > 0)
    {
        CNodePool::CNode* pNode = m_pTail;
        if (pNode == m_pHead)
            m_pHead = m_pTail = nullptr;
        else
        {
            m_pTail = pNode->m_pPrev;
            m_pTail->m_pNext = nullptr;
        }
        // Freeing tail first leaves the head node on top of the pool's free list.
        m_pPool->FreeNode(pNode);
        --m_iCount;
    }
}
