#pragma once

#include <cstddef>

// A growable array in fixed blocks that are chained and never given back while it lives: a
// reset keeps them for reuse, so once a list has grown to its usual size it never allocates
// again. A cursor remembers the block of the element last addressed, so sequential access
// (append after append, or GetAt(0) followed by Next calls) costs constant time.
//
// T is a plain record (a collision triangle, an owner range, a pointer); new blocks are not
// initialised.
template <class T> class CPagedArray
{
public:
    explicit CPagedArray(int iBlockSize) : m_iBlockSize(iBlockSize > 0 ? iBlockSize : 1)
    {
        m_First.m_pData = new T[size_t(m_iBlockSize)];
    }
    ~CPagedArray() { Free(); }
    CPagedArray(const CPagedArray&) = delete;
    CPagedArray& operator=(const CPagedArray&) = delete;

    // The address of element index, growing the array as needed; the count becomes index + 1
    // when index is at or beyond it. Appending is GetAt(GetCount()). Null for a negative index.
    T* GetAt(int index)
    {
        if (index < 0 || !m_First.m_pData)
            return nullptr;
        if (index >= m_iCount)
            m_iCount = index + 1;
        while (index < m_iCursorBase)
        {
            m_pCursor = m_pCursor->m_pPrev;
            m_iCursorBase -= m_iBlockSize;
        }
        while (index >= m_iCursorBase + m_iBlockSize)
        {
            if (!m_pCursor->m_pNext)
                m_pCursor->m_pNext = new CBlock{new T[size_t(m_iBlockSize)], m_pCursor, nullptr};
            m_pCursor = m_pCursor->m_pNext;
            m_iCursorBase += m_iBlockSize;
        }
        m_iCursorOffset = index - m_iCursorBase;
        return &m_pCursor->m_pData[m_iCursorOffset];
    }

    // The element after the one last addressed, without looking at the count: callers iterate
    // with their own counter. Past the last block it wraps to element 0.
    T* Next()
    {
        if (++m_iCursorOffset >= m_iBlockSize)
        {
            if (m_pCursor->m_pNext)
            {
                m_pCursor = m_pCursor->m_pNext;
                m_iCursorBase += m_iBlockSize;
            }
            else
            {
                m_pCursor = &m_First;
                m_iCursorBase = 0;
            }
            m_iCursorOffset = 0;
        }
        return &m_pCursor->m_pData[m_iCursorOffset];
    }

    // Where an iteration starts: element 0.
    T* First() { return m_iCount > 0 ? GetAt(0) : m_First.m_pData; }

    int GetCount() const { return m_iCount; }
    // Forgets the elements and keeps the blocks.
    void Reset() { m_iCount = 0; }
    int GetBlockSize() const { return m_iBlockSize; }
    int GetBlockCount() const
    {
        int n = m_First.m_pData ? 1 : 0;
        for (const CBlock* block = m_First.m_pNext; block; block = block->m_pNext)
            ++n;
        return n;
    }

    // Releases every block, the chain from its far end back, then the first block's data.
    void Free()
    {
        CBlock* last = &m_First;
        while (last->m_pNext)
            last = last->m_pNext;
        while (last != &m_First)
        {
            CBlock* previous = last->m_pPrev;
            delete[] last->m_pData;
            delete last;
            last = previous;
        }
        m_First.m_pNext = nullptr;
        delete[] m_First.m_pData;
        m_First.m_pData = nullptr;
        m_pCursor = &m_First;
        m_iCursorBase = 0;
        m_iCursorOffset = 0;
        m_iCount = 0;
    }

private:
    struct CBlock
    {
        T* m_pData;
        CBlock* m_pPrev;
        CBlock* m_pNext;
    };

    CBlock m_First = {nullptr, nullptr, nullptr};
    int m_iBlockSize;
    int m_iCount = 0;
    CBlock* m_pCursor = &m_First;
    int m_iCursorBase = 0;
    int m_iCursorOffset = 0;
};
