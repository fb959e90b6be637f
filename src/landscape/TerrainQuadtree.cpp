// The terrain's quadtree pyramid and blocks: building, per-view culling, level choice and
// drawing with stitched edges, the normals display and the horizon ring.
#include "landscape/Terrain.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "landscape/LandscapeFile.h"
#include "render/Render.h"
#include "render/ViewFrustum.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int Side = CTerrainBlock::Side;
constexpr int Levels = CTerrainBlock::LevelCount;
// Turns a height error in world units into the eye distance beyond which it is accepted: an error
// of 100 units keeps a level out of use until the eye is about 5926 units away. Both sides of that
// comparison are squared.
constexpr float ErrorScale = 59.259262f;
// The square of 6000 world units. A block whose centre is nearer than that is drawn at level 0,
// whatever its errors or the forced level say.
constexpr float NearBlockDistanceSquared = 3.6e7f;
constexpr float NormalLength = 150.0f;
constexpr float UnpackNormal = 3.05185e-05f;

// A value as the packed vertices and normals hold it. A map far outside the range the packing
// holds is cut at its ends rather than wrapped; what is no number (a normal between infinite
// heights) becomes 0.
int16_t PackedShort(float value)
{
    // Truncation goes towards zero, so 2.9 becomes 2 and -2.9 becomes -2. BuildNode packs its
    // heights through this same function so that node boxes and vertices agree exactly.
    const float packed = std::trunc(value);
    // Only NaN differs from itself. It has to leave here, because std::clamp would pass it on and
    // converting it to an integer is undefined.
    if (!(packed == packed))
        return 0;
    return int16_t(std::clamp(packed, -32768.0f, 32767.0f));
}

// A block's triangles at one level, as indices of its 17 x 17 vertices: the strips for each
// set of stitched sides, and the fans along a stitched side. The drawing order and winding are
// those of the strips and fans (every triangle turns the same way as the strips').
struct STriangleList
{
    std::vector<uint16_t> m_auIndices;
    // Worked out by formula while the tables are built and only added to the face counters. What
    // is drawn is decided by m_auIndices alone.
    int32_t m_iFaces = 0;  // what the statistics count for it
};

// Index lists for every combination of level and stitched sides, shared by all blocks. The indices
// are relative to a block's first vertex, so AppendBlockIndices adds that offset when it copies
// them.
class CBlockTriangles
{
public:
    static const CBlockTriangles& Instance()
    {
        // Built on the first call, which comes with the first block drawn, and constant from then
        // on.
        static const CBlockTriangles tables;
        return tables;
    }

    // stitched: bit 0 side x - 1, bit 1 x + 1, bit 2 z - 1, bit 3 z + 1.
    const STriangleList& Strips(int level, int stitched) const { return m_aStrips[level][stitched]; }
    // The whole stitched mask is needed as well as the side, because the fans at a corner change
    // shape when the adjoining side is stitched too. Lists whose neighbourLevel is not above level
    // stay empty.
    const STriangleList& Fans(int level, int side, int neighbourLevel, int stitched) const
    {
        return m_aFans[level][side][neighbourLevel][stitched];
    }

private:
    // Rows run along z and columns along x, as Build lays the vertices out. The largest index is
    // 288.
    static uint16_t V(int r, int c) { return uint16_t(r * Side + c); }

    static void AppendStrip(std::vector<uint16_t>& out, const std::vector<uint16_t>& strip)
    {
        for (size_t i = 0; i + 2 < strip.size(); ++i)
        {
            // Each triangle of a strip turns the opposite way to the one before it, so odd ones
            // swap their first two corners: the strip a, b, c, d gives (a, b, c) and (c, b, d). A
            // strip of fewer than three vertices adds nothing.
            if (i % 2 == 0)
                out.insert(out.end(), {strip[i], strip[i + 1], strip[i + 2]});
            else
                out.insert(out.end(), {strip[i + 1], strip[i], strip[i + 2]});
        }
    }

    static void AppendFan(std::vector<uint16_t>& out, const std::vector<uint16_t>& fan)
    {
        for (size_t i = 1; i + 1 < fan.size(); ++i)
            out.insert(out.end(), {fan[0], fan[i], fan[i + 1]});
    }

