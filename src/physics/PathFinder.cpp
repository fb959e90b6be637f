/*
 * Finds walking paths on a grid of blocked and free cells kept as one bit each. FindPath tries a
 * straight line when that is enabled, then a breadth-first search inside a square window around
 * the start, and falls back to the reached cell nearest the goal. SetMap lays out the grid, a file
 * or a level fills it, and single cells or stamps change it later. Outside the map counts as
 * blocked. SetMaxSteps sizes the buffers that each search reuses, so one object runs one search at
 * a time. Console commands act on the oldest living path finder.
 */
#include "physics/PathFinder.h"

#include "core/Log.h"
#include "physics/PathMapBuilder.h"
#include "physics/PhysicsObject.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int HeaderSize = 24;
constexpr int DefaultSteps = 20;
// Cells a map can name: far inside int32, so that a window around one never overflows.
constexpr float CellLimit = 1073741824.0f;
// The order decides between paths of equal length: a cell keeps the parent that reached it first,
// and neighbours towards lower z are tried first.
constexpr int Neighbours[8][2] = {{0, -1}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}, {0, 1}, {-1, 1}, {1, 1}};

// The path finders alive, oldest first: the console commands act on the first.
std::vector<CPathFinder*>& LivePathFinders()
{
    // Created on first use, so that a path finder with static storage can register whenever it is
    // constructed.
    static std::vector<CPathFinder*> finders;
    return finders;
}

int32_t ValueOf(std::span<const CConsoleParam> params)
{
    // A missing value and text that is no number both count as 0, which switches an option off and
    // is refused as a step limit.
    return params.empty() ? 0 : int32_t(std::atoi(params[0].m_sText));
}

int32_t CommandMaxSteps(std::span<const CConsoleParam> params)
{
    if (!LivePathFinders().empty())
        LivePathFinders().front()->SetMaxSteps(ValueOf(params));
    return 0;
}

int32_t CommandStraightLines(std::span<const CConsoleParam> params)
{
    if (!LivePathFinders().empty())
    {
        LivePathFinders().front()->SetStraightLines(ValueOf(params) != 0);
        // The hit counts start again, so that they describe only searches under the new setting.
        LivePathFinders().front()->ResetStats();
    }
    return 0;
}

int32_t CommandClearance(std::span<const CConsoleParam> params)
{
    if (!LivePathFinders().empty())
    {
        LivePathFinders().front()->SetClearance(ValueOf(params) != 0);
        LivePathFinders().front()->ResetStats();
    }
    return 0;
}

void RegisterCommands()
{
    // The commands belong to no single object, so the first path finder registers them for all.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    CConsoleParam param;
    param.m_eType = EConsoleType::String;
    std::snprintf(param.m_sText, sizeof(param.m_sText), "value");
    const CConsoleParam params[] = {param};
    CConsole& console = CConsole::Instance();
    console.RegisterCommand(&CommandMaxSteps, "PathFinderMaxSteps", params);
    console.RegisterCommand(&CommandMaxSteps, "pfms", params);
    console.RegisterCommand(&CommandStraightLines, "PathFinderStraightLines", params);
    console.RegisterCommand(&CommandStraightLines, "pfsl", params);
    console.RegisterCommand(&CommandClearance, "PathFinder9p", params);
    console.RegisterCommand(&CommandClearance, "pf9p", params);
}

bool FiniteCellSize(float size)
{
    // The inverse is tested too: a size of 1e-39 is finite and positive, but 1 / size overflows a
    // float.
    return size > 0.0f && std::isfinite(size) && std::isfinite(1.0f / size);
}

float Milliseconds(int64_t from, int64_t to)
{
    return float(double(to - from) * 1000.0 / double(CClock::CounterFrequency));
}
}  // namespace

CPathFinder::CPathFinder()
{
    LivePathFinders().push_back(this);
    RegisterCommands();
    SetMaxSteps(DefaultSteps);
    RegisterStatistics();
}

