// Building a collision map from a mesh's triangles, and writing it as a ".colmap" file.
#include "render/CollisionMap.h"

#include "core/MathDispatch.h"
#include "core/Matrix4.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "render/Render.h"
#include "render/MeshFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{

constexpr uint32_t NodeRecordSize = 64;
constexpr uint32_t TriangleRecordSize = 40;
constexpr size_t SplitCount = 16;  // a node with fewer triangles stays a leaf
// The root's half side is at most this many times the split length: a few points far apart with
// tiny triangles between them would otherwise ask for a tree thousands of levels deep.
constexpr float MaxRootMultiple = float(1 << 20);

struct SBox
{
    CVector3 m_vMin, m_vMax;
};

SBox BoxOf(const CCollisionMapTriangle& tri)
{
    const CVector3 b = tri.m_vCorner.Add(tri.m_vEdge1);
    const CVector3 c = tri.m_vCorner.Add(tri.m_vEdge2);
    SBox box;
    box.m_vMin = {std::min({tri.m_vCorner.x, b.x, c.x}), std::min({tri.m_vCorner.y, b.y, c.y}),
                  std::min({tri.m_vCorner.z, b.z, c.z})};
    box.m_vMax = {std::max({tri.m_vCorner.x, b.x, c.x}), std::max({tri.m_vCorner.y, b.y, c.y}),
                  std::max({tri.m_vCorner.z, b.z, c.z})};
    return box;
}

bool IsFinite(const CVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float Axis(const CVector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// How far inside a boundary a triangle must keep to count as held by the cell on that side: the
// box test of a trace rounds, and a triangle on a cell's face could be passed over with the cell.
float MarginOf(const CVector3& centre, float half)
{
    const float reach = std::max({std::fabs(centre.x), std::fabs(centre.y), std::fabs(centre.z)}) + half;
    return 1e-4f * half + 1e-6f * reach;
}

// The octant of the cell (centre, half) that holds the box with the margin, or -1 when the box
// reaches across a boundary between octants.
int OctantOf(const SBox& box, const CVector3& centre, float margin)
{
    int octant = 0;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float c = Axis(centre, axis);
        if (Axis(box.m_vMin, axis) >= c + margin)
            octant |= 1 << axis;
        else if (!(Axis(box.m_vMax, axis) <= c - margin))
            return -1;
    }
    return octant;
}

class CBuilder
{
public:
    CBuilder(std::vector<CCollisionMapNode>& nodes, std::vector<CCollisionMapTriangle>& triangles,
             const std::vector<CCollisionMapTriangle>& source, const std::vector<SBox>& boxes, float splitLength)
        : m_aNodes(nodes), m_aTriangles(triangles), m_aSource(source), m_aBoxes(boxes), m_fSplitLength(splitLength)
    {
    }

    // The node of the cell (centre, half) holding the triangles of the indices, then its subtree.
    void Add(const CVector3& centre, float half, uint32_t octant, const std::vector<uint32_t>& indices)
    {
        const uint32_t self = uint32_t(m_aNodes.size());
        m_aNodes.push_back({centre, {half, half, half}, uint32_t(m_aTriangles.size()), 0, 0, octant});
        std::vector<uint32_t> children[8];
        const float quarter = half * 0.5f;
        // A cell whose quarter no longer moves its centre is as small as the numbers allow.
        const bool split = indices.size() >= SplitCount && 2.0f * half >= m_fSplitLength &&
                           centre.x + quarter != centre.x && centre.y + quarter != centre.y &&
                           centre.z + quarter != centre.z;
        const float margin = MarginOf(centre, half);
        for (uint32_t index : indices)
        {
            const int child = split ? OctantOf(m_aBoxes[index], centre, margin) : -1;
            if (child < 0)
                m_aTriangles.push_back(m_aSource[index]);
            else
                children[child].push_back(index);
        }
        m_aNodes[self].m_uTriangleCount = uint32_t(m_aTriangles.size()) - m_aNodes[self].m_uFirstTriangle;
        for (uint32_t child = 0; child < 8; ++child)
        {
            if (children[child].empty())
                continue;
            const CVector3 offset = {child & 1 ? quarter : -quarter, child & 2 ? quarter : -quarter,
                                     child & 4 ? quarter : -quarter};
            Add(centre.Add(offset), quarter, child, children[child]);
        }
        m_aNodes[self].m_uSubtreeEnd = uint32_t(m_aNodes.size());
    }

private:
    std::vector<CCollisionMapNode>& m_aNodes;
    std::vector<CCollisionMapTriangle>& m_aTriangles;
    const std::vector<CCollisionMapTriangle>& m_aSource;
    const std::vector<SBox>& m_aBoxes;
    float m_fSplitLength;
};

}  // namespace

