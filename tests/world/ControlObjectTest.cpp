#include "TestSupport.h"
#include "WorldTestSupport.h"

#include "core/Console.h"
#include "core/MathDispatch.h"
#include "physics/Physics.h"
#include "platform/ByteOrder.h"
#include "platform/HandleTable.h"
#include "script/ChunkStream.h"
#include "sound/Sound.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

// Control objects without the Java VM: hierarchy and transforms, re-gridding, walks, chunks,
// movement models and attached sounds.
namespace
{
// Compares each component with an absolute tolerance of 0.001, since positions that went through a
// rotation matrix are not exact. The text tells in a failure message which of a test's several
// checks it was.
void ExpectNear(const CVector3& actual, const CVector3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-3f) << what;
}

// Records its virtual calls.
class CRecordingObject : public CBoxObject
{
public:
    // The log belongs to the caller and must outlive the object; several objects can share one,
    // which is how a test sees the order of calls between them.
    explicit CRecordingObject(std::string name, std::string* log) : m_sLabel(std::move(name)), m_pLog(log) {}
    void Render() override { *m_pLog += "R" + m_sLabel + " "; }
    void Update(float dt) override
    {
        *m_pLog += "U" + m_sLabel + " ";
        // The hook runs after the log entry but before the base update, so whatever it changes in
        // other objects is in place before this object's own update and before the walk goes on.
        if (m_Before)
            m_Before();
        CBoxObject::Update(dt);
    }
    void SetCollType(int type) override
    {
        *m_pLog += "C" + std::to_string(type) + " ";
        // Logged and then forwarded, so the object still takes the type as a plain one would.
        CBoxObject::SetCollType(type);
    }

    std::string m_sLabel;
    std::string* m_pLog;
    std::function<void()> m_Before;  // what it does first in its update
};

class CControlObjectTest : public testing::Test
{
protected:
    // The grid is built on the pool, so the pool must be declared before it and is destroyed after
    // it. Objects local to a test body are gone before either, which lets them leave a grid that
    // still exists.
    CTestFolder m_Folder;
    CNodePool m_Pool;
    CObjectGrid m_Grid {m_Pool};
};

TEST_F(CControlObjectTest, ANewObjectHasTheDefaults)
{
    // The typed null picks the constructor that takes a script class; a bare nullptr would not say
    // which pointer type is meant.
    CControlObject object(static_cast<CScriptClass*>(nullptr));
    EXPECT_EQ(object.GetFlags(), 0x3029u);
    EXPECT_EQ(object.GetCollisionWord(), 0x10u);
    // Kinds are not a bit mask: 0x4000 and 1 are each accepted, yet their combination 0x4001 is
    // refused, which a test of single bits would let through.
    EXPECT_TRUE(object.IsKindOf(0x4000));
    EXPECT_TRUE(object.IsKindOf(1));
    EXPECT_FALSE(object.IsKindOf(0x4001));
    EXPECT_FLOAT_EQ(object.GetMass(), 100.0f);
    EXPECT_EQ(object.GetPhysicsType(), 0);
    EXPECT_FLOAT_EQ(object.Movement().m_fDestRadius, 100.0f);
    EXPECT_FLOAT_EQ(object.GetBlobSize(), 100.0f);
    object.SetWorldPosition({7, 8, 9});
    const CBox& box = object.GetWorldBox();
    ExpectNear(box.m_vMin, {7, 8, 9}, "box minimum");
    // Accepts an extent from 0 to 0.000002. Floats near 7 lie about 0.0000005 apart, so a tiny box
    // there can't keep its exact size once the position is added.
    EXPECT_NEAR(box.m_vMax.x - box.m_vMin.x, 1e-6f, 1e-6f);
}