CPathFinder::~CPathFinder()
{
    std::vector<CPathFinder*>& finders = LivePathFinders();
    // Otherwise the console commands could reach a destroyed object; the next oldest now takes
    // them.
    finders.erase(std::remove(finders.begin(), finders.end(), this), finders.end());
}

void CPathFinder::RegisterStatistics()
{
    CConsole::Instance().SelectGroup("AI params & stats");
    m_aStatistics[0].Watch("PF time (max)", &m_fTimeMax, true, false);
    m_aStatistics[1].Watch("PF time (last)", &m_fTimeLast, true, false);
    m_aStatistics[2].Watch("(pathfinding time)", &m_fTimeSearch, true, false);
    m_aStatistics[3].Watch("(path optimization time)", &m_fTimeOptimization, true, false);
    m_aStatistics[4].Watch("PF MaxLevelDepth", &m_iMaxLevelDepth, true, false);
    m_aStatistics[5].Watch("PF straight lines hits", m_sStraightHits, true, false);
}

// --- Settings and statistics -----------------------------------------------------------------------

void CPathFinder::SetMaxSteps(int steps)
{
    if (steps < 1)
    {
        CrashLogPrintf("WARNING: [CPathFinder::SetMaxSteps] a step limit of %d leaves the search nothing to expand; "
                       "%d is kept\n",
                       steps, int(m_iMaxSteps));
        return;
    }
    // A path has at most N + 1 points and Java has room for 255.
    m_iMaxSteps = std::min(steps, int(MaxSteps));
    // 20 steps give a window of 41 × 41 cells with the start in the middle. A visited row is
    // rounded up to whole bytes, 48 bits, so the bits take 6 × 41 = 246 bytes. The queue needs no
    // bounds test, as each of the 1681 cells enters it at most once.
    m_iWindow = 2 * m_iMaxSteps + 1;
    m_iMaxLevelDepth = m_iMaxSteps - 1;
    m_iVisitedStride = (m_iWindow + 7) / 8 * 8;
    const size_t cells = size_t(m_iWindow) * size_t(m_iWindow);
    m_aQueue.assign(cells, {0, 0});
    m_aParents.assign(cells, 0);
    m_aVisited.assign(size_t(m_iVisitedStride / 8) * size_t(m_iWindow), 0);
    m_aLastPath.clear();
    m_aLastPath.reserve(size_t(m_iMaxSteps) + 2);
    ResetStats();
}

void CPathFinder::ResetStats()
{
    m_fTimeMax = m_fTimeLast = m_fTimeSearch = m_fTimeOptimization = 0.0f;
    m_iStraightAttempts = m_iStraightSuccesses = 0;
    WriteHitsText();
}

void CPathFinder::WriteHitsText()
{
    std::snprintf(m_sStraightHits, sizeof(m_sStraightHits), "(%d/%d)", int(m_iStraightSuccesses),
                  int(m_iStraightAttempts));
}

// --- The map -------------------------------------------------------------------------------------

bool CPathFinder::CellOf(const CVector3& position, SCell& cell) const
{
    const float x = (position.x - m_fOriginX) * m_fInverseCellX;
    const float z = (position.z - m_fOriginZ) * m_fInverseCellZ;
    // Written so that NaN fails too. The test comes before the conversion, because a float outside
    // int32 has no defined result there.
    if (!(std::fabs(x) < CellLimit && std::fabs(z) < CellLimit))
        return false;
    // A position less than one cell below the origin lands in cell 0, not -1: -0.5 becomes 0, -1.5
    // becomes -1.
    cell = {int32_t(x), int32_t(z)};  // towards zero
    return true;
}

CVector3 CPathFinder::CenterOf(const SCell& cell) const
{
    return {float(cell.x) * m_fCellSizeX + m_fOriginX + m_fHalfCellX, 0.0f,
            float(cell.z) * m_fCellSizeZ + m_fOriginZ + m_fHalfCellZ};
}

