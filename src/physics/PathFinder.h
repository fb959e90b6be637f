#pragma once

#include "core/Console.h"
#include "core/Vector3.h"
#include "script/Script.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CPhysicsLevel;

// What the path-map display draws, flat at a height of 10 over the area of the last query: grid
// lines (pairs of points) and cell quads (four corners each) of each kind, in these colours.
struct SPathDebugDrawing
{
    static constexpr float GridColour[4] = {0.3f, 0.3f, 1.0f, 0.7f};
    static constexpr float BlockedColour[4] = {1.0f, 0.0f, 0.0f, 0.5f};
    static constexpr float PathColour[4] = {0.0f, 1.0f, 0.0f, 0.3f};
    static constexpr float StraightColour[4] = {1.0f, 1.0f, 1.0f, 0.7f};
    static constexpr float GoalColour[4] = {1.0f, 1.0f, 0.0f, 0.7f};

    std::vector<CVector3> m_aGridLines;
    std::vector<CVector3> m_aBlocked;
    std::vector<CVector3> m_aPath;
    bool m_bStraight = false;  // the path was a straight line (its colour)
    std::vector<CVector3> m_aGoal;
};

// A level's path map and its grid path finder. The map is a grid of cells over the level's x-z
// plane, each free or blocked (one bit, 1 = blocked); a path is searched breadth first over the
// eight neighbours inside a square window of the step limit around the start, optionally
// shortcut by a straight line, optionally asking every tested cell's 3 x 3 block to be free.
// Walkers keep the cell they stand on blocked; stamps block or free footprints of several
// cells. Cells outside the map read as blocked and writes there are ignored. Statistics are on
// the console page "AI params & stats". Main thread only.
class CPathFinder : public CEngineObject
{
public:
    // The largest path a search may give: the Java side has room for 255 points.
    static constexpr int MaxPathPoints = 255;
    static constexpr int MaxSteps = MaxPathPoints - 1;
    static constexpr float BuiltCellSize = 48.0f;

    struct SCell
    {
        int32_t x;
        int32_t z;
    };

    // An empty map (no cells), step limit 20.
    CPathFinder();
    ~CPathFinder() override;

    // --- Searching --------------------------------------------------------------------------------
    // The path from start to goal into points, of which count (in) says how many there is room
    // for; count (out) is the number written. Only x and z are written: y stays as the caller's
    // array holds it, except for the straight-line answer, which is start and goal whole. The
    // start cell is searched from even when blocked and keeps its bit. An unreachable goal gives
    // the path to the reached cell closest to it (Chebyshev distance, earliest reached on ties).
    // count 0 when no cell can be found for the start or the goal (not a number).
    void FindPath(const CVector3& start, const CVector3& goal, CVector3* points, int& count);
    // The step limit N: a search looks at most N cells from the start and a path has at most
    // N + 1 points. Values above 254 become 254; below 1 they are refused (logged, N kept).
    void SetMaxSteps(int steps);
    int GetMaxSteps() const { return m_iMaxSteps; }
    void SetClearance(bool on) { m_bClearance = on; }
    bool GetClearance() const { return m_bClearance; }
    void SetStraightLines(bool on) { m_bStraightLines = on; }
    bool GetStraightLines() const { return m_bStraightLines; }
    // Zeroes the times and the straight-line counters.
    void ResetStats();

    // --- The map ---------------------------------------------------------------------------------
    // The cell of a world position; false when it lies beyond any cell a map can have (or is
    // not a number).
    bool CellOf(const CVector3& position, SCell& cell) const;
    CVector3 CenterOf(const SCell& cell) const;
    // A cell's bit is 0; false outside the map.
    bool IsCellFree(int x, int z) const;
    bool IsCellFree(const CVector3& position) const;
    bool IsSameCell(const CVector3& a, const CVector3& b) const;
    // Clears the position's cell bit when free is true, sets it otherwise.
    void MarkCell(const CVector3& position, bool free);
    // Frees the old position's cell, then blocks the new one's.
    void MoveOccupancy(const CVector3& from, const CVector3& to);
    int GetWidth() const { return m_iWidth; }
    int GetHeight() const { return m_iHeight; }
    float GetCellSizeX() const { return m_fCellSizeX; }
    float GetCellSizeZ() const { return m_fCellSizeZ; }
    float GetOriginX() const { return m_fOriginX; }
    float GetOriginZ() const { return m_fOriginZ; }
    // The cell bits as stored in files: (width × height) / 8 bytes.
    std::span<const uint8_t> GetBits() const { return {m_aCells.data(), FileBitBytes()}; }
    // A map of width × height free cells of the given sizes and origin; false (the map kept) for
    // sizes that make no map.
    bool SetMap(int width, int height, float cellSizeX, float cellSizeZ, float originX, float originZ);

    // --- Stamps ---------------------------------------------------------------------------------
    // Reads a stamp file: its id, or -1 when it cannot be opened or read.
    int LoadStamp(const char* fileName);
    // The same from a file image; fileName names it in messages.
    int LoadStampImage(std::span<const uint8_t> image, const char* fileName);
    // Whether any cell of the stamp placed at the position fails the free test; false for an id
    // that names no stamp and for an empty stamp.
    bool IsOverlapped(const CVector3& position, int id) const;
    // Blocks the stamp's cells at the position, or frees them when remove is set; nothing for an
    // id that names no stamp.
    void PutStamp(const CVector3& position, int id, bool remove);