TEST_F(CControlObjectTest, AttachAndDetachKeepTheWorldOrTheLocalTransform)
{
    // One row for each combination of the two keep arguments, with the positions expected after
    // the attach and after the detach.
    struct SCase
    {
        // True keeps the world position and works out a new local one; false keeps the local
        // numbers, so the child jumps to where they put it under the parent.
        bool m_bKeepOnAttach;
        // True leaves the child where it is seen; false makes its last local position the world
        // position, as in the second row, where it ends at (0, 5, -90).
        bool m_bKeepOnDetach;
        CVector3 m_vWorldAttached;
        CVector3 m_vLocalAttached;
        CVector3 m_vWorldDetached;
    } cases[] = {
        // The parent stands at (100, 0, 0), turned a quarter about y; the child at (10, 5, 0).
        {true, true, {10, 5, 0}, {0, 5, -90}, {10, 5, 0}},
        {true, false, {10, 5, 0}, {0, 5, -90}, {0, 5, -90}},
        {false, true, {100, 5, -10}, {10, 5, 0}, {100, 5, -10}},
        {false, false, {100, 5, -10}, {10, 5, 0}, {10, 5, 0}},
    };
    for (const SCase& c : cases)
    {
        CControlObject parent(static_cast<CScriptClass*>(nullptr));
        // The quarter turn takes local x to world -z and local z to world x. Local (10, 5, 0) is
        // thus seen at (100, 5, 0 - 10), and to stay at world (10, 5, 0), which is 90 short of the
        // parent in x, the child needs local (0, 5, -90).
        CMatrix4 turn;
        CMathDispatch::Rotation(&turn, 90.0, 0.0, 1.0, 0.0);
        turn.SetRow(3, {100, 0, 0});
        parent.SetWorldMatrix(turn);
        CControlObject child(static_cast<CScriptClass*>(nullptr));
        // Set while the child has no parent, so its local and world positions are both (10, 5, 0)
        // when it is attached.
        child.SetWorldPosition({10, 5, 0});

        ASSERT_TRUE(parent.AttachChild(&child, c.m_bKeepOnAttach));
        ExpectNear(child.GetWorldPosition(), c.m_vWorldAttached, "world after attach");
        ExpectNear(child.GetLocalMatrix().GetPosition(), c.m_vLocalAttached, "local after attach");
        EXPECT_EQ(child.GetParent(), &parent);
        EXPECT_EQ(parent.GetFirstChild(), &child);

        child.DetachFromParent(c.m_bKeepOnDetach);
        ExpectNear(child.GetWorldPosition(), c.m_vWorldDetached, "world after detach");
        EXPECT_EQ(child.GetParent(), nullptr);
        EXPECT_EQ(parent.GetFirstChild(), nullptr);
    }
}

TEST_F(CControlObjectTest, AChildMovesWithItsParentAndChangesParentsAtTheHeadOfTheList)
{
    CControlObject a(static_cast<CScriptClass*>(nullptr));
    CControlObject b(static_cast<CScriptClass*>(nullptr));
    CControlObject c1(static_cast<CScriptClass*>(nullptr));
    CControlObject c2(static_cast<CScriptClass*>(nullptr));
    // A new child goes in at the head, so the list runs c2, c1, the reverse of the order of
    // attaching. The walks and the saved child ids below show the same order.
    a.AttachChild(&c1, false);
    a.AttachChild(&c2, false);
    EXPECT_EQ(a.GetFirstChild(), &c2);
    EXPECT_EQ(c2.GetNextSibling(), &c1);
    EXPECT_EQ(c1.GetPrevSibling(), &c2);

    c1.SetLocalPosition({1, 0, 0});
    a.SetWorldPosition({0, 0, 50});
    ExpectNear(c1.GetWorldPosition(), {1, 0, 50}, "child follows");

    // No detach comes first: attaching to b must itself take c2 out of a's list. As c2 was the
    // head there, a's first child becomes c1, and c1 must lose its link back to c2.
    b.AttachChild(&c2, false);
    EXPECT_EQ(a.GetFirstChild(), &c1);
    EXPECT_EQ(c1.GetPrevSibling(), nullptr);
    EXPECT_EQ(b.GetFirstChild(), &c2);
    EXPECT_EQ(c2.GetParent(), &b);
}

// A parent chain that led back to itself would have no root to compute world positions from. The
// refusal covers the object itself, its parent and its grandparent, through either attach call,
// and must leave the existing links as they were.
TEST_F(CControlObjectTest, AttachRefusesTheObjectItselfAndItsAncestors)
{
    CControlObject a(static_cast<CScriptClass*>(nullptr));
    CControlObject b(static_cast<CScriptClass*>(nullptr));
    CControlObject c(static_cast<CScriptClass*>(nullptr));
    ASSERT_TRUE(a.AttachChild(&b, false));
    ASSERT_TRUE(b.AttachChild(&c, false));
    EXPECT_FALSE(a.AttachChild(&a, false));
    EXPECT_FALSE(c.AttachChild(&a, false));
    EXPECT_FALSE(c.AttachChild(&b, true));
    EXPECT_FALSE(a.AttachAsChildTo(&c, false));
    EXPECT_FALSE(a.AttachChild(nullptr, false));
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(b.GetParent(), &a);
    EXPECT_EQ(c.GetParent(), &b);
    EXPECT_EQ(c.GetFirstChild(), nullptr);
    // The hierarchy still computes.
    a.SetWorldPosition({1, 2, 3});
    // b and c have no offset of their own, so the root's position comes through two levels
    // unchanged.
    ExpectNear(c.GetWorldPosition(), {1, 2, 3}, "grandchild");
}