    CBlockTriangles()
    {
        const int n = Side;
        for (int level = 0; level < Levels; ++level)
        {
            // The spacing in samples between the vertices a level uses: 1 at level 0, 16 at level
            // 4, where the unstitched block is just two triangles.
            const int e = 1 << level;
            for (int stitched = 0; stitched < 16; ++stitched)
            {
                // A stitched side gives up its outermost band of cells, one step wide, which the
                // fans fill instead. At level 1 with only side x - 1 stitched, the strips cover
                // columns 2 to 16 and all rows.
                const int r0 = (stitched & 4) ? e : 0;
                const int r1 = (stitched & 8) ? n - 1 - e : n - 1;
                const int c0 = (stitched & 1) ? e : 0;
                const int c1 = (stitched & 2) ? n - 1 - e : n - 1;
                STriangleList& strips = m_aStrips[level][stitched];
                std::vector<uint16_t> strip;
                for (int r = r0; r <= r1 - e; r += e)
                {
                    strip.clear();
                    for (int c = c0; c <= c1; c += e)
                    {
                        strip.push_back(V(r, c));
                        strip.push_back(V(r + e, c));
                    }
                    AppendStrip(strips.m_auIndices, strip);
                }
                // Two faces per cell of e x e samples: 512 for level 0 unstitched, 480 with one
                // side stitched. At coarse levels opposite stitched sides can leave no inner area
                // or even cross over, which has to count as 0.
                strips.m_iFaces = r1 > r0 && c1 > c0 ? 2 * (c1 - c0) * (r1 - r0) / (e * e) : 0;

                // Only coarser neighbours get fans: the finer of two blocks adapts its edge, while
                // the coarser one draws its own edge unchanged.
                for (int neighbour = level + 1; neighbour < Levels; ++neighbour)
                {
                    const int N = 1 << neighbour;
                    for (int side = 0; side < 4; ++side)
                        BuildFans(m_aFans[level][side][neighbour][stitched], side, e, N, stitched);
                }
            }
        }
    }

    // Fills the band along one side with a fan for each coarse edge segment of N samples. On the
    // border a fan touches just the segment's two ends, the vertices the coarser neighbour uses
    // there, and on the inner row it takes every e-th vertex, so no gap opens. For e = 1 and N = 4
    // there are four fans, the first on the z - 1 side running from (0, 0) through (1, 0) to (1,
    // 4) and ending at (0, 4).
    static void BuildFans(STriangleList& list, int side, int e, int N, int stitched)
    {
        const int n = Side;
        // An inner vertex on row or column 0 or n - 1 belongs to a stitched neighbour's edge.
        auto keepColumn = [&](int j) { return !((j == 0 && (stitched & 1)) || (j == n - 1 && (stitched & 2))); };
        // Where two stitched sides meet, both fans drop the inner vertex lying on the other's
        // border. At the corner (0, 0) they then join along the diagonal to (e, e), without
        // overlap or hole.
        auto keepRow = [&](int j) { return !((j == 0 && (stitched & 4)) || (j == n - 1 && (stitched & 8))); };
        std::vector<uint16_t> fan;
        switch (side)
        {
        case CTerrainBlock::NeighbourZMinus:
            for (int k = 0; k <= n - 1 - N; k += N)
            {
                fan = {V(0, k)};
                for (int j = k; j <= k + N; j += e)
                    if (keepColumn(j))
                        fan.push_back(V(e, j));
                fan.push_back(V(0, k + N));
                AppendFan(list.m_auIndices, fan);
                list.m_iFaces += N / e - 1;
            }
            break;
        case CTerrainBlock::NeighbourZPlus:
            // This side is walked towards smaller columns. Going the same way as the z - 1 side
            // would turn the triangles over.
            for (int k = N; k <= n - 1; k += N)
            {
                fan = {V(n - 1, k)};
                for (int j = k; j >= k - N; j -= e)
                    if (keepColumn(j))
                        fan.push_back(V(n - 1 - e, j));
                fan.push_back(V(n - 1, k - N));
                AppendFan(list.m_auIndices, fan);
                list.m_iFaces += N / e - 1;
            }
            break;
        case CTerrainBlock::NeighbourXMinus:
            for (int k = 0; k <= n - 1 - N; k += N)
            {
                // Here the far end of the segment comes second and the inner column is walked
                // backwards, again to keep the winding of the strips.
                fan = {V(k, 0), V(k + N, 0)};
                for (int j = k + N; j >= k; j -= e)
                    if (keepRow(j))
                        fan.push_back(V(j, e));
                AppendFan(list.m_auIndices, fan);
                list.m_iFaces += N / e - 1;
            }
            break;
        default:
            for (int k = 0; k <= n - 1 - N; k += N)
            {
                fan = {V(k, n - 1)};
                for (int j = k; j <= k + N; j += e)
                    if (keepRow(j))
                        fan.push_back(V(j, n - 1 - e));
                fan.push_back(V(k + N, n - 1));
                AppendFan(list.m_auIndices, fan);
                list.m_iFaces += N / e - 1;
            }
            break;
        }
    }

    // The second index is the stitched mask described at Strips.
    STriangleList m_aStrips[Levels][16];
    // Indexed by the block's level, the side, the neighbour's level and the stitched mask.
    STriangleList m_aFans[Levels][4][Levels][16];
};

