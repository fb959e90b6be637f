#include "core/AllocationTracker.h"

#include "core/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace
{
struct CTrackerRecord
{
    void* m_pData;
    char m_sFile[32];
    int32_t m_iLine;
    int32_t m_iSize;
    CTrackerRecord* m_pPrev;
    CTrackerRecord* m_pNext;
};

// The header in front of a tracked block's data.
constexpr size_t RecordOffset = 0;
constexpr size_t MarkOffset = sizeof(CTrackerRecord*);
static_assert(MarkOffset + sizeof(uint32_t) <= CAllocationTracker::HeaderSize);

uint8_t* HeaderOf(void* pData)
{
    return static_cast<uint8_t*>(pData) - CAllocationTracker::HeaderSize;
}

uint32_t ReadMark(void* pData)
{
    uint32_t mark;
    memcpy(&mark, HeaderOf(pData) + MarkOffset, sizeof mark);
    return mark;
}

void WriteMark(void* pData, uint32_t mark)
{
    memcpy(HeaderOf(pData) + MarkOffset, &mark, sizeof mark);
}

// Allocators may run on any thread.
std::mutex g_lock;

// The register, emptied by the exit handler below. Its members are trivially destructible so
// that a block released by a later static destructor still finds a valid (empty) register.
struct CTrackerList
{
    CTrackerRecord* m_pHead;
    int32_t m_iTotal;
} g_list;

struct CTrackerListReleaser
{
    ~CTrackerListReleaser()
    {
        std::lock_guard guard(g_lock);
        while (CTrackerRecord* pRecord = g_list.m_pHead)
        {
            // The block is still alive (it was never released): mark it, so that releasing it
            // later does not reach the freed record.
            WriteMark(pRecord->m_pData, CAllocationTracker::ReleasedMark);
            g_list.m_pHead = pRecord->m_pNext;
            delete pRecord;
        }
        g_list = {};
    }
} g_releaser;
} // namespace

int32_t CAllocationTracker::Register(void* pData, const char* file, int32_t iLine, int32_t iSize)
{
    std::string_view name = file ? file : "";
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);

    auto* pRecord = new CTrackerRecord {};
    pRecord->m_pData = pData;
    size_t length = std::min(name.size(), sizeof pRecord->m_sFile - 1);
    memcpy(pRecord->m_sFile, name.data(), length);
    pRecord->m_iLine = iLine;
    pRecord->m_iSize = iSize;

    memcpy(HeaderOf(pData) + RecordOffset, &pRecord, sizeof pRecord);
    WriteMark(pData, LiveMark);

    std::lock_guard guard(g_lock);
    pRecord->m_pNext = g_list.m_pHead;
    if (g_list.m_pHead)
        g_list.m_pHead->m_pPrev = pRecord;
    g_list.m_pHead = pRecord;
    g_list.m_iTotal = int32_t(uint32_t(g_list.m_iTotal) + uint32_t(iSize));
    return g_list.m_iTotal;
}

void CAllocationTracker::Unregister(void* pData)
{
    std::lock_guard guard(g_lock);
    if (!pData || ReadMark(pData) != LiveMark)
        return;
    WriteMark(pData, ReleasedMark);
    CTrackerRecord* pRecord;
    memcpy(&pRecord, HeaderOf(pData) + RecordOffset, sizeof pRecord);

    g_list.m_iTotal = int32_t(uint32_t(g_list.m_iTotal) - uint32_t(pRecord->m_iSize));
    (pRecord->m_pPrev ? pRecord->m_pPrev->m_pNext : g_list.m_pHead) = pRecord->m_pNext;
    if (pRecord->m_pNext)
        pRecord->m_pNext->m_pPrev = pRecord->m_pPrev;
    delete pRecord;
}

int32_t CAllocationTracker::GetTotal()
{
    std::lock_guard guard(g_lock);
    return g_list.m_iTotal;
}

void CAllocationTracker::Dump()
{
    FILE* pFile = OpenFileOrWarn("CAllocationTracker::Dump", "memleaks.dmp", "w");
    if (!pFile)
        return;
    std::lock_guard guard(g_lock);
    fprintf(pFile, "Memory dump: %d\n", g_list.m_iTotal);
    for (const CTrackerRecord* pRecord = g_list.m_pHead; pRecord; pRecord = pRecord->m_pNext)
    {
        // Blocks above 256 MB stand out in the list.
        if (uint32_t(pRecord->m_iSize) > 0x10000000u)
            fputs("   ", pFile);
        char line[96];
        snprintf(line, sizeof line, "%s(%d) : size %d\n", pRecord->m_sFile, pRecord->m_iLine, pRecord->m_iSize);
        fputs(line, pFile);
    }
    fflush(pFile);
    fclose(pFile);
}