TEST_F(CControlObjectTest, MovingAParentRegridsEveryDescendant)
{
    // Cells are 1000 units wide, so a coordinate of 8500 falls in cell 8500 / 1000 = 8.
    ASSERT_TRUE(m_Grid.Build(1000, 1000, MakeBox(0, 0, 0, 10000, 0, 10000)));
    CBoxObject parent, child, grandchild;
    parent.SetWorldPosition({500, 0, 500});
    parent.AttachChild(&child, false);
    child.AttachChild(&grandchild, false);
    grandchild.SetLocalPosition({100, 0, 0});
    // Attaching does not put an object in the grid; each one is inserted by itself.
    m_Grid.Insert(&parent);
    m_Grid.Insert(&child);
    m_Grid.Insert(&grandchild);

    // Only the parent is moved by hand. The others have to change cells because their world
    // positions follow: the parent and the child come to x 8500, the grandchild to 8600.
    parent.SetWorldPosition({8500, 0, 8500});
    CPooledList<CControlObject> found(m_Pool);
    m_Grid.QueryBox(found, MakeBox(8000, -10, 8000, 9000, 10, 9000), false);
    EXPECT_EQ(found.Count(), 3);
    CPooledList<CControlObject> old(m_Pool);
    m_Grid.QueryBox(old, MakeBox(0, -10, 0, 1000, 10, 1000), false);
    EXPECT_EQ(old.Count(), 0);
    // Counts the cell's own entries as well, since a query alone would not show in which cell the
    // objects are filed.
    EXPECT_EQ(m_Grid.GetCell(8, 8).m_iCount, 3);
}

TEST_F(CControlObjectTest, ADestroyedObjectLeavesItsParentItsChildrenAndItsGrid)
{
    ASSERT_TRUE(m_Grid.Build(1000, 1000, MakeBox(0, 0, 0, 10000, 0, 10000)));
    CBoxObject root, c1, c2;
    // On the heap, so that the test can destroy it while its parent, its children and the grid are
    // still there.
    auto* middle = new CBoxObject();
    root.SetWorldPosition({100, 0, 100});
    root.AttachChild(middle, false);
    middle->SetLocalPosition({0, 0, 10});
    middle->AttachChild(&c1, false);
    middle->AttachChild(&c2, false);
    c1.SetLocalPosition({1, 0, 0});
    // c2 is left out on purpose of the grid, so after the delete the grid's count must fall from
    // two to one, and that one is c1.
    m_Grid.Insert(middle);
    m_Grid.Insert(&c1);

    delete middle;
    EXPECT_EQ(root.GetFirstChild(), nullptr);
    EXPECT_EQ(c1.GetParent(), nullptr);
    EXPECT_EQ(c2.GetParent(), nullptr);
    EXPECT_EQ(c1.GetNextSibling(), nullptr);
    // Children stay where they were seen, and in their grid.
    ExpectNear(c1.GetWorldPosition(), {101, 0, 110}, "orphan");
    EXPECT_EQ(m_Grid.GetObjectCount(), 1);
    CPooledList<CControlObject> found(m_Pool);
    // A box one unit around (101, 0, 110), which is the root's (100, 0, 100) plus the local
    // offsets (0, 0, 10) and (1, 0, 0). Finding c1 there shows that its grid entry agrees with its
    // kept world position.
    m_Grid.QueryBox(found, MakeBox(100, -1, 109, 102, 1, 111), false);
    EXPECT_EQ(ToVector(found), std::vector<CControlObject*> {&c1});
}

TEST_F(CControlObjectTest, WalksVisitGridObjectsOnlyFirstAndStopAtClosedPortals)
{
    ASSERT_TRUE(m_Grid.Build(1000, 1000, MakeBox(0, 0, 0, 10000, 0, 10000)));
    std::string log;
    // The objects share one log. With children added at the head, the root's list becomes g, b, a,
    // and x hangs below a.
    CRecordingObject root("root", &log), a("a", &log), b("b", &log), inGrid("g", &log), below("x", &log);
    root.AttachChild(&a, false);
    root.AttachChild(&b, false);
    root.AttachChild(&inGrid, false);
    a.AttachChild(&below, false);
    m_Grid.Insert(&inGrid);

    // With true as the last argument the walk passes over g because it is in the grid, and goes
    // depth first through the rest in list order.
    CControlObject::UpdateSubtree(&root, 0.1f, true);
    EXPECT_EQ(log, "Uroot Ub Ua Ux ");
    log.clear();
    // A grid child's walk is its own subtree: its siblings are not walked again.
    CControlObject::UpdateSubtree(&inGrid, 0.1f, true);
    EXPECT_EQ(log, "Ug ");
    log.clear();

    // A portal object without 0x400 ends the render walk: nothing below or beside it.
    root.SetFlags(root.GetFlags() | CControlObject::FlagPortal);
    CControlObject::RenderSubtree(&root, true);
    EXPECT_EQ(log, "Rroot ");
    log.clear();
    // The root now lets the walk through, and a becomes the closed portal: a itself is still
    // rendered, but x below it is not.
    root.SetFlags(root.GetFlags() | CControlObject::FlagPortalWalk);
    a.SetFlags(a.GetFlags() | CControlObject::FlagPortal);
    CControlObject::RenderSubtree(&root, true);
    EXPECT_EQ(log, "Rroot Rb Ra ");
    log.clear();
    // This walk heeds neither the grid nor the portal flags, so both g and x appear.
    CControlObject::RenderSubtreeAll(&root);
    EXPECT_EQ(log, "Rroot Rg Rb Ra Rx ");
}

