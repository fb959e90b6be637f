#pragma once

#include "core/Box.h"
#include "core/NodePool.h"
#include "core/PooledList.h"
#include "physics/Physics.h"

#include <cstdint>
#include <string>
#include <vector>

class CControlObject;

// One object's place in a cell (or in the overflow or wide list). Queries read the entries
// in order and decide from them alone while the object's box holds: its world box and visit
// stamp are kept beside the pointer (for an object listed in several cells, in a small array of
// the grid's that all its entries name), so that a query over thousands of objects reads one
// array instead of every object.
struct SGridEntry
{
    static constexpr uint8_t Single = 1;    // the object's only entry: the stamp here is its own
    static constexpr uint8_t BoxFresh = 2;  // m_Box is the object's world box as it is now
    // The object was found to have nothing to update and no physics; cleared when that changes.
    static constexpr uint8_t NoStep = 4;

    CControlObject* m_pObject;  // null for a removed entry, until the cell is compacted
    CBox m_Box;
    uint32_t m_uStamp;  // Single: the object's visit stamp; otherwise its index in the grid's shared stamps
    uint8_t m_uState;
};

// The objects of one grid cell, or the overflow or wide list: the oldest first, removed entries
// left as holes (and closed up once they outnumber the objects), so that every object keeps its
// index until then and the newest-first order of queries holds.
struct SGridCell
{
    std::vector<SGridEntry> m_aEntries;
    int32_t m_iCount = 0;  // objects listed
    int32_t m_iHoles = 0;
};

// A level's uniform grid over the x/z plane. Every registered control object is listed in each
// cell its world box covers; an object whose box leaves the grid goes to one overflow list as
// well (only to it when it covers no cell), which queries leaving the grid read, and one whose
// box covers more than MaxObjectCells cells to the list of wide objects,
// which every query visits (a file's object scaled past the grid would otherwise take an entry in
// each of a million cells). Queries report each object at most once, newest first within a cell,
// through a visit stamp (the entry's for an object listed once, the object's otherwise); the
// cells keep their arrays, so steady-state queries and re-inserts allocate nothing. Stamps come
// from one count shared by every grid. The grid does not own its objects. Main thread only, one
// query at a time.
class CObjectGrid
{
public:
    // Grids larger than this many cells are refused: the bounds and cell sizes come from files.
    static constexpr int64_t MaxCells = 1 << 20;
    static constexpr int64_t MaxObjectCells = 1024;

    explicit CObjectGrid(CNodePool& pool);
    ~CObjectGrid();
    CObjectGrid(const CObjectGrid&) = delete;
    CObjectGrid& operator=(const CObjectGrid&) = delete;

    // Cells of the given size over the bounds: floor(extent / size) + 1 in x and in z. Objects
    // already registered are inserted again into the new cells. Sizes that are not positive
    // finite numbers, bounds that are not finite or inverted, or more than MaxCells cells are
    // refused with a report and leave the grid as it was.
    bool Build(float cellSizeX, float cellSizeZ, const CBox& bounds);
    // Why Build would refuse these sizes and bounds ("bad grid: ...", "a grid of ... cells is too
    // large ..."), or "" when it would build them; for callers that report in their own way.
    static std::string WhyNotBuilt(float cellSizeX, float cellSizeZ, const CBox& bounds);
    bool Rebuild(float cellSizeX, float cellSizeZ, const CBox& bounds) { return Build(cellSizeX, cellSizeZ, bounds); }

    // Lists the object in the cells its world box covers, and in the overflow list when the box
    // leaves the grid (or among the wide objects when it covers too many cells). An object
    // registered in any grid leaves that one first.
    void Insert(CControlObject* object);
    // Takes the object out of the grid that holds it (whichever that is); nothing when none.
    static void Remove(CControlObject* object);
    // The object's world box is to be worked out again: its entries stop answering for it.
    static void WorldBoxChanged(CControlObject* object);
    // An object that had nothing to update and no physics now has: its entries stop saying so,
    // and the count of such changes (of all grids) goes up.
    static void StepStarted(CControlObject* object);
    // How often StepStarted was called: a walk over the objects GatherActive found to step holds
    // them all only while this stays the same.
    static uint32_t StepChanges();

