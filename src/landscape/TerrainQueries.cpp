// What the rest of the engine asks the terrain: heights and normals, segment traces, collision
// triangles, height ranges and shade, all on the blocks' packed vertices in world units.
#include "landscape/Terrain.h"

#include "core/MathDispatch.h"
#include "core/Triangle.h"
#include "physics/Physics.h"
#include "render/Render.h"

#include <algorithm>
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

// How far past a node's edges, and above or below its box, a segment still counts as passing
// through it: rounding where a segment crosses an edge never leaves the crossing to neither side.
constexpr float NodeTolerance = 0.1f;
// The same along a segment: where a segment enters and leaves a box is worked out on its whole
// length, to within a few ulps of the parameter.
constexpr float ParameterSlack = 1e-6f;
// A segment that moves less than this along an axis runs parallel to it.
constexpr float ParallelLimit = 1e-30f;

// Narrows [t0, t1] of the segment start + t delta (inverse: 1 / delta per axis, 0 where the
// segment runs parallel to the axis) to the part inside box widened by NodeTolerance. False when
// nothing is left, also for a box or segment of no finite numbers.
inline bool ClipToBox(const CVector3& start, const CVector3& delta, const CVector3& inverse, const CBox& box, float& t0,
                      float& t1)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        const float s = (&start.x)[axis], d = (&delta.x)[axis], inv = (&inverse.x)[axis];
        const float low = (&box.m_vMin.x)[axis] - NodeTolerance, high = (&box.m_vMax.x)[axis] + NodeTolerance;
        if (inv == 0.0f)
        {
            if (!(s >= low && s <= high && d == d))
                return false;
            continue;
        }
        float enter = (low - s) * inv, leave = (high - s) * inv;
        if (enter > leave)
            std::swap(enter, leave);
        if (!(enter <= leave))
            return false;
        t0 = std::max(t0, enter - ParameterSlack);
        t1 = std::min(t1, leave + ParameterSlack);
    }
    return t0 <= t1;
}