// --- Chunks --------------------------------------------------------------------------------------

class CBytes
{
public:
    // Each writer returns the object itself, so a whole file image can be written as one chain of
    // calls.
    CBytes& U16(uint16_t v) { return Put(&v, 2); }
    CBytes& U32(uint32_t v) { return Put(&v, 4); }
    CBytes& F32(float v)
    {
        uint8_t b[4];
        WriteF32LE(b, v);
        return Put(b, 4);
    }
    // Writes the 2-byte id, the 4-byte size and the payload. The size counts the payload alone: a
    // chunk of 4 bytes takes up 10.
    CBytes& Chunk(uint16_t id, const std::string& payload)
    {
        U16(id).U32(uint32_t(payload.size()));
        m_sBytes += payload;
        return *this;
    }
    // Adds bytes with no length in front, for text whose length was written separately and for
    // deliberate stray bytes.
    CBytes& Raw(const std::string& bytes)
    {
        m_sBytes += bytes;
        return *this;
    }
    const std::string& Str() const { return m_sBytes; }

private:
    CBytes& Put(const void* value, size_t size)
    {
        // The host is little-endian, as the files are.
        m_sBytes.append(static_cast<const char*>(value), size);
        return *this;
    }
    std::string m_sBytes;
};

// The matrix floats in storage order, 64 bytes in all, which is the size chunk 4 must have.
std::string MatrixBytes(const CMatrix4& m)
{
    CBytes bytes;
    for (float value : m.m_af)
        bytes.F32(value);
    return bytes.Str();
}

// The 16 bytes of chunk 13 in file order: flags, physics type, mass, collision word. The type is
// signed and is stored as its unsigned bit pattern.
std::string SettingsBytes(uint32_t flags, int32_t type, float mass, uint32_t word)
{
    return CBytes().U32(flags).U32(uint32_t(type)).F32(mass).U32(word).Str();
}

// Feeds the bytes to the object through a real file, made anew on each call. The payload is chunks
// only, with no outer header, so its length is passed along as the loader's limit.
void LoadPayload(CControlObject& object, const std::string& payload)
{
    FILE* file = fopen("payload.bin", "w+b");
    ASSERT_NE(file, nullptr);
    fwrite(payload.data(), 1, payload.size(), file);
    // A stream opened for both writing and reading needs a reposition between the two; this one
    // also goes back to the start.
    fseek(file, 0, SEEK_SET);
    object.LoadChunks(file, int(payload.size()));
    // The loader must stop exactly at the end, also when it refuses a chunk or meets bytes it
    // can't use, or whatever follows in a larger file would be read from the wrong place.
    EXPECT_EQ(ftell(file), long(payload.size()));
    fclose(file);
}

