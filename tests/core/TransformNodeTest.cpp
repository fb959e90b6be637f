/*
 * Checks how transform nodes, linked in a tree through parent, first-child and sibling pointers,
 * keep local, world and inverse matrices in step by flags. The nodes do not notice writes to their
 * matrices, so the two helpers play the owner: one links a child, the other sets the flags after a
 * local matrix was written. The tests then follow the matrices both ways, local to world and back,
 * and check what marking, unlinking and copying do to flags and links.
 */
#include "MathTestSupport.h"

namespace
{

// Links child as the first child of parent, as the owners do.
void Link(CTransformNode& parent, CTransformNode& child)
{
    // The child's old links are overwritten, so it must not be in another list. Each call puts its
    // child in front: linking third, second, first gives the order first, second, third.
    child.m_pParent = &parent;
    child.m_pPrevSibling = nullptr;
    child.m_pNextSibling = parent.m_pFirstChild;
    if (parent.m_pFirstChild)
        parent.m_pFirstChild->m_pPrevSibling = &child;
    parent.m_pFirstChild = &child;
}

// What an owner does after writing a node's local matrix.
void LocalChanged(CTransformNode& node)
{
    // Assigned, not or-ed: this also drops FlagLocalFromWorld, since the local matrix is now the
    // one that was written.
    node.m_iFlags = CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale;
    // Marking starts at the first child because MarkDirty goes on to the following siblings, so
    // one call reaches all children. Called on the node itself it would also mark that node's own
    // later siblings.
    if (node.m_pFirstChild)
        node.m_pFirstChild->MarkDirty(CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale);
}

TEST(TransformNodeTest, ChildWorldIsItsLocalThenTheParentsWorld)
{
    CTransformNode parent, child;
    Link(parent, child);
    parent.m_mLocal = RotationMatrix(90.0, 0.0, 1.0, 0.0);
    parent.m_mLocal[13] = 5.0f;
    LocalChanged(parent);
    CMathDispatch::Translation(&child.m_mLocal, 1.0, 0.0, 0.0);
    LocalChanged(child);

    // (1, 0, 0) turned by the parent (to (0, 0, -1)), then lifted by 5.
    EXPECT_TRUE(VectorsNear(child.GetWorldMatrix().GetPosition(), {0.0f, 5.0f, -1.0f}, 1e-6f));
    EXPECT_EQ(child.m_iFlags & CTransformNode::FlagWorldStale, 0);
    EXPECT_TRUE(MatricesNear(Product(child.GetWorldMatrix(), child.GetInverseWorldMatrix()), IdentityMatrix, 1e-6f));

    // A cached world stays until the owner marks a change; then the new parent is used.
    parent.m_mLocal[13] = 8.0f;
    // Only the parent's matrix was written and no flag set, so the child still answers with the
    // cached height 5.
    EXPECT_NEAR(child.GetWorldMatrix()[13], 5.0f, 1e-6f);
    LocalChanged(parent);
    EXPECT_NEAR(child.GetWorldMatrix()[13], 8.0f, 1e-6f);
}

TEST(TransformNodeTest, LocalIsDerivedBackFromAWrittenWorld)
{
    CTransformNode parent, child;
    Link(parent, child);
    parent.m_mLocal = RotationMatrix(30.0, 1.0, 2.0, 3.0);
    parent.m_mLocal[12] = -2.0f;
    parent.m_mLocal[14] = 6.0f;
    LocalChanged(parent);

    CMatrix4 world = RotationMatrix(-70.0, 0.0, 1.0, 1.0);
    world[12] = 1.0f;
    world[13] = 2.0f;
    world[14] = 3.0f;
    child.m_mWorld = world;
    // FlagWorldStale is left out, so the world just written counts as current and is not rebuilt
    // from the local matrix.
    child.m_iFlags = CTransformNode::FlagLocalFromWorld | CTransformNode::FlagInverseStale;
    const CMatrix4& local = child.UpdateLocalFromWorld();
    EXPECT_TRUE(MatricesNear(Product(parent.GetWorldMatrix(), local), world, 1e-5f));
    EXPECT_TRUE(child.m_iFlags & CTransformNode::FlagLocalFromWorld);  // stays set

    // At a root the local matrix is the world matrix.
    CTransformNode root;
    root.m_mWorld = world;
    root.m_iFlags = CTransformNode::FlagLocalFromWorld | CTransformNode::FlagInverseStale;
    // The tolerance of zero asks for the very same values, with no rounding from a parent's
    // inverse.
    EXPECT_TRUE(MatricesNear(root.UpdateLocalFromWorld(), world, 0.0f));
}

TEST(TransformNodeTest, MarkDirtyAssignsToTheSubtreeAndTheFollowingSiblings)
{
    CTransformNode parent, first, second, third, grandchild, outsider;
    Link(parent, third);
    Link(parent, second);
    Link(parent, first);  // parent: first, second, third
    Link(second, grandchild);
    for (CTransformNode* pNode : {&parent, &first, &second, &third, &grandchild, &outsider})
        pNode->m_iFlags = 1;

    // The flags are replaced, not combined: nodes holding 1 end with 4, where or-ing would give 5.
    second.MarkDirty(4);
    EXPECT_EQ(first.m_iFlags, 1);
    EXPECT_EQ(second.m_iFlags, 4);
    EXPECT_EQ(grandchild.m_iFlags, 4);
    EXPECT_EQ(third.m_iFlags, 4);  // a following sibling
    EXPECT_EQ(parent.m_iFlags, 1);
    EXPECT_EQ(outsider.m_iFlags, 1);
}

TEST(TransformNodeTest, UnlinkTakesANodeOutOfItsParentsList)
{
    CTransformNode parent, first, middle, last, grandchild;
    Link(parent, last);
    Link(parent, middle);
    Link(parent, first);
    Link(middle, grandchild);

    middle.Unlink();
    EXPECT_EQ(first.m_pNextSibling, &last);
    EXPECT_EQ(last.m_pPrevSibling, &first);
    EXPECT_EQ(middle.m_pParent, nullptr);
    EXPECT_EQ(middle.m_pNextSibling, nullptr);
    EXPECT_EQ(middle.m_pPrevSibling, nullptr);
    EXPECT_EQ(middle.m_pFirstChild, &grandchild);

    // The head of the list has no previous sibling, so here the parent's first-child pointer has
    // to move on.
    first.Unlink();
    EXPECT_EQ(parent.m_pFirstChild, &last);
    EXPECT_EQ(last.m_pPrevSibling, nullptr);
    last.Unlink();
    EXPECT_EQ(parent.m_pFirstChild, nullptr);
    last.Unlink();  // no parent: nothing happens
    EXPECT_EQ(last.m_pParent, nullptr);
}

TEST(TransformNodeTest, CopyFromTakesMatricesAndFlagsButNotLinks)
{
    CTransformNode parent, source, copy;
    Link(parent, source);
    CMathDispatch::Translation(&source.m_mLocal, 1.0, 2.0, 3.0);
    source.m_iFlags = 12;
    copy.CopyFrom(source);
    EXPECT_EQ(copy.m_iFlags, 12);
    EXPECT_TRUE(MatricesNear(copy.m_mLocal, source.m_mLocal, 0.0f));
    EXPECT_EQ(copy.m_pParent, nullptr);
    EXPECT_EQ(copy.m_iKind, 0);
}

} // namespace
