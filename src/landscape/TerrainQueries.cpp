// What the rest of the engine asks the terrain: heights and normals, segment traces, collision
// triangles, height ranges and shade, all on the blocks' packed vertices in world units.
#include "landscape/Terrain.h"

#include "core/MathDispatch.h"
#include "core/Triangle.h"
#include "physics/Physics.h"
#include "render/Render.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
constexpr float QueryUnpackNormal = 3.05185e-05f;
constexpr float QueryByteToUnit = 0.003921569f;
constexpr float NoHit = 1e30f;

// floor(value) as an index clamped to lo .. hi (also for values no int can hold).
int FloorClamped(float value, int lo, int hi)
{
    if (!(value >= float(lo)))
        return lo;
    if (value >= float(hi))
        return hi;
    return std::clamp(int(std::floor(value)), lo, hi);
}

int CeilClamped(float value, int lo, int hi)
{
    if (!(value >= float(lo)))
        return lo;
    if (value >= float(hi))
        return hi;
    return std::clamp(int(std::ceil(value)), lo, hi);
}

bool Overlaps(const CBox& a, const CBox& b)
{
    return a.m_vMin.x <= b.m_vMax.x && a.m_vMax.x >= b.m_vMin.x && a.m_vMin.y <= b.m_vMax.y &&
           a.m_vMax.y >= b.m_vMin.y && a.m_vMin.z <= b.m_vMax.z && a.m_vMax.z >= b.m_vMin.z;
}

// Children of a node by bit: 0 (2x, 2z), 1 (2x + 1, 2z), 2 (2x, 2z + 1), 3 (2x + 1, 2z + 1).
// Columns count up along x, or down it on an axis of negative size (downX, downZ).
// Whether a coordinate is clear of a centre line: within 0.1 it counts as on both sides.
bool Clear(float p, float centre)
{
    return std::fabs(p - centre) > 0.1f;
}

int QuadrantSet(const CVector3& p, float cx, float cz, bool downX, bool downZ)
{
    int set = 0xF;
    if (Clear(p.x, cx))
        set &= (p.x < cx) != downX ? 0x5 : 0xA;
    if (Clear(p.z, cz))
        set &= (p.z < cz) != downZ ? 0x3 : 0xC;
    return set;
}

// The coordinates clear of the centre line on one side (below it when below) form a half-line:
// its last float (below) or its first (above), found by stepping from the line less 0.1 ulp by
// ulp, so that the ranges answer exactly as QuadrantSet does. It lies within a few ulps of where
// the stepping starts; a line that is no finite number (a terrain file's sizes) has none, and
// false leaves its nodes to the descent from the root.
bool ClearLimit(float centre, bool below, float& limit)
{
    constexpr int MaxSteps = 64;
    if (!std::isfinite(centre))
        return false;
    const auto clear = [&](float p) { return Clear(p, centre) && (p < centre) == below; };
    const float outward = below ? -INFINITY : INFINITY, inward = -outward;
    float p = below ? centre - 0.1f : centre + 0.1f;
    for (int step = 0; !clear(p); ++step)
    {
        if (step == MaxSteps)
            return false;
        p = std::nextafter(p, outward);
    }
    for (int step = 0; clear(std::nextafter(p, inward)); ++step)
    {
        if (step == MaxSteps)
            return false;
        p = std::nextafter(p, inward);
    }
    limit = p;
    return true;
}

}  // namespace

CVector3 CTerrain::WorldVertex(const CTerrainBlock& block, int r, int c) const
{
    const int16_t* v = block.Vertex(m_aiVertices.data(), r, c);
    return {float(v[0]) * m_vVertexScale.x, float(v[1]) * m_vVertexScale.y, float(v[2]) * m_vVertexScale.z};
}

void CTerrain::CellTriangle(const CTerrainBlock& block, int r, int c, bool second, CVector3 corners[3]) const
{
    if (!second)
    {
        corners[0] = WorldVertex(block, r, c);
        corners[1] = WorldVertex(block, r + 1, c);
        corners[2] = WorldVertex(block, r, c + 1);
    }
    else
    {
        corners[0] = WorldVertex(block, r + 1, c);
        corners[1] = WorldVertex(block, r + 1, c + 1);
        corners[2] = WorldVertex(block, r, c + 1);
    }
}