// Blocks are stored in Morton order (x in the low bit), the order in which the culling walk
// meets them, so that the blocks of one view lie close together in the vertex array.
uint32_t MortonIndex(int x, int z)
{
    // Example: x = 3, z = 1 gives bits 0 and 2 from x and bit 1 from z, so 7. With a power of two
    // of blocks per side the indices fill 0 to B * B - 1 without gaps, which lets them serve as
    // slots in an array of exactly that many blocks. Eight bits are ample for the at most 64
    // blocks per side.
    uint32_t index = 0;
    for (int bit = 0; bit < 8; ++bit)
    {
        index |= uint32_t((x >> bit) & 1) << (2 * bit);
        index |= uint32_t((z >> bit) & 1) << (2 * bit + 1);
    }
    return index;
}

// The frustum the terrain culls against: the cache's culling frustum, else the camera's.
const CViewFrustum& CullingFrustum(const CViewFrustum& camera)
{
    const CViewFrustum* culling = GetCullingFrustum();
    return culling ? *culling : camera;
}
} // namespace

// --- Blocks --------------------------------------------------------------------------------------

void CTerrainBlock::Build(const HeightMap& map, int x0, int z0, const CVector3& size, const CVector3& vertexScale,
                          int16_t* vertices, int16_t* normals, uint32_t first)
{
    m_uFirstVertex = first;
    // Adding 0.5 before the floor rounds the logarithm, so a result slightly under 4 still gives
    // five levels.
    m_uLevelCount = uint32_t(std::floor(std::log2(float(Cells)) + 0.5f)) + 1;
    m_vScale = vertexScale;
    const float sx = vertexScale.x, sz = vertexScale.z;
    const int lastX = map.m_iWidth - 1, lastZ = map.m_iHeight - 1;
    for (int r = 0; r < Side; ++r)
        for (int c = 0; c < Side; ++c)
        {
            // Map coordinates, not block coordinates. Neighbouring blocks each store their own
            // copy of the samples on the shared edge, with identical values, so their borders
            // coincide.
            const int x = x0 + c, z = z0 + r;
            const float h = map.At(x, z);
            int16_t* vertex = vertices + 3 * (size_t(first) + size_t(r) * Side + size_t(c));
            vertex[0] = int16_t(x);
            // Heights of 0 to 1 take 0 to 4096 here, and a sample of 0.5 is stored as 2048. The y
            // component of the vertex scale divides the 4096 out again.
            vertex[1] = PackedShort(h * 4096.0f);
            vertex[2] = int16_t(z);
            // Height difference across two samples, in world units. On the map's border it is
            // taken as 0, which also keeps the reads at x - 1 and x + 1 inside the map.
            const float dx = (x == 0 || x == lastX) ? 0.0f : (map.At(x + 1, z) - map.At(x - 1, z)) * size.y;
            const float dz = (z == 0 || z == lastZ) ? 0.0f : (map.At(x, z + 1) - map.At(x, z - 1)) * size.y;
            // The cross product of the tangents (0, dz, 2 * sz) and (2 * sx, dx, 0). Flat ground
            // has dx = dz = 0 and gives a normal straight up.
            CVector3 normal = {-dx * 2.0f * sz, 2.0f * sx * 2.0f * sz, -2.0f * sx * dz};
            CMathDispatch::Normalize(&normal, &normal);
            int16_t* packed = normals + 3 * (size_t(first) + size_t(r) * Side + size_t(c));
            packed[0] = PackedShort(normal.x * 32767.0f);
            packed[1] = PackedShort(normal.y * 32767.0f);
            packed[2] = PackedShort(normal.z * 32767.0f);
        }
    // Has to follow the packing loop and the setting of m_vScale, since the errors are measured on
    // the packed heights.
    ComputeLevelErrors(vertices);
}