    // --- Files -----------------------------------------------------------------------------------
    // An empty map over the level's terrain (cells of 48 with a blocked border two cells thick);
    // nothing without terrain.
    void BuildFromLevel(CPhysicsLevel* level);
    // Replaces the map by a path-map file's. A missing file prints its console line; a file whose
    // header does not fit its body is refused with a message; either way the map stays.
    bool ReadFromFile(const char* fileName);
    bool ReadMapImage(std::span<const uint8_t> image, const char* fileName);
    // Writes the map; false when the file cannot be written (a FIFO, a device or a folder in its
    // place among the reasons), with why in error when given.
    bool WriteToFile(const char* fileName, std::string* error = nullptr) const;

    // --- Statistics and the debug display ---------------------------------------------------------
    float GetLastTime() const { return m_fTimeLast; }
    float GetMaxTime() const { return m_fTimeMax; }
    int GetStraightAttempts() const { return m_iStraightAttempts; }
    int GetStraightSuccesses() const { return m_iStraightSuccesses; }
    const char* GetStraightHitsText() const { return m_sStraightHits; }
    // The last query and the cells of the path it gave (straight or searched), for the display.
    const CVector3& GetLastStart() const { return m_vStart; }
    const CVector3& GetLastGoal() const { return m_vGoal; }
    const std::vector<SCell>& GetLastPathCells() const { return m_aLastPath; }
    bool WasLastPathStraight() const { return m_bLastStraight; }

    // The display of the map around the last query: the bounding box of its start, goal and path
    // widened by half its size on each side, clipped to the map (and to 256 cells a side).
    void BuildDebugDrawing(SPathDebugDrawing& drawing) const;
    // What the console's "PathFinderVisualisation" stores for the map display.
    void SetDisplayValue(float value) { m_fDisplay = value; }
    float GetDisplayValue() const { return m_fDisplay; }
    // The engine-wide switch of the path-map display.
    static bool& DisplayOn()
    {
        static bool on = false;
        return on;
    }

private:
    bool BitAt(int x, int z) const;
    void SetBit(int x, int z, bool blocked);
    // The search's free test: the cell, or its whole 3 x 3 block in clearance mode.
    bool PassesFreeTest(int x, int z) const;
    bool StraightLine(const SCell& from, const SCell& to) const;
    int SearchWindow(const SCell& s, const SCell& g, const CVector3& start, const CVector3& goal, CVector3* points,
                     int capacity);
    // visit(x, z, inside) for each cell of the stamp placed at the position (x and z 0 for a cell
    // off the map) until it answers false; false when no stamp has the id.
    template <class FVisit> bool VisitStampCells(const CVector3& position, int id, FVisit&& visit) const;
    bool IsVisited(int x, int z, const SCell& s) const;
    void Visit(int x, int z, const SCell& s);
    size_t FileBitBytes() const { return size_t(int64_t(m_iWidth) * m_iHeight / 8); }
    void WriteHitsText();
    void RegisterStatistics();

    struct SStamp
    {
        int32_t m_iId;
        std::vector<SCell> m_aCells;
    };

    std::vector<uint8_t> m_aCells;
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    float m_fCellSizeX = BuiltCellSize;
    float m_fCellSizeZ = BuiltCellSize;
    float m_fHalfCellX = BuiltCellSize * 0.5f;
    float m_fHalfCellZ = BuiltCellSize * 0.5f;
    float m_fOriginX = -BuiltCellSize;
    float m_fOriginZ = -BuiltCellSize;
    float m_fInverseCellX = 1.0f / BuiltCellSize;
    float m_fInverseCellZ = 1.0f / BuiltCellSize;

    // The search state, sized by the step limit N: window W = 2N + 1.
    int32_t m_iMaxSteps = 0;
    int32_t m_iWindow = 0;
    int32_t m_iMaxLevelDepth = 0;
    int32_t m_iVisitedStride = 0;
    std::vector<SCell> m_aQueue;
    std::vector<int32_t> m_aParents;
    std::vector<uint8_t> m_aVisited;
    CVector3 m_vStart = {0.0f, 0.0f, 0.0f};
    CVector3 m_vGoal = {0.0f, 0.0f, 0.0f};
    std::vector<SCell> m_aLastPath;
    bool m_bLastStraight = false;
    bool m_bClearance = false;
    bool m_bStraightLines = false;

    std::vector<SStamp> m_aStamps;
    int32_t m_iNextStampId = 0;

    float m_fTimeMax = 0.0f;
    float m_fTimeLast = 0.0f;
    float m_fTimeSearch = 0.0f;
    float m_fTimeOptimization = 0.0f;
    int32_t m_iStraightAttempts = 0;
    int32_t m_iStraightSuccesses = 0;
    char m_sStraightHits[32] = {};
    CConsoleVariable m_aStatistics[6];
    float m_fDisplay = 0.0f;
};
