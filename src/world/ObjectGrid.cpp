#include "world/ObjectGrid.h"

#include "core/Log.h"
#include "render/Render.h"
#include "render/ViewFrustum.h"
#include "world/ControlObject.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <vector>

namespace
{
bool Overlaps(const CBox& a, const CBox& b)
{
    return a.m_vMax.x >= b.m_vMin.x && a.m_vMin.x <= b.m_vMax.x && a.m_vMax.y >= b.m_vMin.y &&
           a.m_vMin.y <= b.m_vMax.y && a.m_vMax.z >= b.m_vMin.z && a.m_vMin.z <= b.m_vMax.z;
}

bool HasFlags(const CControlObject* object, uint32_t mask)
{
    return (object->GetFlags() & mask) == mask;
}

uint32_t g_uLastStamp = 0;  // of all grids
uint32_t g_uStepChanges = 0;  // of all grids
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

void CObjectGrid::OrderFromEye(SCellRange& range, const CVector3& eye) const
{
    // Offsets from the middle of the range, in world units.
    const float dx = eye.x - (m_Bounds.m_vMin.x + 0.5f * float(range.m_iX0 + range.m_iX1 + 1) * m_fCellSizeX);
    const float dz = eye.z - (m_Bounds.m_vMin.z + 0.5f * float(range.m_iZ0 + range.m_iZ1 + 1) * m_fCellSizeZ);
    range.m_bXOuter = std::fabs(dx) > std::fabs(dz);
    range.m_bXDown = dx > 0.0f;
    range.m_bZDown = dz > 0.0f;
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
    delete[] m_pCells;
    m_pCells = nullptr;
    m_iCellsX = m_iCellsZ = 0;
}

void CObjectGrid::Link(SGridCell& cell, CControlObject* object, const CBox& box, bool single, uint32_t stamp)
{
    const auto index = uint32_t(cell.m_aEntries.size());
    cell.m_aEntries.push_back(
        {object, box, stamp, uint8_t(SGridEntry::BoxFresh | (single ? SGridEntry::Single : 0))});
    ++cell.m_iCount;
    object->m_aGridMembership.push_back({&cell, index});
}

void CObjectGrid::Insert(CControlObject* object)
{
    if (!object)
        return;
    Remove(object);
    const CBox& box = object->GetWorldBox();
    const SCellRange range = RangeOf(box);
    object->m_pGrid = this;
    ++m_iObjects;
    // The stamp starts from the object's, which keeps it while it is out of any grid, so that a
    // run of queries under one stamp still reports it once when it moves between them.
    const uint32_t stamp = object->m_uVisitStamp;
    // An object that leaves the grid is listed in the overflow list, which only queries leaving
    // the grid read, and in the cells of the grid it covers as well: a floor reaching past the
    // grid's edge would otherwise be missed by every query over its part inside the grid.
    const int32_t x0 = std::max(range.m_iX0, 0), x1 = std::min(range.m_iX1, m_iCellsX - 1);
    const int32_t z0 = std::max(range.m_iZ0, 0), z1 = std::min(range.m_iZ1, m_iCellsZ - 1);
    const int64_t cells = x0 > x1 || z0 > z1 ? 0 : int64_t(x1 - x0 + 1) * int64_t(z1 - z0 + 1);
    if (cells > MaxObjectCells)
    {
        Link(m_Wide, object, box, true, stamp);
        return;
    }
    if (range.m_bLeavesGrid && cells == 0)
    {
        Link(m_Overflow, object, box, true, stamp);
        return;
    }
    if (!range.m_bLeavesGrid && cells == 1)
    {
        Link(m_pCells[x0 + z0 * m_iCellsX], object, box, true, stamp);
        return;
    }
    // Listed in several cells: one stamp for all its entries, kept by the grid, so that a query
    // reads no object to know whether it reported it already.
    uint32_t shared;
    if (!m_auFreeStamps.empty())
    {
        shared = m_auFreeStamps.back();
        m_auFreeStamps.pop_back();
        m_auSharedStamps[shared] = stamp;
    }
    else
    {
        shared = uint32_t(m_auSharedStamps.size());
        m_auSharedStamps.push_back(stamp);
    }
    if (range.m_bLeavesGrid)
        Link(m_Overflow, object, box, false, shared);
    for (int32_t z = z0; z <= z1; ++z)
        for (int32_t x = x0; x <= x1; ++x)
            Link(m_pCells[x + z * m_iCellsX], object, box, false, shared);
}

void CObjectGrid::Unlink(SGridCell& cell, uint32_t index)
{
    SGridEntry& entry = cell.m_aEntries[index];
    if (entry.m_uState & SGridEntry::Single)
        entry.m_pObject->m_uVisitStamp = entry.m_uStamp;
    entry.m_pObject = nullptr;
    --cell.m_iCount;
    ++cell.m_iHoles;
    // Holes at the end go at once (an object moving in a cell is always the newest there); the
    // others once they outnumber the objects, so that closing them up costs little per removal.
    while (!cell.m_aEntries.empty() && !cell.m_aEntries.back().m_pObject)
    {
        cell.m_aEntries.pop_back();
        --cell.m_iHoles;
    }
    if (cell.m_iHoles > 8 && cell.m_iHoles > cell.m_iCount)
        Compact(cell);
}

void CObjectGrid::Compact(SGridCell& cell)
{
    size_t kept = 0;
    for (size_t i = 0; i < cell.m_aEntries.size(); ++i)
    {
        SGridEntry& entry = cell.m_aEntries[i];
        if (!entry.m_pObject)
            continue;
        if (kept != i)
        {
            for (CControlObject::SGridMembership& membership : entry.m_pObject->m_aGridMembership)
                if (membership.m_pCell == &cell)
                    membership.m_uIndex = uint32_t(kept);
            cell.m_aEntries[kept] = entry;
        }
        ++kept;
    }
    cell.m_aEntries.resize(kept);
    cell.m_iHoles = 0;
}

void CObjectGrid::Remove(CControlObject* object)
{
    CObjectGrid* grid = object ? object->m_pGrid : nullptr;
    if (!grid)
        return;
    // An object listed in several cells takes its shared stamp back and leaves its index free.
    if (!object->m_aGridMembership.empty())
    {
        const CControlObject::SGridMembership& first = object->m_aGridMembership.front();
        const SGridEntry& entry = first.m_pCell->m_aEntries[first.m_uIndex];
        if (!(entry.m_uState & SGridEntry::Single))
        {
            object->m_uVisitStamp = grid->m_auSharedStamps[entry.m_uStamp];
            grid->m_auFreeStamps.push_back(entry.m_uStamp);
        }
    }
    // Closing a cell's holes up moves other objects' entries only: this one's is a hole by then.
    for (const CControlObject::SGridMembership& membership : object->m_aGridMembership)
        Unlink(*membership.m_pCell, membership.m_uIndex);
    object->m_aGridMembership.clear();
    object->m_pGrid = nullptr;
    --grid->m_iObjects;
}

void CObjectGrid::WorldBoxChanged(CControlObject* object)
{
    if (!object || !object->m_pGrid)
        return;
    for (const CControlObject::SGridMembership& membership : object->m_aGridMembership)
        membership.m_pCell->m_aEntries[membership.m_uIndex].m_uState &= uint8_t(~SGridEntry::BoxFresh);
}

void CObjectGrid::StepStarted(CControlObject* object)
{
    ++g_uStepChanges;
    if (!object || !object->m_pGrid)
        return;
    for (const CControlObject::SGridMembership& membership : object->m_aGridMembership)
        membership.m_pCell->m_aEntries[membership.m_uIndex].m_uState &= uint8_t(~SGridEntry::NoStep);
}

uint32_t CObjectGrid::StepChanges()
{
    return g_uStepChanges;
}

void CObjectGrid::NextStamp()
{
    m_uStamp = ++g_uLastStamp;
}

bool CObjectGrid::FirstVisit(SGridEntry& entry, uint32_t stamp)
{
    uint32_t& seen = (entry.m_uState & SGridEntry::Single) ? entry.m_uStamp : m_auSharedStamps[entry.m_uStamp];
    if (seen == stamp)
        return false;
    seen = stamp;
    return true;
}

template <class FVisit> void CObjectGrid::VisitCell(SGridCell& cell, FVisit&& visit)
{
    // Holes are skipped.
    for (size_t i = cell.m_aEntries.size(); i-- > 0;)
        if (cell.m_aEntries[i].m_pObject)
            visit(cell.m_aEntries[i]);
}

template <class FVisit, class FCellTest>
void CObjectGrid::VisitRange(const SCellRange& range, FVisit&& visit, FCellTest&& cellTest)
{
    VisitCell(m_Wide, visit);
    if (range.m_bLeavesGrid)
        VisitCell(m_Overflow, visit);
    if (!m_pCells)
        return;
    const int32_t x0 = range.m_iX0 < 0 ? 0 : range.m_iX0;
    const int32_t z0 = range.m_iZ0 < 0 ? 0 : range.m_iZ0;
    const int32_t x1 = range.m_iX1 >= m_iCellsX ? m_iCellsX - 1 : range.m_iX1;
    const int32_t z1 = range.m_iZ1 >= m_iCellsZ ? m_iCellsZ - 1 : range.m_iZ1;
    // The k-th index of [lo, hi], from whichever end the range asks for.
    auto nth = [](int32_t lo, int32_t hi, bool down, int32_t k) { return down ? hi - k : lo + k; };
    const int32_t countX = x1 - x0 + 1;
    const int32_t countZ = z1 - z0 + 1;
    const int32_t outer = range.m_bXOuter ? countX : countZ;
    const int32_t inner = range.m_bXOuter ? countZ : countX;
    for (int32_t i = 0; i < outer; ++i)
        for (int32_t j = 0; j < inner; ++j)
        {
            const int32_t x = nth(x0, x1, range.m_bXDown, range.m_bXOuter ? i : j);
            const int32_t z = nth(z0, z1, range.m_bZDown, range.m_bXOuter ? j : i);
            SGridCell& cell = m_pCells[x + z * m_iCellsX];
            if (cell.m_iCount > 0 && cellTest(x, z))
                VisitCell(cell, visit);
        }
}

template <class FReport> void CObjectGrid::VisitBox(const CBox& box, uint32_t mask, bool keepStamp, FReport&& report)
{
    if (!keepStamp)
        NextStamp();
    const uint32_t stamp = m_uStamp;
    const SCellRange range = RangeOf(box);
    auto visit = [&](SGridEntry& entry) {
        if (!FirstVisit(entry, stamp))
            return;
        CControlObject* object = entry.m_pObject;
        if (mask && !HasFlags(object, mask))
            return;
        // The entry answers for the object while its box holds (a change clears the mark in
        // every entry of the object); after a change the object's box is read, and worked out
        // again.
        if (!(entry.m_uState & SGridEntry::BoxFresh))
        {
            entry.m_Box = object->GetWorldBox();
            entry.m_uState |= SGridEntry::BoxFresh;
        }
        if (Overlaps(entry.m_Box, box))
        {
            if constexpr (std::is_invocable_v<FReport&, CControlObject*, SGridEntry&>)
                report(object, entry);
            else
                report(object);
        }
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
    auto visit = [&](SGridEntry& entry) {
        if (FirstVisit(entry, stamp) && (!mask || HasFlags(entry.m_pObject, mask)))
            report(entry.m_pObject);
    };
    // Cells nearest the camera come first: the pass queues what it finds in this order, and a
    // frame drawn roughly front to back leaves the hidden part of what follows undrawn.
    SCellRange range = RangeOf(frustum->GetBox());
    OrderFromEye(range, frustum->GetCurrentWorldMatrix().GetPosition());
    // Whole columns are tested against the frustum, never the objects one by one.
    VisitRange(range, visit, [&](int32_t x, int32_t z) {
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
    auto take = [&](SGridCell& cell) {
        VisitCell(cell, [&](SGridEntry& entry) {
            if (FirstVisit(entry, stamp))
                report(entry.m_pObject);
        });
    };
    if (m_pCells)
    {
        const size_t count = size_t(m_iCellsX) * size_t(m_iCellsZ);
        for (size_t i = 0; i < count; ++i)
            take(m_pCells[i]);
    }
    take(m_Wide);
    take(m_Overflow);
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

void CObjectGrid::GatherActive(std::vector<CControlObject*>& active, std::vector<SStepped>& stepped, const CBox& box,
                               bool keepStamp)
{
    VisitBox(box, 0, keepStamp, [&](CControlObject* object, SGridEntry& entry) {
        // An object's entries are marked one by one as queries reach them first; the object is
        // read until then.
        if (!(entry.m_uState & SGridEntry::NoStep))
        {
            if (object->TakesNoStep())
                entry.m_uState |= SGridEntry::NoStep;
            else
                stepped.push_back({object, active.size()});
        }
        active.push_back(object);
    });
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