// For each coarser level, lays two planes through the corners of every a x a cell and records the
// largest vertical distance to the samples in it. The result is stored as a squared distance, so
// SelectLevel can compare it without a square root.
void CTerrainBlock::ComputeLevelErrors(const int16_t* vertices)
{
    const float sy = m_vScale.y;
    auto y = [&](int r, int c) { return float(Vertex(vertices, r, c)[1]) * sy; };
    m_afLevelErrors[0] = 0.0f;
    for (int i = 1; i < LevelCount; ++i)
    {
        const int a = 1 << i;
        // Any real error replaces this start value, because absolute distances are not negative.
        float worst = -1e30f;
        for (int r = 0; r + a <= Cells; r += a)
            for (int c = 0; c + a <= Cells; c += a)
            {
                const float h00 = y(r, c), h01 = y(r, c + a), h11 = y(r + a, c + a), h10 = y(r + a, c);
                for (int p = 0; p <= a; ++p)
                    for (int q = 0; q <= a; ++q)
                    {
                        // Position within the cell, 0 to 1 along columns and rows. The line u = v
                        // separates the two halves, each interpolated from its own three corners.
                        const float u = float(q) / float(a), v = float(p) / float(a);
                        const float reference = u >= v ? h01 + (h00 - h01) * (1.0f - u) + (h11 - h01) * v
                                                       : h10 + (h00 - h10) * (1.0f - v) + (h11 - h10) * u;
                        worst = std::max(worst, std::fabs(reference - y(r + p, c + q)));
                    }
            }
        const float error = worst * ErrorScale;
        // Example: a worst error of 10 units becomes about 592.6 and is stored as roughly 351000.
        m_afLevelErrors[i] = error * error;
    }
}

uint32_t CTerrainBlock::SelectLevel(const CVector3& eye, int32_t frame, int32_t forcedLevel)
{
    // A block is asked both when it is drawn and when a neighbour is stitched to it. All of them
    // must get the same answer within a frame, or the edges would no longer fit together.
    if (m_iFrameStamp == frame)
        return m_uLevel;
    m_iFrameStamp = frame;
    // A negative level becomes a huge unsigned number, so it acts like any value above 4: the
    // coarsest level is used beyond the near distance.
    const uint32_t forced = uint32_t(forcedLevel);
    m_uLevel = std::min<uint32_t>(forced, LevelCount - 1);
    const float d2 = eye.Subtract(m_vCentre).LengthSquared();
    if (d2 < NearBlockDistanceSquared)
        m_uLevel = 0;
    else
        for (uint32_t i = forced; i < LevelCount; ++i)
            if (d2 > m_afLevelErrors[i])
                m_uLevel = i;
    return m_uLevel;
}

// --- Building ------------------------------------------------------------------------------------

void CTerrain::BuildQuadtree(const HeightMap& map)
{
    ConsolePrintf("Building terrain quadtree...");
    const int W = map.m_iWidth;
    m_iVerticesPerBlockSide = CTerrainBlock::Side;
    m_iCellsPerBlockSide = CTerrainBlock::Cells;
    m_iCellsPerFinestNode = 4;
    // A side of 17 gives 1 block and 4 finest nodes across; 1025 gives 64 and 256.
    m_iBlocksPerSide = (W - 1) / 16;
    m_iFinestWidth = (W - 1) / 4;
    m_aiLevelStart.clear();
    m_iNodeCount = 0;
    m_iBlockLevel = 0;
    m_iFinestLevel = 0;
    // Each level has twice as many nodes per side as the one before and follows it in the array. A
    // map of 17 samples has levels of 1, 4 and 16 nodes, 21 in all, with its block at level 0; one
    // of 1025 has nine levels, with blocks at level 6.
    for (int level = 0; (1 << level) <= m_iFinestWidth; ++level)
    {
        m_aiLevelStart.push_back(m_iNodeCount);
        m_iNodeCount += (1 << level) * (1 << level);
        m_iFinestLevel = level;
        if ((1 << level) == m_iBlocksPerSide)
            m_iBlockLevel = level;
    }
    // All nodes exist before the recursion starts, since BuildNode holds references into this
    // array while it fills the children.
    m_aNodes.assign(size_t(m_iNodeCount), TerrainNode());
    m_apBlocks.clear();
    // The visible list holds plain pointers to the blocks just deleted, so it must be emptied with
    // them.
    m_iVisibleCount = 0;
    const int B = m_iBlocksPerSide;
    m_fBlocksPerUnitX = float(B) / m_vSize.x;
    m_fBlocksPerUnitZ = float(B) / m_vSize.z;
    m_fCellsPerUnitX = 16.0f / (m_vSize.x / float(B));
    m_fCellsPerUnitZ = 16.0f / (m_vSize.z / float(B));
    // World units per packed unit, so m_vSize must already be set. With 65 samples over 700 units,
    // one step in x is 10.9375 units; a height range of 110 gives about 0.0269 per step.
    m_vVertexScale = {m_vSize.x / float(W - 1), m_vSize.y / 4096.0f, m_vSize.z / float(map.m_iHeight - 1)};
    // Sized in full beforehand, because every block writes straight into its own range of both
    // arrays.
    m_aiVertices.assign(size_t(B) * size_t(B) * CTerrainBlock::VertexCount * 3, 0);
    m_aiNormals.assign(m_aiVertices.size(), 0);
    m_apBlocks.resize(size_t(B) * size_t(B));
    BuildNode(map, 0, 0, 0);
    // Neighbours can be linked only once every block has been made.
    LinkBlocks();
    ConsolePrintf("done\n");
}