bool CPathFinder::BitAt(int x, int z) const
{
    // Blocked outside, so neither a search nor the clearance test can leave the map and no index
    // passes the end.
    if (x < 0 || z < 0 || x >= m_iWidth || z >= m_iHeight)
        return true;
    // Row by row, lowest bit first: at width 10, cell (3, 2) is bit 23, the top bit of byte 2.
    // Reckoned in 64 bits, since width × height can exceed an int.
    const int64_t bit = int64_t(x) + int64_t(z) * m_iWidth;
    return (m_aCells[size_t(bit / 8)] >> (bit % 8)) & 1;
}

void CPathFinder::SetBit(int x, int z, bool blocked)
{
    if (x < 0 || z < 0 || x >= m_iWidth || z >= m_iHeight)
        return;
    const int64_t bit = int64_t(x) + int64_t(z) * m_iWidth;
    uint8_t& byte = m_aCells[size_t(bit / 8)];
    const uint8_t mask = uint8_t(1u << (bit % 8));
    byte = blocked ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

bool CPathFinder::IsCellFree(int x, int z) const
{
    return !BitAt(x, z);
}

bool CPathFinder::IsCellFree(const CVector3& position) const
{
    SCell cell;
    return CellOf(position, cell) && !BitAt(cell.x, cell.z);
}

bool CPathFinder::IsSameCell(const CVector3& a, const CVector3& b) const
{
    SCell ca, cb;
    return CellOf(a, ca) && CellOf(b, cb) && ca.x == cb.x && ca.z == cb.z;
}

void CPathFinder::MarkCell(const CVector3& position, bool free)
{
    SCell cell;
    if (CellOf(position, cell))
        SetBit(cell.x, cell.z, !free);
}

void CPathFinder::MoveOccupancy(const CVector3& from, const CVector3& to)
{
    // Freed first and blocked second, so a move within one cell leaves that cell blocked.
    MarkCell(from, true);
    MarkCell(to, false);
}

bool CPathFinder::PassesFreeTest(int x, int z) const
{
    if (!m_bClearance)
        return !BitAt(x, z);
    // All nine cells must be free, so cells along the map's edge never pass.
    for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx)
            if (BitAt(x + dx, z + dz))
                return false;
    return true;
}

bool CPathFinder::SetMap(int width, int height, float cellSizeX, float cellSizeZ, float originX, float originZ)
{
    // Checked before a member changes: a refused call leaves the old map whole.
    if (width <= 0 || height <= 0 || !FiniteCellSize(cellSizeX) || !FiniteCellSize(cellSizeZ) ||
        !std::isfinite(originX) || !std::isfinite(originZ))
        return false;
    m_iWidth = width;
    m_iHeight = height;
    m_fCellSizeX = cellSizeX;
    m_fCellSizeZ = cellSizeZ;
    m_fHalfCellX = cellSizeX * 0.5f;
    m_fHalfCellZ = cellSizeZ * 0.5f;
    m_fInverseCellX = 1.0f / cellSizeX;
    m_fInverseCellZ = 1.0f / cellSizeZ;
    m_fOriginX = originX;
    m_fOriginZ = originZ;
    const int64_t cells = int64_t(width) * height;
    // Free to begin with. A map of 10 × 5 cells has 50 bits in 7 bytes; the loop below blocks bits
    // 48 and 49.
    m_aCells.assign(size_t((cells + 7) / 8), 0);
    // Cells past the last whole byte are not in a file's bits: blocked.
    for (int64_t bit = cells / 8 * 8; bit < cells; ++bit)
        m_aCells[size_t(bit / 8)] = uint8_t(m_aCells[size_t(bit / 8)] | (1u << (bit % 8)));
    return true;
}

// --- Searching ---------------------------------------------------------------------------------