    // A new stamp; every object of the cells once each, then the overflow objects.
    void GatherAll(CPooledList<CControlObject>& result);
    // Objects whose world box overlaps the box (touching counts). With keepStamp the previous
    // query's stamp goes on, so that a run of queries reports each object once in total.
    void QueryBox(CPooledList<CControlObject>& result, const CBox& box, bool keepStamp);
    // The same, appended to a plain array (the level's per-frame walks keep one and reuse it).
    void QueryBox(std::vector<CControlObject*>& result, const CBox& box, bool keepStamp);
    // The level's update gathering: QueryBox into active, and, into stepped, those of them with
    // something to update or a movement model running, each with its index in active. Objects
    // known to have neither are told from their entries, without being read.
    struct SStepped
    {
        CControlObject* m_pObject;
        size_t m_uActiveIndex;
    };
    void GatherActive(std::vector<CControlObject*>& active, std::vector<SStepped>& stepped, const CBox& box,
                      bool keepStamp);
    // The same, for objects whose flag word holds every bit of mask.
    void QueryBoxFlags(CPooledList<CControlObject>& result, const CBox& box, uint32_t mask, bool keepStamp);
    // The same, appended to a paged array of object pointers at its count (collision queries).
    void QueryBoxArray(CPagedArray<CControlObject*>& result, const CBox& box, bool keepStamp);
    void QueryBoxToArray(CPagedArray<CControlObject*>& result, const CBox& box, uint32_t mask, bool keepStamp);
    // The same for physics, which sees the objects through their CPhysicsObject side.
    void QueryBoxToArray(CPagedArray<CPhysicsObject*>& result, const CBox& box, uint32_t mask, bool keepStamp);
    // Objects of every cell whose column is not outside the render-state cache's culling
    // frustum, without testing objects one by one; the overflow list is reported whole when the
    // frustum's box leaves the grid. Nothing without a culling frustum.
    void QueryFrustum(CPooledList<CControlObject>& result);
    void QueryFrustumFlags(CPooledList<CControlObject>& result, uint32_t mask);
    void QueryFrustum(std::vector<CControlObject*>& result);
    void QueryFrustumFlags(std::vector<CControlObject*>& result, uint32_t mask);
    void GatherAll(std::vector<CControlObject*>& result);

    bool IsBuilt() const { return m_pCells != nullptr; }
    int32_t GetCellsX() const { return m_iCellsX; }
    int32_t GetCellsZ() const { return m_iCellsZ; }
    float GetCellSizeX() const { return m_fCellSizeX; }
    float GetCellSizeZ() const { return m_fCellSizeZ; }
    const CBox& GetBounds() const { return m_Bounds; }
    int32_t GetOverflowCount() const { return m_Overflow.m_iCount; }
    int32_t GetWideCount() const { return m_Wide.m_iCount; }
    const SGridCell& GetCell(int32_t x, int32_t z) const { return m_pCells[x + z * m_iCellsX]; }
    // Objects registered here.
    int32_t GetObjectCount() const { return m_iObjects; }

private:
    struct SCellRange
    {
        int32_t m_iX0, m_iX1, m_iZ0, m_iZ1;
        bool m_bLeavesGrid;
        // The order cells are visited in: rows of z with x inside, each upwards, unless set.
        bool m_bXOuter = false;
        bool m_bXDown = false;
        bool m_bZDown = false;
    };

    // Cell index of a coordinate, truncated toward zero; -1 or the count for anything outside
    // (NaN included), so that no coordinate indexes a cell it does not lie in.
    static int32_t CellIndex(float coordinate, float minimum, float inverseSize, int32_t count);
    SCellRange RangeOf(const CBox& box) const;
    // Orders the range's cells nearest the eye first: rows across the axis the eye lies furthest
    // along, swept from its side.
    void OrderFromEye(SCellRange& range, const CVector3& eye) const;
    // A stamp no grid has handed out before: an object moved in from another level carries the
    // stamp its old grid gave it, which a count of this grid's own could reach again and take
    // for a visit already made.
    void NextStamp();
    // Lists the object in the cell: with its own stamp when single, else under the shared stamp
    // of that index.
    void Link(SGridCell& cell, CControlObject* object, const CBox& box, bool single, uint32_t stamp);
    static void Unlink(SGridCell& cell, uint32_t index);
    // Closes the cell's holes up, telling each moved object its new index.
    static void Compact(SGridCell& cell);
    // Whether the entry's object is seen for the first time under this stamp (stamping it).
    bool FirstVisit(SGridEntry& entry, uint32_t stamp);
    void FreeCells();
    // Calls visit(entry) for each object of the cell, newest first.
    template <class FVisit> static void VisitCell(SGridCell& cell, FVisit&& visit);
    // Calls visit(entry) for the wide objects, for the overflow objects when the range leaves the
    // grid, then for the objects of each cell of the clamped range that passes cellTest(x, z), in
    // the range's cell order; newest first in each.
    template <class FVisit, class FCellTest>
    void VisitRange(const SCellRange& range, FVisit&& visit, FCellTest&& cellTest);
    // Calls report for every object of the range not yet stamped (stamping it) that passes the
    // mask, overflow objects first when the range leaves the grid.
    template <class FReport> void VisitBox(const CBox& box, uint32_t mask, bool keepStamp, FReport&& report);
    template <class FReport> void VisitFrustum(uint32_t mask, FReport&& report);
    // Every registered object once, under a new stamp.
    template <class FReport> void VisitAll(FReport&& report);

    CNodePool& m_Pool;  // for the lists the grid fills for itself
    SGridCell* m_pCells = nullptr;
    SGridCell m_Overflow;
    SGridCell m_Wide;
    uint32_t m_uStamp = 0;
    // The visit stamps of objects listed in more than one cell, one each while they are, and
    // the indexes free for the next.
    std::vector<uint32_t> m_auSharedStamps;
    std::vector<uint32_t> m_auFreeStamps;
    int32_t m_iCellsX = 0;
    int32_t m_iCellsZ = 0;
    CBox m_Bounds = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    float m_fCellSizeX = 0.0f;
    float m_fCellSizeZ = 0.0f;
    float m_fInverseCellSizeX = 0.0f;
    float m_fInverseCellSizeZ = 0.0f;
    int32_t m_iObjects = 0;
};