// Builds the children before the node itself, so that boxes grow from the finest nodes up to the
// root. At the block level it also makes the block, after the box its centre is taken from is
// complete.
void CTerrain::BuildNode(const HeightMap& map, int level, int x, int z)
{
    TerrainNode& node = m_aNodes[size_t(NodeIndex(level, x, z))];
    const int W = map.m_iWidth;
    if (level == m_iFinestLevel)
    {
        // The heights the triangles stand on: the packed ones, up to a packing step (size Y /
        // 4096) nearer zero than the samples. A box of the samples would sit above a plateau's
        // triangles, and a trace that starts just above them would pass the node by.
        int lowest = std::numeric_limits<int>::max(), highest = std::numeric_limits<int>::min();
        // Five samples each way for four cells: the shared border samples belong to both
        // neighbouring nodes, so each box encloses its cells completely.
        for (int j = 4 * z; j <= 4 * z + 4; ++j)
            for (int i = 4 * x; i <= 4 * x + 4; ++i)
            {
                const int packed = PackedShort(map.At(i, j) * 4096.0f);
                lowest = std::min(lowest, packed);
                highest = std::max(highest, packed);
            }
        const float unitX = m_vSize.x / float(W - 1), unitZ = m_vSize.z / float(W - 1);
        node.m_Box.m_vMin = {float(4 * x) * unitX, float(lowest) * m_vVertexScale.y, float(4 * z) * unitZ};
        node.m_Box.m_vMax = {float(4 * x + 4) * unitX, float(highest) * m_vVertexScale.y, float(4 * z + 4) * unitZ};
        // A negative terrain size would turn the corners round; they are put in order per axis so
        // that the minimum stays the minimum.
        for (int axis = 0; axis < 3; ++axis)
        {
            float* low = &node.m_Box.m_vMin.x + axis;
            float* high = &node.m_Box.m_vMax.x + axis;
            if (*low > *high)
                std::swap(*low, *high);
        }
    }
    else
    {
        const int children[4][2] = {{2 * x, 2 * z}, {2 * x + 1, 2 * z}, {2 * x, 2 * z + 1}, {2 * x + 1, 2 * z + 1}};
        for (int i = 0; i < 4; ++i)
        {
            BuildNode(map, level + 1, children[i][0], children[i][1]);
            const CBox& box = m_aNodes[size_t(NodeIndex(level + 1, children[i][0], children[i][1]))].m_Box;
            // The first child's box is copied rather than merged, since the node's initial zero
            // box would pull the origin into the result.
            if (i == 0)
                node.m_Box = box;
            else
            {
                node.m_Box.m_vMin = {std::min(node.m_Box.m_vMin.x, box.m_vMin.x),
                                     std::min(node.m_Box.m_vMin.y, box.m_vMin.y),
                                     std::min(node.m_Box.m_vMin.z, box.m_vMin.z)};
                node.m_Box.m_vMax = {std::max(node.m_Box.m_vMax.x, box.m_vMax.x),
                                     std::max(node.m_Box.m_vMax.y, box.m_vMax.y),
                                     std::max(node.m_Box.m_vMax.z, box.m_vMax.z)};
            }
        }
    }
    if (level == m_iBlockLevel)
    {
        auto block = std::make_unique<CTerrainBlock>();
        // The vertices go to a Morton slot while the block pointers are kept row by row. The two
        // orders must not be mixed up: LinkBlocks relies on the row order, drawing on
        // m_uFirstVertex.
        const uint32_t slot = MortonIndex(x, z);
        block->Build(map, 16 * x, 16 * z, m_vSize, m_vVertexScale, m_aiVertices.data(), m_aiNormals.data(),
                     slot * CTerrainBlock::VertexCount);
        block->m_vCentre = node.m_Box.m_vMin.Add(node.m_Box.m_vMax).Scale(0.5f);
        // The node only refers to the block; m_apBlocks owns it.
        node.m_pBlock = block.get();
        m_apBlocks[size_t(x) + size_t(z) * size_t(m_iBlocksPerSide)] = std::move(block);
    }
}

void CTerrain::LinkBlocks()
{
    const int B = m_iBlocksPerSide;
    // Beyond the terrain's edge the neighbour is null, and drawing treats such a side as not
    // stitched.
    auto at = [&](int i, int j) -> CTerrainBlock* {
        return i < 0 || j < 0 || i >= B || j >= B ? nullptr : m_apBlocks[size_t(i) + size_t(j) * size_t(B)].get();
    };
    for (int j = 0; j < B; ++j)
        for (int i = 0; i < B; ++i)
        {
            CTerrainBlock* block = at(i, j);
            block->m_apNeighbours[CTerrainBlock::NeighbourXMinus] = at(i - 1, j);
            block->m_apNeighbours[CTerrainBlock::NeighbourXPlus] = at(i + 1, j);
            block->m_apNeighbours[CTerrainBlock::NeighbourZMinus] = at(i, j - 1);
            block->m_apNeighbours[CTerrainBlock::NeighbourZPlus] = at(i, j + 1);
        }
}