TEST_F(CControlObjectTest, SaveDataWritesTheLocalMatrixSettingsChildIdsThenIdAndName)
{
    CControlObject parent(static_cast<CScriptClass*>(nullptr));
    parent.SetObjectId(7);
    parent.SetName("Door");
    parent.SetFlags(0x3129);
    parent.SetMass(50.0f);
    parent.SetCollisionWord(0x321);
    parent.SetWorldPosition({1, 2, 3});
    CControlObject children[3] = {CControlObject(static_cast<CScriptClass*>(nullptr)),
                                  CControlObject(static_cast<CScriptClass*>(nullptr)),
                                  CControlObject(static_cast<CScriptClass*>(nullptr))};
    // Ids 100, 101 and 102 go in one after another at the head, so chunk 21 must list them as 102,
    // 101, 100.
    for (int i = 0; i < 3; ++i)
    {
        children[i].SetObjectId(100 + i);
        parent.AttachChild(&children[i], false);
    }
    FILE* file = fopen("object.bin", "w+b");
    ASSERT_NE(file, nullptr);
    parent.SaveData(file);
    fclose(file);

    CMatrix4 local = IdentityMatrix;
    local.SetRow(3, {1, 2, 3});
    // The order of the chunks counts here, since the comparison is byte for byte. The name is a
    // 2-byte length and its letters, without a closing zero.
    const std::string expected = CBytes()
                                     .Chunk(4, MatrixBytes(local))
                                     .Chunk(13, SettingsBytes(0x3129, 0, 50.0f, 0x321))
                                     .Chunk(21, CBytes().U32(102).U32(101).U32(100).Str())
                                     .Chunk(20, CBytes().U32(7).Str())
                                     .Chunk(22, CBytes().U16(4).Raw("Door").Str())
                                     .Str();
    EXPECT_EQ(m_Folder.ReadFile("object.bin"), expected);

    // Without children there is no chunk 21.
    FILE* childFile = fopen("child.bin", "w+b");
    children[0].SaveData(childFile);
    fclose(childFile);
    // 0x15 0x00 is id 21 as the file stores it. The length 2 is given because the text would
    // otherwise end at its zero byte.
    EXPECT_EQ(m_Folder.ReadFile("child.bin").find(std::string("\x15\x00", 2)), std::string::npos);
}

TEST_F(CControlObjectTest, ChunksReadBackIntoTheObject)
{
    std::string log;
    CRecordingObject object("o", &log);
    CMatrix4 local = IdentityMatrix;
    local.SetRow(3, {10, 20, 30});
    // Chunk 21 holds 14 bytes here: three whole ids and two bytes left over, which must be skipped
    // and not read as part of a fourth id.
    LoadPayload(object, CBytes()
                            .Chunk(4, MatrixBytes(local))
                            .Chunk(13, SettingsBytes(0x1, 3, 25.0f, 0x2132))
                            .Chunk(21, CBytes().U32(5).U32(9).U32(2).Raw("\x01\x02").Str())
                            .Chunk(20, CBytes().U32(44).Str())
                            .Str());
    ExpectNear(object.GetWorldPosition(), {10, 20, 30}, "position");
    EXPECT_EQ(object.GetFlags(), 0x1u);
    EXPECT_EQ(object.GetPhysicsType(), 3);
    // The stored type comes with its model (a loaded walker walks).
    ASSERT_NE(object.GetMovementModel(), nullptr);
    EXPECT_EQ(object.GetMovementModel()->GetPhysicsType(), PhysicsSimpleWalker);
    EXPECT_TRUE(object.IsPhysicsActive());
    EXPECT_FLOAT_EQ(object.GetMass(), 25.0f);
    EXPECT_EQ(object.GetCollisionWord(), 0x2132u);
    EXPECT_EQ(log, "C2 ");  // through the virtual setter
    // The ids are only remembered, in file order; no objects with these ids exist in this test.
    EXPECT_EQ(object.GetPendingChildIds(), (std::vector<int32_t> {5, 9, 2}));
    EXPECT_EQ(object.GetObjectId(), 44);
}

TEST_F(CControlObjectTest, FixedChunksOfTheWrongSizeAreRefusedAndReadingGoesOn)
{
    CControlObject object(static_cast<CScriptClass*>(nullptr));
    CMatrix4 far = IdentityMatrix;
    far.SetRow(3, {99, 99, 99});
    // The sizes are 60 instead of 64, then 16 + 2 = 18 and 12 instead of 16. A chunk that is too
    // long is refused just like a short one, and no part of it is used.
    LoadPayload(object, CBytes()
                            .Chunk(4, MatrixBytes(far).substr(0, 60))
                            .Chunk(13, SettingsBytes(0x7, 0, 1.0f, 0x10) + "xx")
                            .Chunk(13, SettingsBytes(0x7, 0, 1.0f, 0x10).substr(0, 12))
                            .Chunk(20, CBytes().U32(3).Str())
                            .Str());
    ExpectNear(object.GetWorldPosition(), {0, 0, 0}, "position");
    EXPECT_EQ(object.GetFlags(), 0x3029u);
    // The id comes after the three refused chunks, so reading it shows that each was skipped by
    // the size it stated.
    EXPECT_EQ(object.GetObjectId(), 3);
    const std::string crashLog = m_Folder.ReadFile("crash.log");
    // The two spaces after "of" enclose a name, which is empty for this object.
    EXPECT_NE(crashLog.find("Chunk 4 of  holds 60 bytes instead of 64"), std::string::npos);
    EXPECT_NE(crashLog.find("Chunk 13 of  holds 18 bytes instead of 16"), std::string::npos);
    EXPECT_NE(crashLog.find("Chunk 13 of  holds 12 bytes instead of 16"), std::string::npos);
}

// --- Movement models -----------------------------------------------------------------------------

