#pragma once

#include "core/Vector3.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

class CMeshFile;
// A mesh's ".colmap" collision map: its static triangles in an octree, in the mesh's own
// space, for exact segment queries. The file (no header) holds the root node at offset 0 and,
// depth first, each node (64 bytes: box centre and half extents, the offset and count of its
// 40-byte triangle records, eight child offsets, 0 = none) with its triangles (first edge,
// second edge, first corner, material number).
//
// Loading checks every offset and walks the tree without recursion, each node at most once,
// into side arrays with the nodes in depth-first order; a query then runs down that array.

// A node of the tree; its subtree is the nodes from its own index up to m_uSubtreeEnd.
struct CCollisionMapNode
{
    CVector3 m_vCenter;
    CVector3 m_vHalf;
    uint32_t m_uFirstTriangle;
    uint32_t m_uTriangleCount;
    uint32_t m_uSubtreeEnd;
    uint32_t m_uOctant;  // the child slot of its parent that holds it (0 for the root)
};

struct CCollisionMapTriangle
{
    CVector3 m_vEdge1;  // second corner - first
    CVector3 m_vEdge2;  // third corner - first
    CVector3 m_vCorner;
    int32_t m_iMaterial;  // the mesh triangle's material number, as stored (unchecked)
};

class CCollisionMap
{
public:
    // Takes a file image; false, and an empty map, for an image shorter than a node, an
    // offset outside it, a node reached twice (a cycle) or nodes whose triangles together are
    // more than the image holds.
    bool LoadImage(std::span<const uint8_t> image);

    // The first front-facing triangle the segment from start to end crosses: end moves to the
    // hit point and the triangle's unit normal and material number are written when asked
    // for. Without a hit nothing is written.
    bool Trace(const CVector3& start, CVector3& end, CVector3* pNormal, int* pMaterial) const;

    // Every triangle as GL triangles, node by node; the caller sets the state.
    void Draw() const;

    // Builds the map of these triangles (in the mesh's own space). A node is split into its
    // eight octants while it holds at least 16 triangles and each side of its box is at least
    // half the triangles' average bounding-box diagonal; the root is a cube around them whose
    // half side is a whole multiple of that length. A triangle goes down into the octant that
    // holds it whole, with a margin, and one that reaches across an octant's boundary stays in
    // the node, so that a node's box holds every triangle of its subtree and a trace answers as
    // the triangles themselves would. Triangles with a corner that is not a finite number are
    // left out (no segment can hit them). False, and an empty map, when none is left.
    bool Build(std::span<const CCollisionMapTriangle> triangles);
    // The same over the static, visible nodes of a mesh file (types and names IsHiddenNode
    // keeps, every track with fewer than two keys), each through its NodeBindMatrix.
    bool Build(const CMeshFile& mesh);
    // The ".colmap" image of the map, as LoadImage reads it: the root at offset 0, then depth
    // first each node followed by its triangles and then by its children's subtrees.
    std::vector<uint8_t> WriteImage() const;

    const std::vector<CCollisionMapNode>& GetNodes() const { return m_aNodes; }
    const std::vector<CCollisionMapTriangle>& GetTriangles() const { return m_aTriangles; }

private:
    std::vector<CCollisionMapNode> m_aNodes;
    std::vector<CCollisionMapTriangle> m_aTriangles;
};

// Reads a ".colmap" file; null, silently, when it cannot be read, and null with a warning
// when it is damaged.
std::unique_ptr<CCollisionMap> LoadCollisionMap(std::string_view path);
