#pragma once

#include "core/NodePool.h"

#include <cstdint>
#include <iterator>

// A list of object pointers whose nodes come from a CNodePool: appending and clearing make no
// heap calls, so lists can be built and dropped every frame. Main thread only.
class CPooledListBase
{
public:
    CPooledListBase(const CPooledListBase&) = delete;
    CPooledListBase& operator=(const CPooledListBase&) = delete;

    // Returns every node to the pool, newest first.
    void Clear();

    int32_t Count() const { return m_iCount; }
    bool IsEmpty() const { return m_iCount == 0; }

protected:
    explicit CPooledListBase(CNodePool& pool) : m_pPool(&pool) {}
    ~CPooledListBase() { Clear(); }

    void AppendObject(void* pObject);

    CNodePool* m_pPool;
    CNodePool::CNode* m_pHead = nullptr;
    CNodePool::CNode* m_pTail = nullptr;
    int32_t m_iCount = 0;
};

template <class T> class CPooledList : public CPooledListBase
{
public:
    explicit CPooledList(CNodePool& pool) : CPooledListBase(pool) {}

    void Append(T* pObject) { AppendObject(pObject); }

    class CIterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = T**;
        using reference = T*;

        CIterator() = default;
        explicit CIterator(CNodePool::CNode* pNode) : m_pNode(pNode) {}
        T* operator*() const { return static_cast<T*>(m_pNode->m_pObject); }
        CIterator& operator++()
        {
            m_pNode = m_pNode->m_pNext;
            return *this;
        }
        CIterator operator++(int)
        {
            CIterator previous = *this;
            m_pNode = m_pNode->m_pNext;
            return previous;
        }
        bool operator==(const CIterator&) const = default;

    private:
        CNodePool::CNode* m_pNode = nullptr;
    };

    CIterator begin() const { return CIterator(m_pHead); }
    CIterator end() const { return CIterator(); }
};
