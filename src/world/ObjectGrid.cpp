#include "world/ObjectGrid.h"

#include "core/Log.h"
#include "render/Render.h"
#include "render/ViewFrustum.h"
#include "world/ControlObject.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
// How many nodes of a cell a query's walk fetches ahead.
constexpr int VisitAhead = 4;

bool Overlaps(const CBox& a, const CBox& b)
{
    return a.m_vMax.x >= b.m_vMin.x && a.m_vMin.x <= b.m_vMax.x && a.m_vMax.y >= b.m_vMin.y &&
           a.m_vMin.y <= b.m_vMax.y && a.m_vMax.z >= b.m_vMin.z && a.m_vMin.z <= b.m_vMax.z;
}

bool HasFlags(const CControlObject* object, uint32_t mask)
{
    return (object->GetFlags() & mask) == mask;
}
}  // namespace

CObjectGrid::CObjectGrid(CNodePool& pool) : m_Pool(pool)
{
}

CObjectGrid::~CObjectGrid()
{
    // The level removes or deletes its objects first; whatever is left only loses its place.
    CPooledList<CControlObject> left(m_Pool);
    GatherAll(left);
    for (CControlObject* object : left)
        Remove(object);
    FreeCells();
}

int32_t CObjectGrid::CellIndex(float coordinate, float minimum, float inverseSize, int32_t count)
{
    const float cell = (coordinate - minimum) * inverseSize;
    // Truncation toward zero keeps -0.5 in cell 0; NaN fails the first test.
    if (!(cell > -1.0f))
        return -1;
    if (cell >= float(count))
        return count;
    return int32_t(cell);
}

CObjectGrid::SCellRange CObjectGrid::RangeOf(const CBox& box) const
{
    SCellRange range;
    range.m_iX0 = CellIndex(box.m_vMin.x, m_Bounds.m_vMin.x, m_fInverseCellSizeX, m_iCellsX);
    range.m_iX1 = CellIndex(box.m_vMax.x, m_Bounds.m_vMin.x, m_fInverseCellSizeX, m_iCellsX);
    range.m_iZ0 = CellIndex(box.m_vMin.z, m_Bounds.m_vMin.z, m_fInverseCellSizeZ, m_iCellsZ);
    range.m_iZ1 = CellIndex(box.m_vMax.z, m_Bounds.m_vMin.z, m_fInverseCellSizeZ, m_iCellsZ);
    range.m_bLeavesGrid =
        !m_pCells || range.m_iX0 < 0 || range.m_iX1 >= m_iCellsX || range.m_iZ0 < 0 || range.m_iZ1 >= m_iCellsZ;
    return range;
}

std::string CObjectGrid::WhyNotBuilt(float cellSizeX, float cellSizeZ, const CBox& bounds)
{
    const CVector3& lo = bounds.m_vMin;
    const CVector3& hi = bounds.m_vMax;
    const bool finite = std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(lo.z) && std::isfinite(hi.x) &&
                        std::isfinite(hi.y) && std::isfinite(hi.z);
    char text[256];
    if (!(cellSizeX > 0.0f) || !(cellSizeZ > 0.0f) || !std::isfinite(cellSizeX) || !std::isfinite(cellSizeZ) ||
        !finite || lo.x > hi.x || lo.z > hi.z)
    {
        snprintf(text, sizeof text, "bad grid: cell size %g x %g, x %g..%g, z %g..%g - grid left as it was",
                 double(cellSizeX), double(cellSizeZ), double(lo.x), double(hi.x), double(lo.z), double(hi.z));
        return text;
    }
    const double cellsX = std::floor((double(hi.x) - double(lo.x)) / double(cellSizeX)) + 1.0;
    const double cellsZ = std::floor((double(hi.z) - double(lo.z)) / double(cellSizeZ)) + 1.0;
    if (cellsX * cellsZ > double(MaxCells))
    {
        snprintf(text, sizeof text, "a grid of %.0f x %.0f cells is too large (at most %lld) - grid left as it was",
                 cellsX, cellsZ, static_cast<long long>(MaxCells));
        return text;
    }
    return "";
}