TEST_F(CControlObjectTest, PhysicsTypesMakeTheirModelsAndAVehicleNeedsAMesh)
{
    // Types 1, 3, 4 and 5 get a model that is active at once. Type 2, the vehicle, needs a mesh,
    // and 6 and -1 are unknown; these three leave no model and type 0.
    struct SCase
    {
        int m_iType;
        bool m_bModel;
        int m_iTypeAfter;
    } cases[] = {{1, true, 1}, {2, false, 0}, {3, true, 3}, {4, true, 4}, {5, true, 5}, {6, false, 0}, {-1, false, 0}};
    for (const SCase& c : cases)
    {
        CControlObject object(static_cast<CScriptClass*>(nullptr));
        object.SetPhysicsType(c.m_iType);
        EXPECT_EQ(object.GetMovementModel() != nullptr, c.m_bModel) << c.m_iType;
        EXPECT_EQ(object.IsPhysicsActive(), c.m_bModel) << c.m_iType;
        EXPECT_EQ(object.GetPhysicsType(), c.m_iTypeAfter) << c.m_iType;
        if (object.GetMovementModel())
        {
            EXPECT_EQ(int(object.GetMovementModel()->GetPhysicsType()), c.m_iType);
        }
    }
    // The line that the refused vehicle leaves in the log, saying in Polish that the object has no
    // mesh. It is looked for anywhere in the text, as other lines may stand around it.
    EXPECT_NE(m_Folder.ReadFile("crash.log")
                  .find("[CControlObject] Proba ustawienia fizyki pojazdu dla obiektu bez mesha (nie CModelObjecta)\n"),
              std::string::npos);
}

TEST_F(CControlObjectTest, TheSameTypeKeepsTheModelAndChunk13MakesTheStoredTypesModel)
{
    CControlObject object(static_cast<CScriptClass*>(nullptr));
    object.SetPhysicsType(5);
    CMovementModel* model = object.GetMovementModel();
    // Switched off first, so that the next call shows that setting the same type again neither
    // makes a new model nor turns the old one back on.
    object.SetPhysicsActive(false);
    object.SetPhysicsType(5);
    EXPECT_EQ(object.GetMovementModel(), model);
    EXPECT_FALSE(object.IsPhysicsActive());
    object.SetPhysicsType(0);
    EXPECT_EQ(object.GetMovementModel(), nullptr);
    // Without a model there is nothing to activate, so the request has no effect.
    object.SetPhysicsActive(true);
    EXPECT_FALSE(object.IsPhysicsActive());

    // Chunk 13 naming type 4 makes its model; a vehicle on a plain object and an unknown type
    // make none, and the type keeps the stored value, to be saved as it was read.
    struct SCase
    {
        int32_t m_iStored;
        int m_iTypeAfter;
        bool m_bModel;
    } cases[] = {{4, 4, true}, {1, 1, true}, {2, 2, false}, {77, 77, false}, {0, 0, false}};
    // One object takes all the rows in turn, so each load also has to replace what the row before
    // left: the model of type 1 must be gone once type 2 is read.
    for (const SCase& c : cases)
    {
        LoadPayload(object, CBytes().Chunk(13, SettingsBytes(0x3029, c.m_iStored, 100.0f, 0x10)).Str());
        EXPECT_EQ(object.GetPhysicsType(), c.m_iTypeAfter) << c.m_iStored;
        ASSERT_EQ(object.GetMovementModel() != nullptr, c.m_bModel) << c.m_iStored;
        if (c.m_bModel)
        {
            EXPECT_EQ(int(object.GetMovementModel()->GetPhysicsType()), c.m_iTypeAfter);
            EXPECT_TRUE(object.IsPhysicsActive());
        }
    }
}

// --- Attached sounds -----------------------------------------------------------------------------

// A sound that logs what the object does with it. The fake mixer's one template stands for every
// name.
class CFakeSound : public CSoundEffect
{
public:
    // Makes the template, which counts as no instance and so leaves no word in the log when it is
    // destroyed.
    CFakeSound(CSoundMixer* mixer, std::string* log) : CSoundEffect(mixer, "fake.wav", 0.0f, 0.0f), m_pLog(log) {}
    // Makes an instance from the template, the kind of sound that objects get from the mixer.
    CFakeSound(CSoundMixer* mixer, CFakeSound& sourceTemplate, std::string* log)
        : CSoundEffect(mixer, sourceTemplate), m_pLog(log)
    {
    }
    ~CFakeSound() override
    {
        if (IsInstance())
            *m_pLog += "delete ";
    }
    void Stop() override
    {
        m_bPlaying = false;
        *m_pLog += "stop ";
    }
    void Play(bool loop) override
    {
        m_bPlaying = true;
        *m_pLog += loop ? "loop " : "once ";
    }
    void SetPosition(const CVector3& position) override { m_vPosition = position; }
    void Update() override {}
    // Play and Stop alone decide the answer, so a test ends a one-shot sound by calling Stop on
    // it.
    bool IsPlaying() override { return m_bPlaying; }
    bool IsValid() const override { return true; }
    void SetVolumeNow(float) override {}