const TerrainNode* CTerrain::BlockNodeAt(float x, float z) const
{
    if (m_aNodes.empty())
        return nullptr;
    const int B = m_iBlocksPerSide;
    const int column = FloorClamped(x * m_fBlocksPerUnitX, 0, B - 1);
    const int row = FloorClamped(z * m_fBlocksPerUnitZ, 0, B - 1);
    return &m_aNodes[size_t(NodeIndex(m_iBlockLevel, column, row))];
}

float CTerrain::GetHeight(float x, float z, CVector3* normal, int smooth)
{
    if (m_iNotInitialised)
        return -100.0f;
    const TerrainNode* node = BlockNodeAt(x, z);
    const CTerrainBlock& block = *node->m_pBlock;
    const CVector3 first = WorldVertex(block, 0, 0);
    const float s = std::fabs(WorldVertex(block, 0, 1).x - first.x);
    const int c = s > 0.0f ? FloorClamped(std::fabs(x - first.x) / s, 0, 15) : 0;
    const int r = s > 0.0f ? FloorClamped(std::fabs(z - first.z) / s, 0, 15) : 0;
    const CVector3 p = WorldVertex(block, r, c);
    const float dx = x - p.x, dz = z - p.z;
    const bool second = !(std::fabs(dx) + std::fabs(dz) < s);
    CVector3 corners[3];
    CellTriangle(block, r, c, second, corners);
    const CVector3 e1 = corners[1].Subtract(corners[0]);
    const CVector3 e2 = corners[2].Subtract(corners[0]);
    CVector3 n;
    e1.Cross(n, e2);
    const float height = n.y != 0.0f ? (n.Dot(corners[0]) - n.x * x - n.z * z) / n.y : corners[0].y;
    if (normal)
    {
        if (smooth && s > 0.0f)
        {
            auto N = [&](int rr, int cc) {
                const int16_t* packed = block.Vertex(m_aiNormals.data(), rr, cc);
                return CVector3 {float(packed[0]), float(packed[1]), float(packed[2])}.Scale(QueryUnpackNormal);
            };
            if (!second)
                *normal = N(r, c)
                              .Add(N(r + 1, c).Subtract(N(r, c)).Scale(dz / s))
                              .Add(N(r, c + 1).Subtract(N(r, c)).Scale(dx / s));
            else
                *normal = N(r + 1, c + 1)
                              .Add(N(r + 1, c).Subtract(N(r + 1, c + 1)).Scale(1.0f - dx / s))
                              .Add(N(r, c + 1).Subtract(N(r + 1, c + 1)).Scale(1.0f - dz / s));
        }
        else
            *normal = n;
        CMathDispatch::Normalize(normal, normal);
    }
    return height;
}

bool CTerrain::TraceSegment(const CVector3& start, CVector3& end, CSegmentTrace* record)
{
    if (m_iNotInitialised || m_aNodes.empty())
        return false;
    m_vTraceStart = start;
    m_vTraceDelta = end.Subtract(start);
    // Clip to the root box one axis at a time: z, then y, then x.
    const CBox& root = m_aNodes[0].m_Box;
    CVector3 a = start, b = end;
    for (int axis : {2, 1, 0})
    {
        const float low = (&root.m_vMin.x)[axis], high = (&root.m_vMax.x)[axis];
        float& pa = (&a.x)[axis];
        float& pb = (&b.x)[axis];
        if ((pa < low && pb < low) || (pa > high && pb > high))
            return false;
        const CVector3 delta = b.Subtract(a);
        const float d = (&delta.x)[axis];
        if (d == 0.0f)
            continue;
        float t0 = 0.0f, t1 = 1.0f;
        const float tLow = (low - pa) / d, tHigh = (high - pa) / d;
        t0 = std::max(t0, std::min(tLow, tHigh));
        t1 = std::min(t1, std::max(tLow, tHigh));
        const CVector3 from = a;
        a = from.Add(delta.Scale(t0));
        b = from.Add(delta.Scale(t1));
    }
    CVector3 hit;
    CVector3 normal = {0.0f, 1.0f, 0.0f};
    const bool wantNormal = record && (record->m_iOptions & CSegmentTrace::WantNormal);
    bool found = false;
    if (!TraceWithinLeaf(a, b, hit, wantNormal ? &normal : nullptr, found))
        found = TraceNode(0, 0, 0, a, b, nullptr, nullptr, hit, wantNormal ? &normal : nullptr);
    if (!found)
        return false;
    end = hit;
    if (wantNormal)
        record->m_vNormal = normal;
    if (record && (record->m_iOptions & CSegmentTrace::WantParameter))
    {
        const float whole = m_vTraceDelta.LengthSquared();
        record->m_fParameter = whole > 0.0f ? std::sqrt(hit.Subtract(start).LengthSquared() / whole) : 0.0f;
    }
    return true;
}