void CPathFinder::FindPath(const CVector3& start, const CVector3& goal, CVector3* points, int& count)
{
    // count comes in as the room in points and goes out as the number written. Without points the
    // search still runs and fills m_aLastPath for the drawing.
    const int capacity = points ? std::max(count, 0) : 0;
    count = 0;
    m_vStart = start;
    m_vGoal = goal;
    m_aLastPath.clear();
    const int64_t begin = CClock::Counter();
    SCell s, g;
    if (!CellOf(start, s) || !CellOf(goal, g))
        return;
    // A start cell marked as occupied, for instance by the walker itself, would fail the free
    // tests, so it is opened for the search and put back afterwards. A return added between the
    // two would lose the mark.
    const bool startBlocked = BitAt(s.x, s.z);
    SetBit(s.x, s.z, false);
    bool searched = true;
    int64_t searchEnd = begin;
    m_bLastStraight = false;
    if (m_bStraightLines)
    {
        ++m_iStraightAttempts;
        // The line has no length limit, unlike the search window, so it can reach goals farther
        // away than m_iMaxSteps.
        if (StraightLine(s, g))
        {
            ++m_iStraightSuccesses;
            searched = false;
            m_bLastStraight = true;
            if (capacity > 0)
                points[0] = start;
            if (capacity > 1)
                points[1] = goal;
            count = std::min(2, capacity);
            m_aLastPath = {s, g};
        }
    }
    if (searched)
        count = SearchWindow(s, g, start, goal, points, capacity);
    if (searched)
        searchEnd = CClock::Counter();
    SetBit(s.x, s.z, startBlocked);
    const int64_t end = CClock::Counter();
    m_fTimeLast = Milliseconds(begin, end);
    m_fTimeSearch = searched ? Milliseconds(begin, searchEnd) : 0.0f;
    m_fTimeOptimization = searched ? Milliseconds(searchEnd, end) : 0.0f;  // no smoothing runs
    m_fTimeMax = std::max(m_fTimeMax, m_fTimeLast);
    WriteHitsText();
}

bool CPathFinder::StraightLine(const SCell& from, const SCell& to) const
{
    const int dx = to.x - from.x;
    const int dz = to.z - from.z;
    // Also keeps major from being 0 in the division below.
    if (dx == 0 && dz == 0)
        return true;
    const bool alongX = std::abs(dx) >= std::abs(dz);
    const int major = alongX ? std::abs(dx) : std::abs(dz);
    const int majorStep = (alongX ? dx : dz) < 0 ? -1 : 1;
    const int minorDelta = alongX ? dz : dx;
    // The minor coordinate in fixed point, 100000 to the cell.
    int64_t minor = int64_t(alongX ? from.z : from.x) * 100000;
    // Divided as a positive number and signed afterwards, so both directions use a step of the
    // same size. From (0, 0) to (4, 2) the step is 50000, and the cells tested have z = 0, 0, 1,
    // 1, 2 for x = 0 to 4.
    const int64_t step = int64_t(std::abs(minorDelta)) * 100000 / major * (minorDelta < 0 ? -1 : 1);
    for (int i = 0; i <= major; ++i, minor += step)
    {
        const int a = (alongX ? from.x : from.z) + i * majorStep;
        const int b = int(minor / 100000);
        if (!(alongX ? PassesFreeTest(a, b) : PassesFreeTest(b, a)))
            return false;
    }
    return true;
}

bool CPathFinder::IsVisited(int x, int z, const SCell& s) const
{
    // Window coordinates with the start at (m_iMaxSteps, m_iMaxSteps): for 20 steps the start is
    // bit 20 × 48 + 20 = 980, bit 4 of byte 122. The index holds only inside the window, so the
    // caller tests the distance first.
    const int bit = (z - s.z + m_iMaxSteps) * m_iVisitedStride + (x - s.x + m_iMaxSteps);
    return (m_aVisited[size_t(bit / 8)] >> (bit % 8)) & 1;
}

