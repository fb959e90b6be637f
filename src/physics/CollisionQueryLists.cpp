#include "physics/CollisionQueryLists.h"

namespace
{
CCollisionQueryLists* s_pLists = nullptr;
}

void CreateCollisionQueryLists()
{
    if (!s_pLists)
        s_pLists = new CCollisionQueryLists;
}

void DestroyCollisionQueryLists()
{
    if (!s_pLists)
        return;
    s_pLists->m_aTreeRanges.Free();
    s_pLists->m_aObjectRanges.Free();
    s_pLists->m_apObjects.Free();
    s_pLists->m_aTriangles.Free();
    delete s_pLists;
    s_pLists = nullptr;
}

CCollisionQueryLists* GetCollisionQueryLists() { return s_pLists; }
