// What physics asks of a level: the collision geometry of its terrain, trees and grid objects,
// and its terrain's size.
#include "world/Level.h"

#include "landscape/Landscape.h"
#include "world/ControlObject.h"

#include <cmath>

namespace
{
// The trees take part once they gather collision triangles (CTrees::GatherCollision).
template <class TTrees>
bool GatherTrees(TTrees* trees, CCollisionQueryLists& lists, const CBox& box, const CVector3& scale)
{
    if constexpr (requires { trees->GatherCollision(lists.m_aTriangles, lists.m_aTreeRanges, box, scale); })
    {
        if (!trees)
            return false;
        trees->GatherCollision(lists.m_aTriangles, lists.m_aTreeRanges, box, scale);
        return true;
    }
    else
    {
        return false;
    }
}
}  // namespace

bool CLevel::GatherTerrainTriangles(CPagedArray<CTriangle>& triangles, const CBox& box, const CVector3& scale)
{
    if (!m_pTerrain)
        return false;
    m_pTerrain->GatherTriangles(triangles, box, scale);
    return true;
}

bool CLevel::GatherTreeTriangles(CCollisionQueryLists& lists, const CBox& box, const CVector3& scale)
{
    return GatherTrees(m_pTrees.get(), lists, box, scale);
}

void CLevel::GatherObjects(CPagedArray<CPhysicsObject*>& objects, const CBox& box, uint32_t mask)
{
    m_Grid.QueryBoxToArray(objects, box, mask, false);
}

bool CLevel::GetTerrainHeight(float x, float z, float& height, bool& over)
{
    if (!m_pTerrain || !m_pTerrain->IsInitialised())
        return false;
    height = m_pTerrain->GetHeight(x, z, nullptr, 0);
    // The terrain lies between its corner at the origin and its extent, on either side of it.
    const CVector3& extent = m_pTerrain->GetExtent();
    const auto within = [](float v, float size) { return size >= 0.0f ? v >= 0.0f && v <= size : v <= 0.0f && v >= size; };
    over = within(x, extent.x) && within(z, extent.z);
    return true;
}

bool CLevel::GetTerrainSize(CVector3& size)
{
    if (!m_pTerrain)
        return false;
    const CVector3& extent = m_pTerrain->GetExtent();
    size = {std::fabs(extent.x), std::fabs(extent.y), std::fabs(extent.z)};
    return true;
}