void CPathFinder::Visit(int x, int z, const SCell& s)
{
    const int bit = (z - s.z + m_iMaxSteps) * m_iVisitedStride + (x - s.x + m_iMaxSteps);
    m_aVisited[size_t(bit / 8)] = uint8_t(m_aVisited[size_t(bit / 8)] | (1u << (bit % 8)));
}

int CPathFinder::SearchWindow(const SCell& s, const SCell& g, const CVector3& start, const CVector3& goal,
                              CVector3* points, int capacity)
{
    auto put = [&](int i, float x, float z) {
        // Only x and z are written; y keeps what the caller had in it. Points past the capacity
        // are left out without stopping the path.
        if (i < capacity)
        {
            points[i].x = x;
            points[i].z = z;
        }
    };
    // Writes the cells from entry back to (not including) the start at positions last .. 1,
    // start first; the answer is last + 1 points.
    auto trace = [&](int entry, int last) {
        // Filled from the end, because the parents lead backwards. last must equal the number of
        // steps from the start to entry.
        m_aLastPath.assign(size_t(last) + 1, s);
        for (int k = last; k >= 1; --k)
        {
            const CVector3 centre = CenterOf(m_aQueue[size_t(entry)]);
            put(k, centre.x, centre.z);
            m_aLastPath[size_t(k)] = m_aQueue[size_t(entry)];
            entry = m_aParents[size_t(entry)];
        }
        put(0, start.x, start.z);
        return std::min(last + 1, capacity);
    };

    if (s.x == g.x && s.z == g.z)
    {
        put(0, start.x, start.z);
        put(1, goal.x, goal.z);
        m_aLastPath = {s, g};
        return std::min(2, capacity);
    }
    std::fill(m_aVisited.begin(), m_aVisited.end(), uint8_t(0));
    // Entry 0 is the start and its own parent; walks back stop there.
    m_aQueue[0] = s;
    m_aParents[0] = 0;
    Visit(s.x, s.z, s);
    int queued = 1;
    int levelBegin = 0;
    int levelEnd = 1;
    for (int level = 0; level < m_iMaxSteps && levelBegin < levelEnd; ++level)
    {
        // Entries levelBegin to levelEnd - 1 are exactly level steps from the start. Cells found
        // now are appended behind them and form the next level.
        for (int i = levelBegin; i < levelEnd; ++i)
        {
            const SCell c = m_aQueue[size_t(i)];
            for (const auto& d : Neighbours)
            {
                const int x = c.x + d[0];
                const int z = c.z + d[1];
                // The window test must stay ahead of IsVisited, which would otherwise read the
                // wrong bit or past the array.
                if (std::abs(x - s.x) > m_iMaxSteps || std::abs(z - s.z) > m_iMaxSteps || IsVisited(x, z, s) ||
                    !PassesFreeTest(x, z))
                    continue;
                // A diagonal step needs both cells beside it free.
                if (d[0] && d[1] && (!PassesFreeTest(c.x + d[0], c.z) || !PassesFreeTest(c.x, c.z + d[1])))
                    continue;
                m_aQueue[size_t(queued)] = {x, z};
                // The parent is a position in the queue, not a cell, so the queue has to keep its
                // order until the path is traced.
                m_aParents[size_t(queued)] = i;
                Visit(x, z, s);
                ++queued;
                // Levels run in order, so the first arrival has the fewest steps, a diagonal
                // counting as one. A goal that fails the free test never gets here.
                if (x == g.x && z == g.z)
                {
                    // Entry i is level steps deep and fills points 0 to level; the exact goal
                    // follows instead of its cell's centre. A goal next to the start is found at
                    // level 0 and gives two points.
                    trace(i, level);
                    put(level + 1, goal.x, goal.z);
                    m_aLastPath.push_back(g);
                    return std::min(level + 2, capacity);
                }
            }
        }
        levelBegin = levelEnd;
        levelEnd = queued;
    }
    // The goal was not reached: the path to the reached cell nearest to it, the start among
    // them, the earliest reached on ties.
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int i = 0; i < queued; ++i)
    {
        const SCell& c = m_aQueue[size_t(i)];
        // The larger of the two axis distances, which is the number of steps on an empty grid with
        // diagonals.
        const int64_t distance = std::max(std::abs(int64_t(c.x) - g.x), std::abs(int64_t(c.z) - g.z));
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    int depth = 0;
    for (int entry = best; entry != 0; entry = m_aParents[size_t(entry)])
        ++depth;
    if (depth == 0)
    {
        // No reached cell is nearer than the start: one point, the centre of the start's cell
        // rather than the start itself.
        const CVector3 centre = CenterOf(s);
        put(0, centre.x, centre.z);
        m_aLastPath = {s};
        return std::min(1, capacity);
    }
    // Ends at the centre of the nearest cell, not at the goal.
    return trace(best, depth);
}