bool CTerrain::TraceNode(int level, int x, int z, const CVector3& a, const CVector3& b, const CTerrainBlock* block,
                         const TerrainNode* blockNode, CVector3& hit, CVector3* normal)
{
    const TerrainNode& node = m_aNodes[size_t(NodeIndex(level, x, z))];
    const float lowY = std::min(a.y, b.y), highY = std::max(a.y, b.y);
    if (lowY - node.m_Box.m_vMax.y > 0.1f || node.m_Box.m_vMin.y - highY > 0.1f)
        return false;
    if (node.m_pBlock)
    {
        block = node.m_pBlock;
        blockNode = &node;
    }
    if (level == m_iFinestLevel)
        return block && TraceCells(node, *block, *blockNode, hit, normal);

    const float cx = (node.m_Box.m_vMin.x + node.m_Box.m_vMax.x) * 0.5f;
    const float cz = (node.m_Box.m_vMin.z + node.m_Box.m_vMax.z) * 0.5f;
    // A piece is traced in the child its ends share, or in each of them when it lies within 0.1
    // of a centre line.
    auto traceShared = [&](int set, const CVector3& from, const CVector3& to) {
        if (set & (set - 1))
            return TraceNearestChild(level, x, z, set, from, to, block, blockNode, hit, normal);
        if (set == 0)
            return false;
        const int child = std::countr_zero(unsigned(set));
        return TraceNode(level + 1, 2 * x + (child & 1), 2 * z + (child >> 1), from, to, block, blockNode, hit, normal);
    };
    const bool downX = m_fCellsPerUnitX < 0.0f, downZ = m_fCellsPerUnitZ < 0.0f;
    auto quadrants = [&](const CVector3& p) { return QuadrantSet(p, cx, cz, downX, downZ); };
    const int setA = quadrants(a);
    const int setB = quadrants(b);
    if (setA & setB)
        return traceShared(setA & setB, a, b);

    const CVector3 delta = b.Subtract(a);
    float crossings[2] = {delta.x != 0.0f ? (cx - a.x) / delta.x : NoHit,
                          delta.z != 0.0f ? (cz - a.z) / delta.z : NoHit};
    if (crossings[1] < crossings[0])
        std::swap(crossings[0], crossings[1]);
    CVector3 current = a;
    for (float t : crossings)
    {
        if (!(t > 0.0f && t < 1.0f))
            continue;
        const CVector3 point = a.Add(delta.Scale(t));
        if (std::fabs(point.x - current.x) <= 0.1f && std::fabs(point.y - current.y) <= 0.1f &&
            std::fabs(point.z - current.z) <= 0.1f)
            continue;
        if (traceShared(quadrants(current) & quadrants(point), current, point))
            return true;
        current = point;
    }
    return traceShared(quadrants(current) & setB, current, b);
}

void CTerrain::BuildLeafRanges()
{
    m_aLeafRanges.clear();
    if (m_aNodes.empty())
        return;
    const int side = 1 << m_iFinestLevel;
    const bool downX = m_fCellsPerUnitX < 0.0f, downZ = m_fCellsPerUnitZ < 0.0f;
    m_aLeafRanges.resize(size_t(side) * size_t(side));
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x)
        {
            SLeafRange range = {-INFINITY, INFINITY, -INFINITY, INFINITY, -1};
            // The descent's path to (x, z): at each level the child on the node's side of both
            // centre lines, as TraceNode chooses it.
            for (int level = 0; level <= m_iFinestLevel; ++level)
            {
                const int shift = m_iFinestLevel - level;
                const int nodeIndex = NodeIndex(level, x >> shift, z >> shift);
                const TerrainNode& node = m_aNodes[size_t(nodeIndex)];
                if (node.m_pBlock)
                    range.m_iBlockNode = nodeIndex;
                if (level == m_iFinestLevel)
                    break;
                const float cx = (node.m_Box.m_vMin.x + node.m_Box.m_vMax.x) * 0.5f;
                const float cz = (node.m_Box.m_vMin.z + node.m_Box.m_vMax.z) * 0.5f;
                // Even children lie below the centre line, or above it on an axis counting down.
                const bool belowX = (((x >> (shift - 1)) & 1) == 0) != downX;
                const bool belowZ = (((z >> (shift - 1)) & 1) == 0) != downZ;
                float limitX, limitZ;
                if (!ClearLimit(cx, belowX, limitX) || !ClearLimit(cz, belowZ, limitZ))
                {
                    // An empty range: no segment takes the shortcut here.
                    range.m_fLowX = INFINITY;
                    range.m_fHighX = -INFINITY;
                    break;
                }
                if (belowX)
                    range.m_fHighX = std::min(range.m_fHighX, limitX);
                else
                    range.m_fLowX = std::max(range.m_fLowX, limitX);
                if (belowZ)
                    range.m_fHighZ = std::min(range.m_fHighZ, limitZ);
                else
                    range.m_fLowZ = std::max(range.m_fLowZ, limitZ);
            }
            m_aLeafRanges[size_t(x) + size_t(z) * size_t(side)] = range;
        }
}