bool CObjectGrid::Build(float cellSizeX, float cellSizeZ, const CBox& bounds)
{
    std::string refusal = WhyNotBuilt(cellSizeX, cellSizeZ, bounds);
    if (!refusal.empty())
    {
        refusal[0] = char(std::toupper(static_cast<unsigned char>(refusal[0])));
        CrashLogPrintf("[CObjectGrid::Build] %s\n", refusal.c_str());
        return false;
    }
    const CVector3& lo = bounds.m_vMin;
    const CVector3& hi = bounds.m_vMax;
    const double cellsX = std::floor((double(hi.x) - double(lo.x)) / double(cellSizeX)) + 1.0;
    const double cellsZ = std::floor((double(hi.z) - double(lo.z)) / double(cellSizeZ)) + 1.0;

    // Objects already registered keep their registration across the new cells.
    CPooledList<CControlObject> registered(m_Pool);
    GatherAll(registered);
    for (CControlObject* object : registered)
        Remove(object);
    FreeCells();

    m_Bounds = bounds;
    m_fCellSizeX = cellSizeX;
    m_fCellSizeZ = cellSizeZ;
    m_fInverseCellSizeX = 1.0f / cellSizeX;
    m_fInverseCellSizeZ = 1.0f / cellSizeZ;
    m_iCellsX = int32_t(cellsX);
    m_iCellsZ = int32_t(cellsZ);
    m_pCells = new SGridCell[size_t(m_iCellsX) * size_t(m_iCellsZ)];

    for (CControlObject* object : registered)
        Insert(object);
    return true;
}

void CObjectGrid::FreeCells()
{
    if (m_pCells)
    {
        const size_t count = size_t(m_iCellsX) * size_t(m_iCellsZ);
        for (size_t i = 0; i < count; ++i)
            for (CNodePool::CNode* node = m_pCells[i].m_pHead; node;)
            {
                CNodePool::CNode* next = node->m_pNext;
                m_Pool.FreeNode(node);
                node = next;
            }
        delete[] m_pCells;
        m_pCells = nullptr;
    }
    m_iCellsX = m_iCellsZ = 0;
}

void CObjectGrid::Link(SGridCell& cell, CControlObject* object)
{
    CNodePool::CNode* node = m_Pool.Alloc();
    node->m_pObject = object;
    node->m_pPrev = nullptr;
    node->m_pNext = cell.m_pHead;
    if (cell.m_pHead)
        cell.m_pHead->m_pPrev = node;
    else
        cell.m_pTail = node;
    cell.m_pHead = node;
    ++cell.m_iCount;
    object->m_aGridMembership.push_back({&cell, node});
}

void CObjectGrid::Insert(CControlObject* object)
{
    if (!object)
        return;
    Remove(object);
    const SCellRange range = RangeOf(object->GetWorldBox());
    object->m_pGrid = this;
    ++m_iObjects;
    if (range.m_bLeavesGrid)
    {
        Link(m_Overflow, object);
        return;
    }
    if (int64_t(range.m_iX1 - range.m_iX0 + 1) * int64_t(range.m_iZ1 - range.m_iZ0 + 1) > MaxObjectCells)
    {
        Link(m_Wide, object);
        return;
    }
    for (int32_t z = range.m_iZ0; z <= range.m_iZ1; ++z)
        for (int32_t x = range.m_iX0; x <= range.m_iX1; ++x)
            Link(m_pCells[x + z * m_iCellsX], object);
}