// --- The display ---------------------------------------------------------------------------------

void CPathFinder::BuildDebugDrawing(SPathDebugDrawing& drawing) const
{
    constexpr float Height = 10.0f;
    constexpr int MaxSide = 256;
    drawing.m_aGridLines.clear();
    drawing.m_aBlocked.clear();
    drawing.m_aPath.clear();
    drawing.m_aGoal.clear();
    drawing.m_bStraight = m_bLastStraight;
    SCell lo, hi, goal;
    if (m_iWidth <= 0 || m_iHeight <= 0 || !CellOf(m_vStart, lo) || !CellOf(m_vGoal, goal))
        return;
    hi = lo;
    auto take = [&](const SCell& c) {
        lo = {std::min(lo.x, c.x), std::min(lo.z, c.z)};
        hi = {std::max(hi.x, c.x), std::max(hi.z, c.z)};
    };
    take(goal);
    for (const SCell& c : m_aLastPath)
        take(c);
    // Half the span is added on each side: cells 4 to 13 are widened by 5 to -1 to 18, then cut to
    // the map. MaxSide bounds the size of the grid drawn for far goals.
    const int widenX = (hi.x - lo.x + 1) / 2, widenZ = (hi.z - lo.z + 1) / 2;
    const int x0 = std::max(0, lo.x - widenX), z0 = std::max(0, lo.z - widenZ);
    const int x1 = std::min({m_iWidth - 1, hi.x + widenX, x0 + MaxSide - 1});
    const int z1 = std::min({m_iHeight - 1, hi.z + widenZ, z0 + MaxSide - 1});
    if (x1 < x0 || z1 < z0)
        return;
    auto corner = [&](int x, int z) {
        return CVector3 {m_fOriginX + float(x) * m_fCellSizeX, Height, m_fOriginZ + float(z) * m_fCellSizeZ};
    };
    auto quad = [&](std::vector<CVector3>& out, int x, int z) {
        out.insert(out.end(), {corner(x, z), corner(x + 1, z), corner(x + 1, z + 1), corner(x, z + 1)});
    };
    // One line more than there are cells, since the lines lie on cell edges.
    for (int x = x0; x <= x1 + 1; ++x)
        drawing.m_aGridLines.insert(drawing.m_aGridLines.end(), {corner(x, z0), corner(x, z1 + 1)});
    for (int z = z0; z <= z1 + 1; ++z)
        drawing.m_aGridLines.insert(drawing.m_aGridLines.end(), {corner(x0, z), corner(x1 + 1, z)});
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x)
            if (BitAt(x, z))
                quad(drawing.m_aBlocked, x, z);
    for (const SCell& c : m_aLastPath)
        quad(drawing.m_aPath, c.x, c.z);
    quad(drawing.m_aGoal, goal.x, goal.z);
}

