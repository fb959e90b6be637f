/*
 * Loads a tree of boxes with collision triangles from a file image, and finds the nearest
 * front-facing triangle that a segment hits. LoadImage checks offsets and counts as it goes and
 * flattens the tree into an array in depth-first order, each node noting where its subtree ends.
 * Trace walks that array from front to back without a stack, jumping over the subtree of a box the
 * segment misses. A map that is not loaded, or was refused, has no nodes, so Trace finds nothing
 * and Draw draws nothing.
 */
#include "render/CollisionMap.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "render/GLCalls.h"
#include "render/MeshImage.h"

#include <cmath>
#include <string>
#include <unordered_set>

namespace
{

// A node is two vectors (24 bytes), the triangles' offset and count (8) and eight child offsets
// (32). A triangle is three vectors (36 bytes) and a material number (4).
constexpr uint32_t NodeSize = 64;
constexpr uint32_t TriangleSize = 40;

CVector3 ReadVector(const uint8_t* p) { return {ReadF32LE(p), ReadF32LE(p + 4), ReadF32LE(p + 8)}; }

// The separating-axis test of a segment (midpoint m relative to the box, half vector h)
// against a box of half extents e.
bool SegmentMayTouchBox(const CVector3& m, const CVector3& h, const CVector3& e)
{
    const float ax = std::fabs(h.x), ay = std::fabs(h.y), az = std::fabs(h.z);
    // The first three tests use the box's axes, the others their cross products with the segment.
    // With e = (1,1,1), h = (2,2,0) and m = (2,-2,0) the axes pass (2 <= 3), but the last test
    // compares 8 with 4 and rejects a diagonal that passes the corner. Touching counts as a hit.
    return std::fabs(m.x) <= ax + e.x && std::fabs(m.y) <= ay + e.y && std::fabs(m.z) <= az + e.z &&
           std::fabs(h.y * m.z - h.z * m.y) <= e.y * az + ay * e.z &&
           std::fabs(m.x * h.z - h.x * m.z) <= ax * e.z + e.x * az &&
           std::fabs(h.x * m.y - m.x * h.y) <= ax * e.y + e.x * ay;
}

}  // namespace

bool CCollisionMap::LoadImage(std::span<const uint8_t> image)
{
    m_aNodes.clear();
    m_aTriangles.clear();
    auto refuse = [this] {
        m_aNodes.clear();
        m_aTriangles.clear();
        return false;
    };
    if (image.size() < NodeSize)
        return refuse();

    // Depth first with an explicit stack: a frame is a node and the next child slot to look at.
    struct CFrame
    {
        uint32_t m_uNode;
        uint32_t m_uOffset;
        int m_iNextChild;
    };
    std::vector<CFrame> stack;
    std::unordered_set<uint32_t> visited;
    auto enter = [&](uint32_t uOffset) {
        // The range is checked before anything is read. An offset met twice refuses the image, so
        // a cycle cannot keep the loop running and each node has one parent.
        if (!FitsImage(image.size(), uOffset, NodeSize) || !visited.insert(uOffset).second)
            return false;
        const uint8_t* p = image.data() + uOffset;
        CCollisionMapNode node;
        node.m_vCenter = ReadVector(p);
        node.m_vHalf = ReadVector(p + 12);
        const uint32_t uTriangles = ReadU32LE(p + 24);
        node.m_uTriangleCount = ReadU32LE(p + 28);
        node.m_uFirstTriangle = uint32_t(m_aTriangles.size());
        node.m_uSubtreeEnd = 0;
        // The parent is still on top of the stack, and its m_iNextChild has already moved past
        // this child: a child found in slot 3 sees 4 and gets octant 3.
        node.m_uOctant = stack.empty() ? 0u : uint32_t(stack.back().m_iNextChild - 1);
        // The size is worked out in 64 bits: 0x20000000 triangles of 40 bytes would wrap to 0 in
        // 32 bits and pass the check.
        if (node.m_uTriangleCount)
        {
            // Nodes may name the same triangles, but the copies together may not pass what the
            // file holds: a few hundred kilobytes would otherwise give millions of triangles.
            if (!FitsImage(image.size(), uTriangles, uint64_t(node.m_uTriangleCount) * TriangleSize) ||
                uint64_t(m_aTriangles.size()) + node.m_uTriangleCount > image.size() / TriangleSize)
                return false;
            for (uint32_t i = 0; i < node.m_uTriangleCount; ++i)
            {
                const uint8_t* t = image.data() + uTriangles + TriangleSize * i;
                m_aTriangles.push_back({ReadVector(t), ReadVector(t + 12), ReadVector(t + 24), ReadS32LE(t + 36)});
            }
        }
        stack.push_back({uint32_t(m_aNodes.size()), uOffset, 0});
        m_aNodes.push_back(node);
        return true;
    };

    if (!enter(0))
        return refuse();
    while (!stack.empty())
    {
        CFrame& frame = stack.back();
        uint32_t uChild = 0;
        // Offset 0 means an empty slot, since the root lies there and cannot be a child.
        while (frame.m_iNextChild < 8 && uChild == 0)
            uChild = ReadU32LE(image.data() + frame.m_uOffset + 32 + 4 * frame.m_iNextChild++);
        if (uChild != 0)
        {
            if (!enter(uChild))
                return refuse();
            // The push in enter may have moved the stack's storage, so frame must not be used
            // after it.
            continue;
        }
        // All descendants have been appended by now. A root with two leaves gets end 3, and the
        // leaves get 2 and 3.
        m_aNodes[frame.m_uNode].m_uSubtreeEnd = uint32_t(m_aNodes.size());
        stack.pop_back();
    }
    return true;
}

