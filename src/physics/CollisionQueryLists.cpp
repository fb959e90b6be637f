/*
 * Holds the one process-wide set of query lists and a gather count that destroying them does not
 * reset.
 */
#include "physics/CollisionQueryLists.h"

namespace
{
CCollisionQueryLists* g_pLists = nullptr;
// Wraps to 0 on overflow; the sweep tests it only for equality.
uint32_t g_uGatherCount = 0;
}

void CreateCollisionQueryLists()
{
    // A repeated call keeps the existing lists, so references already handed out stay valid.
    if (!g_pLists)
        g_pLists = new CCollisionQueryLists;
}

void DestroyCollisionQueryLists()
{
    if (!g_pLists)
        return;
    g_pLists->m_aTreeRanges.Free();
    g_pLists->m_aObjectRanges.Free();
    g_pLists->m_apObjects.Free();
    g_pLists->m_aTriangles.Free();
    delete g_pLists;
    // Lets a later create start afresh and a second destroy return early.
    g_pLists = nullptr;
}

CCollisionQueryLists* GetCollisionQueryLists() { return g_pLists; }

uint32_t GetCollisionGatherCount() { return g_uGatherCount; }

void CountCollisionGather() { ++g_uGatherCount; }