bool CTerrain::TraceWithinLeaf(const CVector3& a, const CVector3& b, CVector3& hit, CVector3* normal, bool& found)
{
    if (m_aLeafRanges.empty())
        return false;
    const int side = 1 << m_iFinestLevel;
    const float perNode = 1.0f / float(m_iCellsPerFinestNode);
    const int x = FloorClamped(a.x * m_fCellsPerUnitX * perNode, 0, side - 1);
    const int z = FloorClamped(a.z * m_fCellsPerUnitZ * perNode, 0, side - 1);
    const SLeafRange& range = m_aLeafRanges[size_t(x) + size_t(z) * size_t(side)];
    const auto inside = [&range](const CVector3& p) {
        return p.x >= range.m_fLowX && p.x <= range.m_fHighX && p.z >= range.m_fLowZ && p.z <= range.m_fHighZ;
    };
    if (!inside(a) || !inside(b))
        return false;
    // Each node's box holds its children's: a piece that passes above or below a node on the way
    // down passes above or below this one too, so its test alone answers for the path.
    const TerrainNode& node = m_aNodes[size_t(NodeIndex(m_iFinestLevel, x, z))];
    const float lowY = std::min(a.y, b.y), highY = std::max(a.y, b.y);
    found = !(lowY - node.m_Box.m_vMax.y > 0.1f || node.m_Box.m_vMin.y - highY > 0.1f) && range.m_iBlockNode >= 0;
    if (found)
    {
        const TerrainNode& blockNode = m_aNodes[size_t(range.m_iBlockNode)];
        found = TraceCells(node, *blockNode.m_pBlock, blockNode, hit, normal);
    }
    return true;
}

bool CTerrain::TraceCells(const TerrainNode& node, const CTerrainBlock& block, const TerrainNode& blockNode,
                          CVector3& hit, CVector3* normal)
{
    // A block's first row and column lie at its box's minimum, or at its maximum on an axis of
    // negative size: counted from the other side they would index outside the block.
    const CBox& nodeBox = node.m_Box;
    const CBox& blockBox = blockNode.m_Box;
    const float fromZ =
        m_fCellsPerUnitZ < 0.0f ? nodeBox.m_vMax.z - blockBox.m_vMax.z : nodeBox.m_vMin.z - blockBox.m_vMin.z;
    const float fromX =
        m_fCellsPerUnitX < 0.0f ? nodeBox.m_vMax.x - blockBox.m_vMax.x : nodeBox.m_vMin.x - blockBox.m_vMin.x;
    const int row0 = std::clamp(int(fromZ * m_fCellsPerUnitZ + 0.5f), 0, CTerrainBlock::Cells - 4);
    const int column0 = std::clamp(int(fromX * m_fCellsPerUnitX + 0.5f), 0, CTerrainBlock::Cells - 4);
    const CVector3& S = m_vTraceStart;
    const CVector3& D = m_vTraceDelta;
    float best = NoHit;
    CVector3 bestE1 = {0, 0, 0}, bestE2 = {0, 0, 0};
    // A cell wholly beside the segment's footprint holds no triangle it can meet: only the
    // cells under that footprint, widened a little against rounding, are tested.
    const float reach = std::max({std::fabs(S.x), std::fabs(S.z), std::fabs(S.x + D.x), std::fabs(S.z + D.z)});
    const float margin = 0.05f * std::fabs(m_vVertexScale.x) + 0.05f * std::fabs(m_vVertexScale.z) + 1e-5f * reach;
    const float lowX = std::min(S.x, S.x + D.x) - margin, highX = std::max(S.x, S.x + D.x) + margin;
    const float lowZ = std::min(S.z, S.z + D.z) - margin, highZ = std::max(S.z, S.z + D.z) + margin;
    auto beside = [](float edge0, float edge1, float low, float high) {
        return std::max(edge0, edge1) < low || std::min(edge0, edge1) > high;
    };
    for (int r = row0; r < row0 + 4 && r < CTerrainBlock::Cells; ++r)
    {
        if (beside(WorldVertex(block, r, column0).z, WorldVertex(block, r + 1, column0).z, lowZ, highZ))
            continue;
        for (int c = column0; c < column0 + 4 && c < CTerrainBlock::Cells; ++c)
        {
            if (beside(WorldVertex(block, r, c).x, WorldVertex(block, r, c + 1).x, lowX, highX))
                continue;
            for (bool second : {false, true})
            {
                CVector3 corners[3];
                CellTriangle(block, r, c, second, corners);
                const CVector3 e1 = corners[1].Subtract(corners[0]);
                const CVector3 e2 = corners[2].Subtract(corners[0]);
                // Only the upper side is hit (for positive sizes): the segment must run
                // against the face normal e1 x e2.
                CVector3 p;
                D.Cross(p, e2);
                const float det = e1.Dot(p);
                if (!(det > 0.0001f))
                    continue;
                const CVector3 tv = S.Subtract(corners[0]);
                const float u = tv.Dot(p);
                if (u < 0.0f || u > det)
                    continue;
                CVector3 q;
                tv.Cross(q, e1);
                const float v = D.Dot(q);
                if (v < 0.0f || u + v > det)
                    continue;
                const float t = e2.Dot(q) / det;
                if (t < 0.0f || t > 1.0f || t >= best)
                    continue;
                best = t;
                bestE1 = e1;
                bestE2 = e2;
            }
        }
    }
    if (!(best <= 1.0f))
        return false;
    hit = S.Add(D.Scale(best));
    if (normal)
    {
        bestE1.Cross(*normal, bestE2);
        CMathDispatch::Normalize(normal, normal);
    }
    return true;
}

