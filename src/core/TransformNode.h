#pragma once

#include "core/Matrix4.h"

#include <cstdint>

// A node of the transform hierarchy that every control object carries. The owner keeps the
// links and records its changes: after writing m_mLocal it sets m_iFlags to
// FlagWorldStale | FlagInverseStale and marks the children (MarkDirty on the first child) with
// the same; after writing m_mWorld it sets FlagLocalFromWorld | FlagInverseStale, marks the
// children likewise and calls UpdateLocalFromWorld.
//
// The world and inverse world matrices are caches refreshed by the reading calls themselves,
// only when read after a change; a parent is brought up to date only when a child needs it. So
// readers of one hierarchy must not run in parallel.
class CTransformNode
{
public:
    static constexpr int32_t FlagLocalFromWorld = 1;  // local must be derived from world
    static constexpr int32_t FlagWorldStale = 4;
    static constexpr int32_t FlagInverseStale = 8;

    // Links null, the three matrices identity, flags 0, kind 0.
    CTransformNode();

    // Writes flags (an assignment) into this node, every node below it and every following
    // sibling with its subtree: called on a first child it marks a whole child list.
    void MarkDirty(int32_t flags);

    // world = local · parent world (local applied first), or local at a root.
    const CMatrix4& GetWorldMatrix();
    const CMatrix4& GetInverseWorldMatrix();
    // When FlagLocalFromWorld is set: local = world · parent's inverse world (world at a root),
    // so that local · parent world = world again. The flag stays set.
    const CMatrix4& UpdateLocalFromWorld();

    // Copies the flags and the three matrices; the links stay.
    void CopyFrom(const CTransformNode& other);

    // Takes the node out of its parent's child list and clears its parent and sibling links;
    // its own children stay with it. A node without a parent is left alone.
    void Unlink();

    // What a frame reads of a node (whether its world matrix is current, that matrix and its
    // parent) comes first, together: thousands of objects drawn a frame then cost few cache
    // lines each.
    int32_t m_iFlags;
    // 0 for a plain node, 1 for a mesh element: walks that carry animation state stop at
    // nodes of another kind.
    int32_t m_iKind;
    CMatrix4 m_mWorld;
    CTransformNode* m_pParent;
    CTransformNode* m_pFirstChild;
    CTransformNode* m_pPrevSibling;
    CTransformNode* m_pNextSibling;
    CMatrix4 m_mLocal;
    CMatrix4 m_mInverseWorld;
};