void CObjectGrid::Remove(CControlObject* object)
{
    CObjectGrid* grid = object ? object->m_pGrid : nullptr;
    if (!grid)
        return;
    for (const CControlObject::SGridMembership& entry : object->m_aGridMembership)
    {
        SGridCell& cell = *entry.m_pCell;
        CNodePool::CNode* node = entry.m_pNode;
        if (node->m_pPrev)
            node->m_pPrev->m_pNext = node->m_pNext;
        else
            cell.m_pHead = node->m_pNext;
        if (node->m_pNext)
            node->m_pNext->m_pPrev = node->m_pPrev;
        else
            cell.m_pTail = node->m_pPrev;
        --cell.m_iCount;
        grid->m_Pool.FreeNode(node);
    }
    object->m_aGridMembership.clear();
    object->m_pGrid = nullptr;
    --grid->m_iObjects;
}

template <class FVisit, class FCellTest>
void CObjectGrid::VisitRange(const SCellRange& range, FVisit&& visit, FCellTest&& cellTest)
{
    for (CNodePool::CNode* node = m_Wide.m_pHead; node; node = node->m_pNext)
        visit(static_cast<CControlObject*>(node->m_pObject));
    if (range.m_bLeavesGrid)
        for (CNodePool::CNode* node = m_Overflow.m_pHead; node; node = node->m_pNext)
            visit(static_cast<CControlObject*>(node->m_pObject));
    if (!m_pCells)
        return;
    const int32_t x0 = range.m_iX0 < 0 ? 0 : range.m_iX0;
    const int32_t z0 = range.m_iZ0 < 0 ? 0 : range.m_iZ0;
    const int32_t x1 = range.m_iX1 >= m_iCellsX ? m_iCellsX - 1 : range.m_iX1;
    const int32_t z1 = range.m_iZ1 >= m_iCellsZ ? m_iCellsZ - 1 : range.m_iZ1;
    for (int32_t z = z0; z <= z1; ++z)
        for (int32_t x = x0; x <= x1; ++x)
        {
            const SGridCell& cell = m_pCells[x + z * m_iCellsX];
            if (!cell.m_pHead || !cellTest(x, z))
                continue;
            // Objects lie all over the heap: the one a few nodes on is fetched while this one is
            // tested, so that their cache misses overlap.
            CNodePool::CNode* ahead = cell.m_pHead;
            for (int i = 0; i < VisitAhead && ahead; ++i)
                ahead = ahead->m_pNext;
            for (CNodePool::CNode* node = cell.m_pHead; node; node = node->m_pNext)
            {
                if (ahead)
                {
                    static_cast<const CControlObject*>(ahead->m_pObject)->PrefetchForQuery();
                    ahead = ahead->m_pNext;
                }
                visit(static_cast<CControlObject*>(node->m_pObject));
            }
        }
}

template <class FReport> void CObjectGrid::VisitBox(const CBox& box, uint32_t mask, bool keepStamp, FReport&& report)
{
    if (!keepStamp)
        NextStamp();
    const uint32_t stamp = m_uStamp;
    const SCellRange range = RangeOf(box);
    auto visit = [&](CControlObject* object) {
        if (object->m_uVisitStamp == stamp)
            return;
        object->m_uVisitStamp = stamp;
        if (HasFlags(object, mask) && Overlaps(object->GetWorldBox(), box))
            report(object);
    };
    VisitRange(range, visit, [](int32_t, int32_t) { return true; });
}

template <class FReport> void CObjectGrid::VisitFrustum(uint32_t mask, FReport&& report)
{
    NextStamp();
    const uint32_t stamp = m_uStamp;
    const CViewFrustum* frustum = GetCullingFrustum();
    if (!frustum)
        return;
    auto visit = [&](CControlObject* object) {
        if (object->m_uVisitStamp == stamp)
            return;
        object->m_uVisitStamp = stamp;
        if (HasFlags(object, mask))
            report(object);
    };
    // Whole columns are tested against the frustum, never the objects one by one.
    VisitRange(RangeOf(frustum->GetBox()), visit, [&](int32_t x, int32_t z) {
        CBox column;
        column.m_vMin.Set(m_Bounds.m_vMin.x + float(x) * m_fCellSizeX, -1e20f,
                          m_Bounds.m_vMin.z + float(z) * m_fCellSizeZ);
        column.m_vMax.Set(column.m_vMin.x + m_fCellSizeX, 1e20f, column.m_vMin.z + m_fCellSizeZ);
        return FrustumTestBox(*frustum, column) != eFrustumOutside;
    });
}