bool CCollisionMap::Build(std::span<const CCollisionMapTriangle> triangles)
{
    m_aNodes.clear();
    m_aTriangles.clear();
    std::vector<CCollisionMapTriangle> source;
    std::vector<SBox> boxes;
    source.reserve(triangles.size());
    boxes.reserve(triangles.size());
    double diagonals = 0.0;
    SBox all = {{0, 0, 0}, {0, 0, 0}};
    for (const CCollisionMapTriangle& tri : triangles)
    {
        const SBox box = BoxOf(tri);
        if (!IsFinite(box.m_vMin) || !IsFinite(box.m_vMax))
            continue;
        all = source.empty() ? box
                             : SBox {{std::min(all.m_vMin.x, box.m_vMin.x), std::min(all.m_vMin.y, box.m_vMin.y),
                                      std::min(all.m_vMin.z, box.m_vMin.z)},
                                     {std::max(all.m_vMax.x, box.m_vMax.x), std::max(all.m_vMax.y, box.m_vMax.y),
                                      std::max(all.m_vMax.z, box.m_vMax.z)}};
        diagonals += std::sqrt(double(box.m_vMax.Subtract(box.m_vMin).LengthSquared()));
        source.push_back(tri);
        boxes.push_back(box);
    }
    if (source.empty())
        return false;

    const CVector3 centre = all.m_vMin.Add(all.m_vMax).Scale(0.5f);
    const CVector3 extent = all.m_vMax.Subtract(all.m_vMin).Scale(0.5f);
    const float reach = std::max({extent.x, extent.y, extent.z});
    // The root holds every triangle with the margin its own box test needs.
    const float needed = reach + MarginOf(centre, reach) * 2.0f;
    float length = float(diagonals / double(source.size()) * 0.5);
    if (!(length * MaxRootMultiple >= needed))
        length = needed / MaxRootMultiple;
    if (!(length > 0.0f))
        length = 1.0f;  // every triangle a single point: one leaf
    float multiple = std::max(1.0f, std::ceil(needed / length));
    while (multiple * length < needed)  // rounding
        multiple += 1.0f;

    std::vector<uint32_t> indices(source.size());
    for (uint32_t i = 0; i < indices.size(); ++i)
        indices[i] = i;
    CBuilder(m_aNodes, m_aTriangles, source, boxes, length).Add(centre, multiple * length, 0, indices);
    return true;
}

bool CCollisionMap::Build(const CMeshFile& mesh)
{
    std::vector<CCollisionMapTriangle> triangles;
    for (int n = 0; n < mesh.GetNodeCount(); ++n)
    {
        const CMeshNode* node = mesh.FindNode(n);
        if (!node || IsHiddenNode(*node) || node->HasAnimatedTrack())
            continue;
        CMatrix4 matrix;
        mesh.NodeBindMatrix(n, matrix);
        for (uint32_t t = 0; t < node->GetTriangleCount(); ++t)
        {
            uint16_t corner[3];
            node->GetTriangle(t, corner);
            CVector3 at[3];
            for (int c = 0; c < 3; ++c)
            {
                const CVector3 local = node->GetPosition(corner[c]);
                CMathDispatch::TransformPoint(&at[c], &matrix, &local);
            }
            triangles.push_back(
                {at[1].Subtract(at[0]), at[2].Subtract(at[0]), at[0], int32_t(node->GetTriangleMaterial(t))});
        }
    }
    return Build(triangles);
}