// --- Culling -------------------------------------------------------------------------------------

void CTerrain::CullBlocks(const CViewFrustum& camera)
{
    if (m_iNotInitialised)
        return;
    const int64_t start = LandscapeFile::Counter();
    m_iVisibleCount = 0;
    // The new number makes every block's frame stamp out of date, so levels are chosen afresh for
    // this view's eye.
    ++m_iFrameCounter;
    ClearOcclusionBuffer();
    m_pCullFrustum = &CullingFrustum(camera);
    // The eye always comes from the camera, even when another frustum does the culling. Render
    // uses the same eye and the list collected here, so culling has to come first.
    m_vEye = camera.GetCurrentWorldMatrix().GetPosition();
    if (!HideBlocks() && FrustumTestBox(*m_pCullFrustum, m_aNodes[0].m_Box) != eFrustumOutside)
        WalkNodes(0, 0, 0, eFrustumIntersecting);
    m_pCullFrustum = nullptr;
    if (int32_t* blocks = m_aVariables[VarBlocks].IntValue())
        *blocks += m_iVisibleCount;
    if (float* ms = m_aVariables[VarCullMs].FloatValue())
        *ms += LandscapeFile::MillisecondsSince(start);
}

// Goes down the pyramid carrying the parent's frustum result. Boxes are tested only while that
// result is an intersection; once a node is found to be wholly inside, everything below it is
// taken without a test.
void CTerrain::WalkNodes(int level, int x, int z, int state)
{
    const TerrainNode& node = m_aNodes[size_t(NodeIndex(level, x, z))];
    int childState = state;
    if (state == eFrustumIntersecting)
    {
        childState = FrustumTestBox(*m_pCullFrustum, node.m_Box);
        if (childState == eFrustumOutside)
            return;
    }
    if (node.m_pBlock)
    {
        // The largest map has 64 x 64 = 4096 blocks, exactly the limit, so a whole terrain in view
        // still fits.
        if (m_iVisibleCount < MaxVisibleBlocks)
            m_apVisible[size_t(m_iVisibleCount++)] = node.m_pBlock;
        return;
    }
    if (level >= m_iFinestLevel)
        return;
    // Nearest quadrant first: blocks are collected roughly front to back, so that nearer hills
    // hide what lies behind them before it is drawn.
    const int nearX = m_vEye.x > (node.m_Box.m_vMin.x + node.m_Box.m_vMax.x) * 0.5f ? 1 : 0;
    // 1 when the eye lies past the node's middle, that is, when the upper half is the near one.
    // The far diagonal quadrant is visited last.
    const int nearZ = m_vEye.z > (node.m_Box.m_vMin.z + node.m_Box.m_vMax.z) * 0.5f ? 1 : 0;
    WalkNodes(level + 1, 2 * x + nearX, 2 * z + nearZ, childState);
    WalkNodes(level + 1, 2 * x + 1 - nearX, 2 * z + nearZ, childState);
    WalkNodes(level + 1, 2 * x + nearX, 2 * z + 1 - nearZ, childState);
    WalkNodes(level + 1, 2 * x + 1 - nearX, 2 * z + 1 - nearZ, childState);
}

// --- Drawing -------------------------------------------------------------------------------------