// Cells, blocks or samples [first, last) under the coordinates low .. high, counted from origin
// at perUnit a unit (negative on a mirrored axis, where they count down the axis).
void IndexRange(float low, float high, float origin, float perUnit, int limit, int& first, int& last)
{
    const float a = (low - origin) * perUnit, b = (high - origin) * perUnit;
    first = FloorClamped(std::min(a, b), 0, limit);
    last = CeilClamped(std::max(a, b), 0, limit);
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
    for (int axis = 0; axis < 3; ++axis)
    {
        const float d = (&m_vTraceDelta.x)[axis];
        (&m_vTraceInverse.x)[axis] = std::fabs(d) > ParallelLimit ? 1.0f / d : 0.0f;
    }
    CVector3 normal = {0.0f, 1.0f, 0.0f};
    const bool wantNormal = record && (record->m_iOptions & CSegmentTrace::WantNormal);
    CVector3* normalOut = wantNormal ? &normal : nullptr;
    float best = NoHit;
    // Node boxes tell which part of the segment is worth descending with, not where it hits:
    // every triangle is tested against the whole segment.
    TraceFromSmallestNode(best, normalOut);
    if (!(best <= 1.0f))
        return false;
    const CVector3 hit = start.Add(m_vTraceDelta.Scale(best));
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

void CTerrain::TraceNode(int level, int x, int z, float t0, float t1, const TerrainNode* blockNode, float& best,
                         CVector3* normal)
{
    const TerrainNode& node = m_aNodes[size_t(NodeIndex(level, x, z))];
    if (node.m_pBlock)
        blockNode = &node;
    if (level == m_iFinestLevel)
    {
        if (blockNode)
            TraceCells(node, *blockNode, t0, t1, best, normal);
        return;
    }
    // Every child whose box the piece passes through, however little of it, in the order the
    // piece enters them. A crossing in a child lies no nearer than where the piece enters it, so
    // the walk ends at the first child entered beyond the nearest crossing found.
    struct SChildPiece
    {
        float m_fEnter, m_fLeave;
        int m_iChild;
    } pieces[4];
    int count = 0;
    // The piece's footprint first (its ends as loose as the parameters): most pieces lie within
    // one child and pass the others by.
    const CVector3 from = m_vTraceStart.Add(m_vTraceDelta.Scale(t0 - ParameterSlack));
    const CVector3 to = m_vTraceStart.Add(m_vTraceDelta.Scale(t1 + ParameterSlack));
    const float lowX = std::min(from.x, to.x) - NodeTolerance, highX = std::max(from.x, to.x) + NodeTolerance;
    const float lowZ = std::min(from.z, to.z) - NodeTolerance, highZ = std::max(from.z, to.z) + NodeTolerance;
    for (int child = 0; child < 4; ++child)
    {
        const CBox& box = m_aNodes[size_t(NodeIndex(level + 1, 2 * x + (child & 1), 2 * z + (child >> 1)))].m_Box;
        if (box.m_vMax.x < lowX || box.m_vMin.x > highX || box.m_vMax.z < lowZ || box.m_vMin.z > highZ)
            continue;
        float enter = t0, leave = std::min(t1, best);
        if (!ClipToBox(m_vTraceStart, m_vTraceDelta, m_vTraceInverse, box, enter, leave))
            continue;
        int i = count++;
        for (; i > 0 && pieces[i - 1].m_fEnter > enter; --i)
            pieces[i] = pieces[i - 1];
        pieces[i] = {enter, leave, child};
    }
    for (int i = 0; i < count && pieces[i].m_fEnter < best; ++i)
    {
        const int child = pieces[i].m_iChild;
        TraceNode(level + 1, 2 * x + (child & 1), 2 * z + (child >> 1), pieces[i].m_fEnter,
                  std::min(pieces[i].m_fLeave, best), blockNode, best, normal);
    }
}

void CTerrain::TraceFromSmallestNode(float& best, CVector3* normal)
{
    // The descent from the root passes only through the nodes that hold the segment until it
    // comes near a node's edge: it starts at the smallest node on the start's path whose box
    // holds the whole segment farther inside than the tolerance (the root when none does).
    const int side = 1 << m_iFinestLevel;
    const float perNode = 1.0f / float(m_iCellsPerFinestNode);
    const CVector3& S = m_vTraceStart;
    const CVector3 E = S.Add(m_vTraceDelta);
    const int leafX = FloorClamped(S.x * m_fCellsPerUnitX * perNode, 0, side - 1);
    const int leafZ = FloorClamped(S.z * m_fCellsPerUnitZ * perNode, 0, side - 1);
    const float lowX = std::min(S.x, E.x), highX = std::max(S.x, E.x);
    const float lowZ = std::min(S.z, E.z), highZ = std::max(S.z, E.z);
    int level = m_iFinestLevel;
    for (; level > 0; --level)
    {
        const int shift = m_iFinestLevel - level;
        const CBox& box = m_aNodes[size_t(NodeIndex(level, leafX >> shift, leafZ >> shift))].m_Box;
        if (lowX >= box.m_vMin.x + NodeTolerance && highX <= box.m_vMax.x - NodeTolerance &&
            lowZ >= box.m_vMin.z + NodeTolerance && highZ <= box.m_vMax.z - NodeTolerance)
            break;
    }
    const int shift = m_iFinestLevel - level;
    const int x = leafX >> shift, z = leafZ >> shift;
    // A node below the block level takes its block from the block-level node above it.
    const TerrainNode* blockNode = nullptr;
    if (level > m_iBlockLevel)
    {
        const int up = level - m_iBlockLevel;
        blockNode = &m_aNodes[size_t(NodeIndex(m_iBlockLevel, x >> up, z >> up))];
    }
    float t0 = 0.0f, t1 = 1.0f;
    if (ClipToBox(S, m_vTraceDelta, m_vTraceInverse, m_aNodes[size_t(NodeIndex(level, x, z))].m_Box, t0, t1))
        TraceNode(level, x, z, t0, t1, blockNode, best, normal);
}

void CTerrain::TraceCells(const TerrainNode& node, const TerrainNode& blockNode, float t0, float t1, float& best,
                          CVector3* normal)
{
    const CTerrainBlock& block = *blockNode.m_pBlock;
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
    bool improved = false;
    CVector3 bestE1 = {0, 0, 0}, bestE2 = {0, 0, 0};
    // A cell wholly beside the footprint of the piece in this node holds no triangle the
    // segment can meet: only the cells under it, widened a little against rounding, are tested.
    const CVector3 from = S.Add(D.Scale(t0)), to = S.Add(D.Scale(t1));
    const float reach = std::max({std::fabs(S.x), std::fabs(S.z), std::fabs(S.x + D.x), std::fabs(S.z + D.z)});
    const float margin = 0.05f * std::fabs(m_vVertexScale.x) + 0.05f * std::fabs(m_vVertexScale.z) + 1e-5f * reach;
    const float lowX = std::min(from.x, to.x) - margin, highX = std::max(from.x, to.x) + margin;
    const float lowZ = std::min(from.z, to.z) - margin, highZ = std::max(from.z, to.z) + margin;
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
                if (t < 0.0f || t > 1.0f || !(t < best))
                    continue;
                best = t;
                improved = true;
                bestE1 = e1;
                bestE2 = e2;
            }
        }
    }
    if (improved && normal)
    {
        bestE1.Cross(*normal, bestE2);
        CMathDispatch::Normalize(normal, normal);
    }
}

