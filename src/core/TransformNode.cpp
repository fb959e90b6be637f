/*
 * Derives a node's matrices from its parent's on demand. Reading a stale world matrix climbs the
 * parents until it meets a current one or the root, then multiplies back down, clearing the stale
 * bits on the way. A node whose world is current does not look at its parent, so a change must be
 * marked through the whole subtree before anything below it is read.
 */
#include "core/TransformNode.h"

#include "core/MathDispatch.h"

CTransformNode::CTransformNode()
    : m_iFlags(0), m_iKind(0), m_mWorld(IdentityMatrix), m_pParent(nullptr), m_pFirstChild(nullptr),
      m_pPrevSibling(nullptr), m_pNextSibling(nullptr), m_mLocal(IdentityMatrix), m_mInverseWorld(IdentityMatrix)
{
}

void CTransformNode::MarkDirty(int32_t flags)
{
    // Siblings in a loop, children by recursion: the depth is the tree's, not the list's.
    for (CTransformNode* pNode = this; pNode; pNode = pNode->m_pNextSibling)
    {
        // Assignment drops older bits: a node at 9 (local from world, inverse stale) marked with
        // 12 now takes its world from its local, so that local must have been derived already.
        pNode->m_iFlags = flags;
        if (pNode->m_pFirstChild)
            pNode->m_pFirstChild->MarkDirty(flags);
    }
}

const CMatrix4& CTransformNode::GetWorldMatrix()
{
    if (m_iFlags & FlagWorldStale)
    {
        if (m_pParent)
            CMathDispatch::Multiply(&m_mWorld, &m_pParent->GetWorldMatrix(), &m_mLocal);
        else
            CMathDispatch::Copy(&m_mWorld, &m_mLocal);
        m_iFlags &= ~FlagWorldStale;
    }
    return m_mWorld;
}

const CMatrix4& CTransformNode::GetInverseWorldMatrix()
{
    if (m_iFlags & FlagInverseStale)
    {
        // Going through GetWorldMatrix rebuilds a stale world first; m_mWorld read directly could
        // hold old values.
        m_mInverseWorld.InvertAffineFrom(GetWorldMatrix());
        m_iFlags &= ~FlagInverseStale;
    }
    return m_mInverseWorld;
}

const CMatrix4& CTransformNode::UpdateLocalFromWorld()
{
    if (m_iFlags & FlagLocalFromWorld)
    {
        if (m_pParent)
            CMathDispatch::Multiply(&m_mLocal, &m_pParent->GetInverseWorldMatrix(), &m_mWorld);
        else
            CMathDispatch::Copy(&m_mLocal, &m_mWorld);
    }
    return m_mLocal;
}

void CTransformNode::CopyFrom(const CTransformNode& other)
{
    m_iFlags = other.m_iFlags;
    CMathDispatch::Copy(&m_mLocal, &other.m_mLocal);
    CMathDispatch::Copy(&m_mWorld, &other.m_mWorld);
    CMathDispatch::Copy(&m_mInverseWorld, &other.m_mInverseWorld);
}

void CTransformNode::Unlink()
{
    if (!m_pParent)
        return;
    if (m_pPrevSibling)
    {
        m_pPrevSibling->m_pNextSibling = m_pNextSibling;
        if (m_pNextSibling)
            m_pNextSibling->m_pPrevSibling = m_pPrevSibling;
    }
    else
    {
        // Without a previous sibling this node heads the list, so the parent's link moves on to
        // the next one.
        m_pParent->m_pFirstChild = m_pNextSibling;
        if (m_pNextSibling)
            m_pNextSibling->m_pPrevSibling = nullptr;
    }
    m_pParent = nullptr;
    m_pPrevSibling = nullptr;
    m_pNextSibling = nullptr;
}