    bool m_bPlaying = false;
    std::string* m_pLog;
};

class CFakeMixer : public CSoundMixer
{
public:
    // The template is made in the body, when the log it points to has already been constructed.
    CFakeMixer() : CSoundMixer(8) { m_pTemplate = new CFakeSound(this, &m_sLog); }
    // The sounds log into m_sLog: they go while it is there.
    ~CFakeMixer() override { DeleteAllTemplates(); }

    CSoundEffect* CreateTemplate(const char*, float, float) override { return nullptr; }
    void Update() override {}
    CSoundEffect* CreateSound(const char* name) override
    {
        // One name is set aside to fail, so a test can see what attaching does when the mixer
        // returns null.
        return std::string(name) == "missing.wav" ? nullptr : new CFakeSound(this, *m_pTemplate, &m_sLog);
    }
    CSoundEffect* CreateSound(const char* name, float minDistance, float maxDistance) override
    {
        // Goes through the short form, so "missing.wav" fails here too, and then no range is
        // logged.
        CSoundEffect* sound = CreateSound(name);
        if (sound)
            m_sLog += "range " + std::to_string(int(minDistance)) + "-" + std::to_string(int(maxDistance)) + " ";
        return sound;
    }
    CSoundEffect* CreateSound(const CInternedString*) override { return nullptr; }
    CStreamingSound* CreateAVISound(CAVIAudioStream*) override { return nullptr; }
    CStreamingSound* CreateStreamingSound(const char*, bool) override { return nullptr; }
    CStreamingSound* CreateMP3StreamingSound(const char*, bool) override { return nullptr; }

    std::string m_sLog;
    CFakeSound* m_pTemplate;
};

class CAttachedSoundTest : public CControlObjectTest
{
protected:
    // The global pointer is set once the mixer exists and cleared before the mixer member is
    // destroyed.
    CAttachedSoundTest() { g_pSoundMixer = &m_Mixer; }
    ~CAttachedSoundTest() override { g_pSoundMixer = nullptr; }

    CFakeMixer m_Mixer;
};

TEST_F(CAttachedSoundTest, OneShotSoundsGoWhenFinishedAndKeptOnesStay)
{
    CControlObject object(static_cast<CScriptClass*>(nullptr));
    // The last argument chooses between a looped sound that is kept and a one-shot that is dropped
    // when it ends. The result is a handle, and 0 means that nothing was attached.
    const int32_t kept = object.AttachSound("engine.wav", true);
    const int32_t once = object.AttachSound("bang.wav", 10.0f, 500.0f, false);
    EXPECT_NE(kept, 0);
    EXPECT_NE(once, 0);
    // The range comes before "once": the sound is created with its distances first and started
    // afterwards.
    EXPECT_EQ(m_Mixer.m_sLog, "loop range 10-500 once ");
    EXPECT_EQ(object.AttachSound("missing.wav", true), 0);
    EXPECT_EQ(object.GetAttachedSoundCount(), 2);

    // Moving the object moves its sounds at the next update, not at once.
    object.SetWorldPosition({5, 6, 7});
    auto* keptSound = static_cast<CFakeSound*>(object.FindAttachedSound(kept));
    ExpectNear(keptSound->GetPosition(), {0, 0, 0}, "before the update");
    object.Update(0.1f);
    ExpectNear(keptSound->GetPosition(), {5, 6, 7}, "after the update");

    // Both records are emptied so that the console holds just the lines of the update below.
    CConsole::Instance().Clear();
    m_Mixer.m_sLog.clear();
    // Both sounds now report that they are not playing, so the one difference left between them is
    // how they were attached: the update frees the one-shot and keeps the other.
    object.FindAttachedSound(once)->Stop();
    object.FindAttachedSound(kept)->Stop();
    object.Update(0.1f);
    EXPECT_EQ(object.GetAttachedSoundCount(), 1);
    EXPECT_EQ(object.FindAttachedSound(once), nullptr);
    EXPECT_NE(object.FindAttachedSound(kept), nullptr);
    // An assert, because the next line reads the first entry and needs it to be there.
    ASSERT_EQ(CConsole::Instance().LineCount(), 1u);
    EXPECT_EQ(CConsole::Instance().Lines()[0].find("Attached one shot sound removed"), 0u);
    // The handle of the freed sound names nothing any more.
    EXPECT_EQ(EngineHandles().Get(once, HandleKindSound), nullptr);
}