bool CTerrain::TraceNearestChild(int level, int x, int z, int set, const CVector3& a, const CVector3& b,
                                 const CTerrainBlock* block, const TerrainNode* blockNode, CVector3& hit,
                                 CVector3* normal)
{
    // The surface the piece meets may lie on either side of the line: the nearest hit along the
    // whole segment wins, ties going to (2x + 1, 2z + 1), then (2x, 2z + 1), (2x + 1, 2z), (2x, 2z).
    bool found = false;
    float nearest = 0.0f;
    for (int child : {3, 2, 1, 0})
    {
        if (!(set & (1 << child)))
            continue;
        CVector3 childHit, childNormal;
        if (!TraceNode(level + 1, 2 * x + (child & 1), 2 * z + (child >> 1), a, b, block, blockNode, childHit,
                       normal ? &childNormal : nullptr))
            continue;
        const float along = childHit.Subtract(m_vTraceStart).Dot(m_vTraceDelta);
        if (found && !(along < nearest))
            continue;
        found = true;
        nearest = along;
        hit = childHit;
        if (normal)
            *normal = childNormal;
    }
    return found;
}

void CTerrain::GatherTriangles(CPagedArray<CTriangle>& list, const CBox& box, const CVector3& scale)
{
    if (m_iNotInitialised || m_aNodes.empty() || !Overlaps(box, m_aNodes[0].m_Box))
        return;
    const int B = m_iBlocksPerSide;
    const int column0 = FloorClamped(box.m_vMin.x * m_fBlocksPerUnitX, 0, B);
    const int column1 = CeilClamped(box.m_vMax.x * m_fBlocksPerUnitX, 0, B);
    const int row0 = FloorClamped(box.m_vMin.z * m_fBlocksPerUnitZ, 0, B);
    const int row1 = CeilClamped(box.m_vMax.z * m_fBlocksPerUnitZ, 0, B);
    for (int row = row0; row < row1; ++row)
        for (int column = column0; column < column1; ++column)
        {
            const TerrainNode& node = m_aNodes[size_t(NodeIndex(m_iBlockLevel, column, row))];
            if (!(box.m_vMin.y <= node.m_Box.m_vMax.y && box.m_vMax.y >= node.m_Box.m_vMin.y))
                continue;
            const int c0 = FloorClamped((box.m_vMin.x - node.m_Box.m_vMin.x) * m_fCellsPerUnitX, 0, 16);
            const int c1 = CeilClamped((box.m_vMax.x - node.m_Box.m_vMin.x) * m_fCellsPerUnitX, 0, 16);
            const int r0 = FloorClamped((box.m_vMin.z - node.m_Box.m_vMin.z) * m_fCellsPerUnitZ, 0, 16);
            const int r1 = CeilClamped((box.m_vMax.z - node.m_Box.m_vMin.z) * m_fCellsPerUnitZ, 0, 16);
            for (int r = r0; r < r1; ++r)
                for (int c = c0; c < c1; ++c)
                    for (bool second : {false, true})
                    {
                        CVector3 corners[3];
                        CellTriangle(*node.m_pBlock, r, c, second, corners);
                        CTriangle* triangle = list.GetAt(list.GetCount());
                        if (!triangle)
                            return;
                        for (int k = 0; k < 3; ++k)
                            triangle->m_avCorner[k] = {corners[k].x * scale.x, corners[k].y * scale.y,
                                                       corners[k].z * scale.z};
                        const CVector3 e1 = triangle->m_avCorner[1].Subtract(triangle->m_avCorner[0]);
                        const CVector3 e2 = triangle->m_avCorner[2].Subtract(triangle->m_avCorner[0]);
                        e1.Cross(triangle->m_vNormal, e2);
                        CMathDispatch::Normalize(&triangle->m_vNormal, &triangle->m_vNormal);
                    }
        }
}