// On a miss end, pNormal and pMaterial are left untouched.
bool CCollisionMap::Trace(const CVector3& start, CVector3& end, CVector3* pNormal, int* pMaterial) const
{
    CVector3 d = end.Subtract(start);  // shrinks to end at each hit
    const CCollisionMapTriangle* hit = nullptr;
    const uint32_t uCount = uint32_t(m_aNodes.size());
    for (uint32_t i = 0; i < uCount;)
    {
        const CCollisionMapNode& node = m_aNodes[i];
        const CVector3 h = d.Scale(0.5f);
        if (!SegmentMayTouchBox(start.Add(h).Subtract(node.m_vCenter), h, node.m_vHalf))
        {
            // Relies on each node's box enclosing its whole subtree, as the boxes and triangles
            // below are not looked at. The subtree end is past i, so the walk moves on.
            i = node.m_uSubtreeEnd;
            continue;
        }
        for (uint32_t k = 0; k < node.m_uTriangleCount; ++k)
        {
            const CCollisionMapTriangle& tri = m_aTriangles[node.m_uFirstTriangle + k];
            CVector3 p, q;
            d.Cross(p, tri.m_vEdge2);
            // u and v below are barycentric coordinates still multiplied by det, which puts off
            // the division until a triangle is really crossed. det grows with the segment's length
            // and the triangle's size, so 0.01 is no fixed angle.
            const float det = p.Dot(tri.m_vEdge1);
            if (det < 0.01f)
                continue;  // seen from behind, or parallel
            const CVector3 t0 = start.Subtract(tri.m_vCorner);
            const float u = t0.Dot(p);
            if (u < 0.0f || u > det)
                continue;
            t0.Cross(q, tri.m_vEdge1);
            const float v = d.Dot(q);
            if (v < 0.0f || u + v > det)
                continue;
            const float t = tri.m_vEdge2.Dot(q) / det;
            if (t >= 0.0f && t <= 1.0f)
            {
                // Later tests see only the part before this hit, so the last hit recorded is the
                // nearest. On a segment of 100, t = 0.5 leaves 50, and a later t = 0.8 then means
                // 40 from the start.
                d = d.Scale(t);
                hit = &tri;
            }
        }
        ++i;
    }
    if (!hit)
        return false;
    if (pNormal)
    {
        // Triangles with a det below 0.01 were passed over, so this normal points back against the
        // segment.
        CVector3 n;
        hit->m_vEdge1.Cross(n, hit->m_vEdge2);
        if (n.LengthSquared() > 0.0f)
            CMathDispatch::Normalize(&n, &n);
        *pNormal = n;
    }
    if (pMaterial)
        *pMaterial = hit->m_iMaterial;
    end = start.Add(d);
    return true;
}

// Sets no colour, texture or other state; the caller chooses how the triangles look.
void CCollisionMap::Draw() const
{
    for (const CCollisionMapNode& node : m_aNodes)
    {
        if (node.m_uTriangleCount == 0)
            continue;
        glBegin(GL_TRIANGLES);
        for (uint32_t k = 0; k < node.m_uTriangleCount; ++k)
        {
            const CCollisionMapTriangle& tri = m_aTriangles[node.m_uFirstTriangle + k];
            const CVector3 b = tri.m_vCorner.Add(tri.m_vEdge1);
            const CVector3 c = tri.m_vCorner.Add(tri.m_vEdge2);
            glVertex3fv(&tri.m_vCorner.x);
            glVertex3fv(&b.x);
            glVertex3fv(&c.x);
        }
        glEnd();
    }
}

std::unique_ptr<CCollisionMap> LoadCollisionMap(std::string_view path)
{
    std::vector<uint8_t> image;
    if (!CFileSystem::ReadWholeFile(path, image))
        return nullptr;
    auto map = std::make_unique<CCollisionMap>();
    if (!map->LoadImage(image))
    {
        // A string_view need not end in a null character, so it is copied into a string for %s. A
        // file that cannot be read returns null above without this message.
        CrashLogPrintf("WARNING: collision map %s is damaged and not used\n", std::string(path).c_str());
        return nullptr;
    }
    return map;
}