// The level's walk passes over objects without sounds; a sound attached to one earlier in the same
// walk (by a handler) follows it in that walk.
TEST_F(CAttachedSoundTest, ASoundAttachedEarlierInTheWalkFollowsInIt)
{
    std::string log;
    CControlObject later(static_cast<CScriptClass*>(nullptr));
    // A first walk while the object has no sounds, so that anything remembered from it about
    // having none would show up below.
    CControlObject::UpdateSubtree(&later, 0.1f, true);
    later.SetWorldPosition({5, 6, 7});

    int32_t handle = 0;
    CRecordingObject attacher("a", &log);
    // Stands in for a handler that runs during the walk and attaches a sound to an object whose
    // turn is still to come.
    attacher.m_Before = [&] { handle = later.AttachSound("engine.wav", true); };
    // Two calls in a row play the part of one walk, with the attaching object before the one that
    // gets the sound.
    CControlObject::UpdateSubtree(&attacher, 0.1f, true);
    CControlObject::UpdateSubtree(&later, 0.1f, true);
    ASSERT_NE(later.FindAttachedSound(handle), nullptr);
    ExpectNear(static_cast<CFakeSound*>(later.FindAttachedSound(handle))->GetPosition(), {5, 6, 7}, "same walk");
    later.DetachAllSounds();
}

TEST_F(CAttachedSoundTest, OnlyTheObjectsOwnHandlesDetach)
{
    CControlObject a(static_cast<CScriptClass*>(nullptr));
    CControlObject b(static_cast<CScriptClass*>(nullptr));
    const int32_t sound = a.AttachSound("engine.wav", true);
    // The handle is valid but belongs to a, so b must leave it alone; 0, the value of a failed
    // attach, is passed over too.
    b.DetachSound(sound);
    b.DetachSound(0);
    EXPECT_EQ(a.GetAttachedSoundCount(), 1);
    b.DetachAllSounds();
    m_Mixer.m_sLog.clear();
    a.DetachSound(sound);
    // Stopped before it is deleted, once each. The second detach with the same handle, further
    // down, finds nothing to do.
    EXPECT_EQ(m_Mixer.m_sLog, "stop delete ");
    EXPECT_EQ(a.GetAttachedSoundCount(), 0);
    a.DetachSound(sound);

    a.AttachSound("one.wav", true);
    a.AttachSound("two.wav", false);
    m_Mixer.m_sLog.clear();
    a.DetachAllSounds();
    EXPECT_EQ(m_Mixer.m_sLog, "stop delete stop delete ");
}

// The mixer frees every sound (GameObject.DeleteAllSounds, a mixer made anew) behind the objects'
// backs: they hold handles, which then name nothing, and forget them at the next update.
TEST_F(CAttachedSoundTest, SoundsTheMixerFreedAreForgottenNotTouched)
{
    CControlObject object(static_cast<CScriptClass*>(nullptr));
    const int32_t kept = object.AttachSound("engine.wav", true);
    const int32_t once = object.AttachSound("bang.wav", false);
    m_Mixer.DeleteAllSounds();
    // Freeing the instances has itself logged "delete", so the log is emptied to show only what
    // the object does from here on.
    m_Mixer.m_sLog.clear();

    EXPECT_EQ(object.FindAttachedSound(kept), nullptr);
    // Setting the range through a dead handle must do nothing, while detaching one still takes it
    // off the object's list, which brings the count from 2 to 1.
    object.SetSoundRange(kept, 1.0f, 2.0f);
    object.DetachSound(once);
    EXPECT_EQ(object.GetAttachedSoundCount(), 1);
    CConsole::Instance().Clear();
    // The remaining entry was attached as kept, yet it goes as well, because its handle no longer
    // leads to a sound.
    object.Update(0.1f);
    EXPECT_EQ(object.GetAttachedSoundCount(), 0);
    // Forgotten quietly: no sound was stopped or deleted twice, and no one-shot line.
    EXPECT_EQ(m_Mixer.m_sLog, "");
    EXPECT_EQ(CConsole::Instance().LineCount(), 0u);

    // A new sound may take the freed slot: the old handles still name nothing.
    const int32_t fresh = object.AttachSound("engine.wav", true);
    // The new handle must differ from the old one, or the old number would suddenly name a sound
    // it was not given for.
    EXPECT_NE(fresh, kept);
    EXPECT_EQ(object.FindAttachedSound(kept), nullptr);
    EXPECT_NE(object.FindAttachedSound(fresh), nullptr);
    object.DetachAllSounds();
}
}  // namespace