void CTerrain::GetHeightRange(float& lowest, float& highest, float minX, float maxX, float minZ, float maxZ) const
{
    lowest = 1e20f;
    highest = -1e20f;
    if (m_iNotInitialised || m_aNodes.empty())
        return;
    const CBox& root = m_aNodes[0].m_Box;
    if (maxX < root.m_vMin.x || minX > root.m_vMax.x || maxZ < root.m_vMin.z || minZ > root.m_vMax.z)
        return;
    const int B = m_iBlocksPerSide;
    const int column0 = FloorClamped(minX * m_fBlocksPerUnitX, 0, B);
    const int column1 = CeilClamped(maxX * m_fBlocksPerUnitX, 0, B);
    const int row0 = FloorClamped(minZ * m_fBlocksPerUnitZ, 0, B);
    const int row1 = CeilClamped(maxZ * m_fBlocksPerUnitZ, 0, B);
    for (int row = row0; row < row1; ++row)
        for (int column = column0; column < column1; ++column)
        {
            const TerrainNode& node = m_aNodes[size_t(NodeIndex(m_iBlockLevel, column, row))];
            const int c0 = FloorClamped((minX - node.m_Box.m_vMin.x) * m_fCellsPerUnitX, 0, 16);
            const int c1 = CeilClamped((maxX - node.m_Box.m_vMin.x) * m_fCellsPerUnitX, 0, 16);
            const int r0 = FloorClamped((minZ - node.m_Box.m_vMin.z) * m_fCellsPerUnitZ, 0, 16);
            const int r1 = CeilClamped((maxZ - node.m_Box.m_vMin.z) * m_fCellsPerUnitZ, 0, 16);
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c)
                {
                    const float y = float(node.m_pBlock->Vertex(m_aiVertices.data(), r, c)[1]) * m_vVertexScale.y;
                    lowest = std::min(lowest, y);
                    highest = std::max(highest, y);
                }
        }
}

float CTerrain::ShadeAt(float x, float z) const
{
    const SImagePixels* image = m_pShadeImage.get();
    if (!image || image->m_uWidth == 0 || image->m_uHeight == 0)
        return 1.0f;
    const float width = float(image->m_uWidth), height = float(image->m_uHeight);
    const float u = x / (std::fabs(m_vSize.x) / width);
    const float v = z / (std::fabs(m_vSize.z) / height);
    // Off the image, or in its last column or row (no pixel beyond to blend with).
    if (!(std::trunc(u) >= 0.0f && std::trunc(u) < width - 1.0f && std::trunc(v) >= 0.0f &&
          std::trunc(v) < height - 1.0f))
        return 1.0f;
    const size_t bytes = image->m_uBitsPerPixel / 8;
    const size_t i = size_t(u), j = size_t(v);
    const size_t stride = size_t(image->m_uWidth) * bytes;
    auto at = [&](size_t px, size_t py) { return float(image->m_aPixels[py * stride + px * bytes]); };
    const float fu = u - float(i), fv = v - float(j);
    const float top = at(i, j) + (at(i + 1, j) - at(i, j)) * fu;
    const float bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * fu;
    return (top + (bottom - top) * fv) * QueryByteToUnit;
}