// --- Stamps --------------------------------------------------------------------------------------

int CPathFinder::LoadStamp(const char* fileName)
{
    std::vector<uint8_t> image;
    if (!fileName || !*fileName || !CFileSystem::ReadWholeFile(fileName, image))
        return -1;
    return LoadStampImage(image, fileName);
}

int CPathFinder::LoadStampImage(std::span<const uint8_t> image, const char* fileName)
{
    if (image.size() < 4)
    {
        CrashLogPrintf("ERROR: [CPathFinder::LoadStamp] %s is no stamp file: shorter than its count\n", fileName);
        return -1;
    }
    const int32_t count = ReadS32LE(image.data());
    // Compared in 64 bits before the resize, so a large count can neither wrap nor allocate. A
    // 20-byte image has room for 2 cells; bytes past the count are ignored.
    if (count < 0 || uint64_t(count) * 8 > image.size() - 4)
    {
        CrashLogPrintf("ERROR: [CPathFinder::LoadStamp] %s is no stamp file: %d cells announced, room for %zu\n",
                       fileName, int(count), (image.size() - 4) / 8);
        return -1;
    }
    SStamp stamp;
    // An id is used up only by an image that passed the checks, and is what IsOverlapped and
    // PutStamp look up.
    stamp.m_iId = m_iNextStampId++;
    stamp.m_aCells.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        stamp.m_aCells[size_t(i)] = {ReadS32LE(image.data() + 4 + 8 * i), ReadS32LE(image.data() + 8 + 8 * i)};
    m_aStamps.push_back(std::move(stamp));
    return m_aStamps.back().m_iId;
}

// Offsets are relative to the cell of position. Cells outside the map are passed as (0, 0) with
// inside false, so visit must test inside before using them. visit answers false to stop early;
// the result is false only when position has no cell or the id is unknown.
template <class FVisit> bool CPathFinder::VisitStampCells(const CVector3& position, int id, FVisit&& visit) const
{
    SCell c;
    if (!CellOf(position, c))
        return false;
    for (const SStamp& stamp : m_aStamps)
    {
        if (stamp.m_iId != id)
            continue;
        for (const SCell& d : stamp.m_aCells)
        {
            // An offset beyond any map lands outside it.
            const int64_t x = int64_t(c.x) + d.x;
            const int64_t z = int64_t(c.z) + d.z;
            const bool inside = x >= 0 && z >= 0 && x < m_iWidth && z < m_iHeight;
            if (!visit(inside ? int(x) : 0, inside ? int(z) : 0, inside))
                return true;
        }
        return true;
    }
    return false;
}

bool CPathFinder::IsOverlapped(const CVector3& position, int id) const
{
    bool overlapped = false;
    VisitStampCells(position, id, [&](int x, int z, bool inside) {
        // A stamp that sticks out of the map counts as overlapped. An unknown id leaves the answer
        // false.
        overlapped = !inside || !PassesFreeTest(x, z);
        return !overlapped;
    });
    return overlapped;
}

void CPathFinder::PutStamp(const CVector3& position, int id, bool remove)
{
    VisitStampCells(position, id, [&](int x, int z, bool inside) {
        // One bit per cell keeps no count, so removing also frees cells that were blocked before
        // the stamp was put.
        if (inside)
            SetBit(x, z, !remove);
        return true;
    });
}

// --- Files ---------------------------------------------------------------------------------------

void CPathFinder::BuildFromLevel(CPhysicsLevel* level)
{
    CPathMapBuilder builder(BuiltCellSize);
    std::vector<uint8_t> map;
    if (!level || !builder.Build(level, map))
        return;
    // The origin one cell below zero puts world x = 0 at the start of cell 1. SetMap sizes
    // m_aCells, so it has to precede the copy.
    SetMap(builder.GetWidth(), builder.GetHeight(), BuiltCellSize, BuiltCellSize, -BuiltCellSize, -BuiltCellSize);
    std::copy(map.begin(), map.end(), m_aCells.begin());
}