void CTerrain::AppendBlockIndices(CTerrainBlock& block, const CVector3& eye, int32_t& blockFaces,
                                  int32_t& mergeFaces)
{
    const CBlockTriangles& tables = CBlockTriangles::Instance();
    const int32_t forced = ForcedLevel();
    ++s_aiBlocksAtLevel[std::min<uint32_t>(block.m_uLevel, Levels - 1)];
    const int level = int(block.SelectLevel(eye, m_iFrameCounter, forced));
    int stitched = 0;
    int neighbourLevels[4] = {};
    for (int side = 0; side < 4; ++side)
        if (CTerrainBlock* neighbour = block.m_apNeighbours[side])
        {
            // A neighbour outside the view gets its level too. Should it be drawn later in this
            // frame, the stamp returns the same level.
            neighbourLevels[side] = int(neighbour->SelectLevel(eye, m_iFrameCounter, forced));
            if (neighbourLevels[side] > level)
                stitched |= 1 << side;
        }
    auto append = [&](const STriangleList& list) {
        // Turns block indices into places in the current run. A vertex is copied the first time
        // the run meets it and found by its stamp afterwards, so strips and fans share their
        // common vertices.
        const uint32_t base = block.m_uFirstVertex;
        const size_t at = m_auDrawIndices.size();
        m_auDrawIndices.resize(at + list.m_auIndices.size());
        uint16_t* out = m_auDrawIndices.data() + at;
        for (uint16_t index : list.m_auIndices)
        {
            const uint32_t packed = base + index;
            if (m_auVertexStamp[packed] != m_uDrawStamp)
            {
                m_auVertexStamp[packed] = m_uDrawStamp;
                // Taken before the copy is appended, so it is the new vertex's own position. It
                // fits 16 bits because Render ends a run before a block could pass the limit.
                m_auVertexSlot[packed] = uint16_t(m_aiDrawVertices.size() / 3);
                const int16_t* v = m_aiVertices.data() + 3 * size_t(packed);
                m_aiDrawVertices.insert(m_aiDrawVertices.end(), v, v + 3);
            }
            *out++ = m_auVertexSlot[packed];
        }
    };
    const STriangleList& strips = tables.Strips(level, stitched);
    append(strips);
    blockFaces += strips.m_iFaces;
    for (int side = 0; side < 4; ++side)
        if (stitched & (1 << side))
        {
            // The fans need the neighbour's actual level: a block at level 0 beside one at level 2
            // spans four samples per border segment, beside level 3 eight.
            const STriangleList& fans = tables.Fans(level, side, neighbourLevels[side], stitched);
            append(fans);
            mergeFaces += fans.m_iFaces;
        }
}

void CTerrain::Render(int pass)
{
    if (m_iNotInitialised || pass != 2)
        return;
    const int64_t start = LandscapeFile::Counter();
    const int32_t* wire = m_aVariables[VarWireMode].IntValue();
    BeginSceneDrawing();
    SetSceneState(wire && *wire ? 4 : 0, m_bMirrored ? 2 : 1);

    const CVector3 s = m_vVertexScale;
    DisableSceneUnits(2);
    // Packed vertices: a sample index times the vertex scale is a world position.
    SetTextureUnits(s.x / m_vSize.x, s.z / m_vSize.z);

    int32_t blockFaces = 0, mergeFaces = 0;
    if (m_pColourTexture && m_iVisibleCount > 0)
    {
        // Scales packed positions to world units for the runs alone. It is popped before the
        // normals and the horizon, which are given in world positions.
        PushSceneMatrix(nullptr, &s, false);
        // Runs of blocks, each drawn in one call of the vertices its triangles use, copied out in
        // the order they are first met (the driver would otherwise take every vertex between a
        // draw's lowest and highest index, most of them left out by coarse levels), with 16-bit
        // indices: a run ends before its vertices would pass 65536. Blocks go in the order of the
        // walk, nearest quadrant first.
        const size_t packedCount = m_aiVertices.size() / 3;
        // After a rebuild with another map size the stamps no longer match the vertices. Zero
        // means never copied, as BeginDrawRun counts up before a run begins.
        if (m_auVertexStamp.size() != packedCount)
        {
            m_auVertexStamp.assign(packedCount, 0);
            m_auVertexSlot.resize(packedCount);
            m_uDrawStamp = 0;
        }
        BeginDrawRun();
        for (int i = 0; i < m_iVisibleCount; ++i)
        {
            // Tests for the worst case, a block using all 289 vertices. Runs therefore hold at
            // least 226 blocks unless the list ends first.
            if (m_aiDrawVertices.size() / 3 + CTerrainBlock::VertexCount > RunVertexLimit)
            {
                DrawRun();
                BeginDrawRun();
            }
            AppendBlockIndices(*m_apVisible[size_t(i)], m_vEye, blockFaces, mergeFaces);
        }
        // The last run still waits to be drawn here, and it holds at least one block.
        DrawRun();
        PopSceneMatrix();
    }
    s_iBlockFaces += blockFaces;
    s_iMergeFaces += mergeFaces;
    m_iFaces = blockFaces + mergeFaces;

    const int32_t* normals = m_aVariables[VarDrawNormals].IntValue();
    if (normals && *normals)
        DrawNormals();
    if (m_iHorizonEnabled)
        DrawHorizon();
    if (DrawOcclusion())
        DrawOcclusionBuffer();
    if (float* ms = m_aVariables[VarRenderMs].FloatValue())
        *ms += LandscapeFile::MillisecondsSince(start);
}

void CTerrain::BeginDrawRun()
{
    // A new stamp marks every packed vertex as not yet copied into this run.
    if (++m_uDrawStamp == 0)
    {
        // When the counter wraps round to 0, stamps left from long ago could equal new ones, so
        // all are cleared and counting restarts at 1.
        std::fill(m_auVertexStamp.begin(), m_auVertexStamp.end(), 0u);
        m_uDrawStamp = 1;
    }
    m_aiDrawVertices.clear();
    m_auDrawIndices.clear();
}