std::vector<uint8_t> CCollisionMap::WriteImage() const
{
    // Each node's offset first: its children's offsets go into its record.
    std::vector<uint32_t> offsets(m_aNodes.size());
    uint64_t at = 0;
    for (size_t i = 0; i < m_aNodes.size(); ++i)
    {
        offsets[i] = uint32_t(at);
        at += NodeRecordSize + uint64_t(TriangleRecordSize) * m_aNodes[i].m_uTriangleCount;
        if (at > UINT32_MAX)
            return {};  // past what the file's 32-bit offsets reach
    }
    std::vector<uint8_t> image(size_t(at), 0);
    auto putVector = [](uint8_t* p, const CVector3& v) {
        WriteF32LE(p, v.x);
        WriteF32LE(p + 4, v.y);
        WriteF32LE(p + 8, v.z);
    };
    for (size_t i = 0; i < m_aNodes.size(); ++i)
    {
        const CCollisionMapNode& node = m_aNodes[i];
        uint8_t* p = image.data() + offsets[i];
        putVector(p, node.m_vCenter);
        putVector(p + 12, node.m_vHalf);
        WriteU32LE(p + 24, node.m_uTriangleCount ? offsets[i] + NodeRecordSize : 0);
        WriteU32LE(p + 28, node.m_uTriangleCount);
        for (size_t child = i + 1; child < node.m_uSubtreeEnd; child = m_aNodes[child].m_uSubtreeEnd)
            WriteU32LE(p + 32 + 4 * (m_aNodes[child].m_uOctant & 7), offsets[child]);
        for (uint32_t k = 0; k < node.m_uTriangleCount; ++k)
        {
            const CCollisionMapTriangle& tri = m_aTriangles[node.m_uFirstTriangle + k];
            uint8_t* t = p + NodeRecordSize + TriangleRecordSize * k;
            putVector(t, tri.m_vEdge1);
            putVector(t + 12, tri.m_vEdge2);
            putVector(t + 24, tri.m_vCorner);
            WriteU32LE(t + 36, uint32_t(tri.m_iMaterial));
        }
    }
    return image;
}

bool WriteMeshCollisionMap(std::string_view meshPath, std::string_view mapPath, std::string& error, int* pTriangles,
                           int* pNodes)
{
    std::vector<uint8_t> image;
    if (!CFileSystem::ReadWholeFile(meshPath, image))
    {
        error = "cannot read " + std::string(meshPath);
        return false;
    }
    CMeshFile mesh;
    if (!mesh.Load(std::move(image)))
    {
        error = std::string(meshPath) + " is not a mesh this engine reads: " + mesh.GetError();
        return false;
    }
    CCollisionMap map;
    if (!map.Build(mesh))
    {
        error = std::string(meshPath) + " has no static, visible triangle: no map was written";
        return false;
    }
    const std::vector<uint8_t> bytes = map.WriteImage();
    if (bytes.empty())
    {
        error = "the map of " + std::string(meshPath) + " is larger than a collision map file can hold";
        return false;
    }
    // A map that cannot be written whole leaves the one built before, never a cut file.
    std::string why;
    if (WriteFileAtomically(CFileSystem::ResolvePath(mapPath),
                            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                            CAtomicFile::KeepMode, &why) == EFileWrite::Failed)
    {
        error = "cannot write " + why;
        return false;
    }
    if (pTriangles)
        *pTriangles = int(map.GetTriangles().size());
    if (pNodes)
        *pNodes = int(map.GetNodes().size());
    return true;
}