bool CPathFinder::ReadFromFile(const char* fileName)
{
    std::vector<uint8_t> image;
    if (!fileName || !*fileName || !CFileSystem::ReadWholeFile(fileName, image))
    {
        // One that is there is no missing one: what it is says why.
        if (fileName && *fileName && CFileSystem::Exists(fileName))
            ConsolePrintf("[CPathFinder::ReadFromFile] Couldn't read file %s with path finding map: %s\n", fileName,
                          CFileSystem::ExplainUnopened(fileName).c_str());
        else
            ConsolePrintf("[CPathFinder::ReadFromFile] Couldn't find file %s with path finding map!\n",
                          fileName ? fileName : "");
        return false;
    }
    return ReadMapImage(image, fileName);
}

bool CPathFinder::ReadMapImage(std::span<const uint8_t> image, const char* fileName)
{
    if (image.size() < HeaderSize)
    {
        CrashLogPrintf("ERROR: [CPathFinder::ReadFromFile] %s is no path finding map: %zu bytes, shorter than its "
                       "header\n",
                       fileName, image.size());
        return false;
    }
    const uint8_t* p = image.data();
    const int32_t width = ReadS32LE(p);
    const int32_t height = ReadS32LE(p + 4);
    const float cellX = ReadF32LE(p + 8);
    const float cellZ = ReadF32LE(p + 12);
    const float originX = ReadF32LE(p + 16);
    const float originZ = ReadF32LE(p + 20);
    if (width <= 0 || height <= 0 || !FiniteCellSize(cellX) || !FiniteCellSize(cellZ) || !std::isfinite(originX) ||
        !std::isfinite(originZ))
    {
        CrashLogPrintf("ERROR: [CPathFinder::ReadFromFile] %s is no path finding map: %d x %d cells of %g x %g from "
                       "(%g, %g)\n",
                       fileName, int(width), int(height), double(cellX), double(cellZ), double(originX),
                       double(originZ));
        return false;
    }
    // Nothing is made before the body is known to hold what the header announces.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) / 8;
    // The byte count is rounded down: 50 cells need 6 bytes, and SetMap blocks the two cells left
    // over. Extra bytes are ignored.
    if (bytes > image.size() - HeaderSize)
    {
        CrashLogPrintf("ERROR: [CPathFinder::ReadFromFile] %s is no path finding map: %d x %d cells need %llu bytes, "
                       "it holds %zu\n",
                       fileName, int(width), int(height), static_cast<unsigned long long>(bytes),
                       image.size() - HeaderSize);
        return false;
    }
    // Cannot be refused here, as the same conditions were tested above.
    SetMap(width, height, cellX, cellZ, originX, originZ);
    std::copy(p + HeaderSize, p + HeaderSize + bytes, m_aCells.begin());
    return true;
}

bool CPathFinder::WriteToFile(const char* fileName, std::string* error) const
{
    if (!fileName || !*fileName)
    {
        if (error)
            *error = "no file is named";
        return false;
    }
    // The fields stand at the offsets ReadMapImage reads them from; both must change together.
    uint8_t header[HeaderSize];
    WriteU32LE(header, uint32_t(m_iWidth));
    WriteU32LE(header + 4, uint32_t(m_iHeight));
    WriteF32LE(header + 8, m_fCellSizeX);
    WriteF32LE(header + 12, m_fCellSizeZ);
    WriteF32LE(header + 16, m_fOriginX);
    WriteF32LE(header + 20, m_fOriginZ);
    const std::span<const uint8_t> bits = GetBits();
    std::string bytes(reinterpret_cast<const char*>(header), HeaderSize);
    bytes.append(reinterpret_cast<const char*>(bits.data()), bits.size());
    return CFileSystem::WriteWholeFile(fileName, bytes, error);
}