void CTerrain::DrawRun()
{
    SSceneArrays arrays;
    arrays.m_pShortPositions = m_aiDrawVertices.data();
    DrawSceneIndexed(arrays, eSceneTriangles, m_auDrawIndices.data(), int(m_auDrawIndices.size()));
}

void CTerrain::SetTextureUnits(float perUnitX, float perUnitZ)
{
    // Four numbers per texture coordinate: the first follows x, the second z. For packed positions
    // perUnitX is 1 / (samples - 1), so the last sample of a row lands on 1.
    const float colourPlanes[16] = {perUnitX, 0, 0, 0, 0, 0, perUnitZ, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // The same planes multiplied by the repeat: a value of 64 lays 64 tiles across the terrain.
    const float detailPlanes[16] = {m_fDetailRepeat * perUnitX, 0, 0, 0, 0, 0, m_fDetailRepeat * perUnitZ, 0,
                                    0, 0, 0, 0, 0, 0, 0, 1};
    SSceneUnit detail;
    detail.m_pTexture = m_pDetailTexture;
    detail.m_iEnv = eSceneModulate;
    detail.m_pObjectPlanes = detailPlanes;
    detail.m_iGenMask = 3;
    SetSceneUnit(1, detail);
    SSceneUnit colour;
    colour.m_pTexture = m_pColourTexture;
    colour.m_iEnv = eSceneReplace;
    colour.m_pObjectPlanes = colourPlanes;
    colour.m_iGenMask = 3;
    SetSceneUnit(0, colour);
    SetSceneColour(1.0f, 1.0f, 1.0f, 1.0f);
}

void CTerrain::DrawNormals()
{
    DisableSceneUnits(0);
    SetSceneColour(1.0f, 1.0f, 1.0f, 1.0f);
    const CVector3 s = m_vVertexScale;
    SSceneArrays arrays;
    for (int i = 0; i < m_iVisibleCount; ++i)
    {
        const CTerrainBlock& block = *m_apVisible[size_t(i)];
        m_afLineScratch.clear();
        for (int k = 0; k < CTerrainBlock::VertexCount; ++k)
        {
            // Row 0 with columns up to 288 runs on through all 17 rows, as they are stored one
            // after another.
            const int16_t* v = block.Vertex(m_aiVertices.data(), 0, k);
            const int16_t* n = block.Vertex(m_aiNormals.data(), 0, k);
            const CVector3 p = {float(v[0]) * s.x, float(v[1]) * s.y, float(v[2]) * s.z};
            // The packed normal is brought back to about unit length and drawn 150 units long.
            const CVector3 tip = p.Add(CVector3 {float(n[0]), float(n[1]), float(n[2])}.Scale(UnpackNormal * NormalLength));
            m_afLineScratch.insert(m_afLineScratch.end(), {p.x, p.y, p.z, tip.x, tip.y, tip.z});
        }
        // Set after the scratch vector is filled, because growing it may move its data.
        arrays.m_pPositions = m_afLineScratch.data();
        DrawSceneArrays(arrays, eSceneLines, 0, int(m_afLineScratch.size() / 3));
    }
}

void CTerrain::DrawHorizon()
{
    SetSceneState(0, 3);
    const float sx = m_vSize.x, sz = m_vSize.z;
    // World positions: the textures keep their stretch and repeat beyond the edges.
    SetTextureUnits(1.0f / sx, 1.0f / sz);
    // 17 pairs of points, three coordinates each.
    float strip[17 * 6];
    SSceneArrays arrays;
    arrays.m_pPositions = strip;
    for (int part = 0; part < 4; ++part)
    {
        for (int i = 0; i <= 16; ++i)
        {
            float* pair = strip + 6 * i;
            // Sixteen steps of 0.1875 make three widths, from -sx to 2 * sx: for a size of 700,
            // from -700 to 1400 in steps of 131.25.
            const float x = -sx + float(i) * 0.1875f * sx;
            const float z = float(i) * sz / 16.0f;
            // Four flat bands at height 0 around the terrain. The first two lie before and behind
            // it in z and run the full three widths, corners included; the other two fill the gaps
            // at its left and right.
            const float points[4][6] = {{x, 0, -sz, x, 0, 0},
                                        {x, 0, sz, x, 0, 2 * sz},
                                        {-sx, 0, z, 0, 0, z},
                                        {sx, 0, z, 2 * sx, 0, z}};
            std::copy(points[part], points[part] + 6, pair);
        }
        DrawSceneArrays(arrays, eSceneTriangleStrip, 0, 34);
    }
}