template <class FReport> void CObjectGrid::VisitAll(FReport&& report)
{
    NextStamp();
    const uint32_t stamp = m_uStamp;
    auto take = [&](CNodePool::CNode* head) {
        for (CNodePool::CNode* node = head; node; node = node->m_pNext)
        {
            auto* object = static_cast<CControlObject*>(node->m_pObject);
            if (object->m_uVisitStamp == stamp)
                continue;
            object->m_uVisitStamp = stamp;
            report(object);
        }
    };
    if (m_pCells)
    {
        const size_t count = size_t(m_iCellsX) * size_t(m_iCellsZ);
        for (size_t i = 0; i < count; ++i)
            take(m_pCells[i].m_pHead);
    }
    take(m_Wide.m_pHead);
    take(m_Overflow.m_pHead);
}

void CObjectGrid::GatherAll(CPooledList<CControlObject>& result)
{
    VisitAll([&](CControlObject* object) { result.Append(object); });
}

void CObjectGrid::GatherAll(std::vector<CControlObject*>& result)
{
    VisitAll([&](CControlObject* object) { result.push_back(object); });
}

void CObjectGrid::QueryBox(std::vector<CControlObject*>& result, const CBox& box, bool keepStamp)
{
    VisitBox(box, 0, keepStamp, [&](CControlObject* object) { result.push_back(object); });
}

void CObjectGrid::QueryBox(CPooledList<CControlObject>& result, const CBox& box, bool keepStamp)
{
    VisitBox(box, 0, keepStamp, [&](CControlObject* object) { result.Append(object); });
}

void CObjectGrid::QueryBoxFlags(CPooledList<CControlObject>& result, const CBox& box, uint32_t mask, bool keepStamp)
{
    VisitBox(box, mask, keepStamp, [&](CControlObject* object) { result.Append(object); });
}

void CObjectGrid::QueryBoxArray(CPagedArray<CControlObject*>& result, const CBox& box, bool keepStamp)
{
    VisitBox(box, 0, keepStamp, [&](CControlObject* object) { *result.GetAt(result.GetCount()) = object; });
}

void CObjectGrid::QueryBoxToArray(CPagedArray<CControlObject*>& result, const CBox& box, uint32_t mask, bool keepStamp)
{
    VisitBox(box, mask, keepStamp, [&](CControlObject* object) { *result.GetAt(result.GetCount()) = object; });
}

void CObjectGrid::QueryBoxToArray(CPagedArray<CPhysicsObject*>& result, const CBox& box, uint32_t mask, bool keepStamp)
{
    VisitBox(box, mask, keepStamp, [&](CControlObject* object) { *result.GetAt(result.GetCount()) = object; });
}

void CObjectGrid::QueryFrustum(CPooledList<CControlObject>& result)
{
    VisitFrustum(0, [&](CControlObject* object) { result.Append(object); });
}

void CObjectGrid::QueryFrustumFlags(CPooledList<CControlObject>& result, uint32_t mask)
{
    VisitFrustum(mask, [&](CControlObject* object) { result.Append(object); });
}

void CObjectGrid::QueryFrustum(std::vector<CControlObject*>& result)
{
    VisitFrustum(0, [&](CControlObject* object) { result.push_back(object); });
}

void CObjectGrid::QueryFrustumFlags(std::vector<CControlObject*>& result, uint32_t mask)
{
    VisitFrustum(mask, [&](CControlObject* object) { result.push_back(object); });
}