void CTerrain::GatherTriangles(CPagedArray<CTriangle>& list, const CBox& box, const CVector3& scale)
{
    if (m_iNotInitialised || m_aNodes.empty() || !Overlaps(box, m_aNodes[0].m_Box))
        return;
    const int B = m_iBlocksPerSide;
    int column0, column1, row0, row1;
    IndexRange(box.m_vMin.x, box.m_vMax.x, 0.0f, m_fBlocksPerUnitX, B, column0, column1);
    IndexRange(box.m_vMin.z, box.m_vMax.z, 0.0f, m_fBlocksPerUnitZ, B, row0, row1);
    for (int row = row0; row < row1; ++row)
        for (int column = column0; column < column1; ++column)
        {
            const TerrainNode& node = m_aNodes[size_t(NodeIndex(m_iBlockLevel, column, row))];
            if (!(box.m_vMin.y <= node.m_Box.m_vMax.y && box.m_vMax.y >= node.m_Box.m_vMin.y))
                continue;
            // Cells count from the block's first sample, which lies at its node's far side on a
            // mirrored axis.
            const CVector3 origin = WorldVertex(*node.m_pBlock, 0, 0);
            int c0, c1, r0, r1;
            IndexRange(box.m_vMin.x, box.m_vMax.x, origin.x, m_fCellsPerUnitX, 16, c0, c1);
            IndexRange(box.m_vMin.z, box.m_vMax.z, origin.z, m_fCellsPerUnitZ, 16, r0, r1);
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
    int column0, column1, row0, row1;
    IndexRange(minX, maxX, 0.0f, m_fBlocksPerUnitX, B, column0, column1);
    IndexRange(minZ, maxZ, 0.0f, m_fBlocksPerUnitZ, B, row0, row1);
    for (int row = row0; row < row1; ++row)
        for (int column = column0; column < column1; ++column)
        {
            const TerrainNode& node = m_aNodes[size_t(NodeIndex(m_iBlockLevel, column, row))];
            const CVector3 origin = WorldVertex(*node.m_pBlock, 0, 0);
            int c0, c1, r0, r1;
            IndexRange(minX, maxX, origin.x, m_fCellsPerUnitX, 16, c0, c1);
            IndexRange(minZ, maxZ, origin.z, m_fCellsPerUnitZ, 16, r0, r1);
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
