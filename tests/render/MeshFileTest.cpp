/*
 * Builds mesh images in memory from fixtures, loads them through CMeshFile or the CMesh3DA built
 * on it, and checks which images are accepted and what is read back from them. RichMesh supplies
 * the image that the refusal test patches, one damage at a time, at offsets the writer reports in
 * a CMeshFixtureLayout; layout and image must therefore come from the same WriteMesh3DA call. The
 * later tests turn to arrays that nodes share, hidden nodes, bind matrices and a fixture set
 * written to disk. Each test builds its own meshes, so none depends on another having run. A
 * change to the file's record layout has to be carried into the Node constants and the literal
 * offsets used here.
 */
#include "render/Mesh3DA.h"
#include "render/MeshFile.h"

#include "MeshFixtures.h"
#include "TestSupport.h"

#include "core/MathDispatch.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace
{

// Node record fields the damage cases reach for.
constexpr uint32_t NodeParent = 104;
// From here to NodeSkin each field holds an offset from the start of the file, so the value read
// from it can be used directly as an index into the image.
constexpr uint32_t NodeTriangles = 124;
constexpr uint32_t NodeMaterials = 128;
constexpr uint32_t NodeMapTriangles = 132;
constexpr uint32_t NodeMapEntries = 136;
constexpr uint32_t NodePositions = 140;
constexpr uint32_t NodeNormals = 144;
constexpr uint32_t NodeSkin = 148;
// Unlike the array fields, this offset counts from the node's own record: node 1 reaches back to
// node 0 by storing record 0 minus record 1, which wraps as an unsigned number.
constexpr uint32_t NodeNext = 152;

// Two bones, a skinned quad (nodes 0 to 2) and a textured cube (node 3) with per-face
// coordinates, a scale track and TCB and Euler tracks: every kind of field a file can damage.
CFixtureMesh RichMesh()
{
    CFixtureMesh mesh = MakeSkinnedBones(false);
    CFixtureMesh cube = MakeTexturedCube("cube.tga", false);
    mesh.m_aMaterials = cube.m_aMaterials;
    CFixtureNode node = cube.m_aNodes[0];
    // The cube becomes node 3 and hangs under node 0. A parent must come before its child in the
    // file, which is why the cube is appended after the bones.
    node.m_uParent = 0;
    node.m_Scale = CFixtureTrack::Constant(1, 1, 1);
    node.m_Position.m_uKind = 1;
    // The second key is a copy of the first with only its time changed to 10. Two keys are the
    // least that lets the damage cases make key times equal or falling.
    node.m_Position.m_aKeys.push_back(node.m_Position.m_aKeys[0]);
    node.m_Position.m_aKeys[1].m_uTime = 10;
    node.m_Rotation.m_uKind = 4;
    // A rotation of kind 4 takes its angles from three tracks of their own, which gives the damage
    // cases a nested track to break.
    node.m_Rotation.m_aAngles = {CFixtureTrack::Constant(0, 0, 0), CFixtureTrack::Constant(0, 0, 0),
                                 CFixtureTrack::Constant(0, 0, 0)};
    mesh.m_aNodes.push_back(node);
    return mesh;
}

// Overwrites four bytes in place and leaves the image's size alone. Nothing compares the offset
// with the size, so the caller must keep all four bytes inside the image.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { WriteU32LE(bytes.data() + at, value); }
void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) { WriteU16LE(bytes.data() + at, value); }

// The undamaged image has to load, or the refusals in the next test would prove nothing about the
// damage they apply.
TEST(MeshFileTest, RichMeshLoads)
{
    CMeshFile file;
    ASSERT_TRUE(file.Load(WriteMesh3DA(RichMesh()))) << file.GetError();
    EXPECT_EQ(file.GetNodeCount(), 4);
    EXPECT_EQ(file.GetMaterialCount(), 1);
    EXPECT_STREQ(file.GetMaterial(0).m_asTexture[0], "cube.tga");
    const CMeshNode& cube = *file.FindNode(3);
    EXPECT_EQ(cube.GetParent(), 0);
    EXPECT_EQ(cube.GetTriangleCount(), 12u);
    // Six faces with four coordinates each make 24 entries, while the cube's 12 triangles share
    // them in pairs. The last triangle, number 11, therefore ends at entry 23.
    EXPECT_EQ(cube.GetChannelEntryCount(1), 24u);
    uint16_t tri[3];
    cube.GetChannelTriangle(1, 11, tri);
    EXPECT_EQ(tri[2], 23);
    // With four nodes the valid numbers are 0 to 3; the first number past either end gives null
    // instead of a neighbouring record.
    EXPECT_EQ(file.FindNode(4), nullptr);
    EXPECT_EQ(file.FindNode(-1), nullptr);
}

// Every damage is refused whole: no node, track or material stays, and nothing reads outside
// the image (the sanitizer build runs this too).
TEST(MeshFileTest, RefusesDamagedFiles)
{
    CMeshFixtureLayout layout;
    // This image stays untouched, because each case damages a fresh copy of it and several cases
    // read offsets out of it.
    const std::vector<uint8_t> good = WriteMesh3DA(RichMesh(), &layout);
    const uint32_t size = uint32_t(good.size());
    const uint32_t skin = layout.m_aNodes[2].m_uRecord;
    const uint32_t cube = layout.m_aNodes[3].m_uRecord;
    // Following the array offsets lets a case change a single entry. A triangle is three 16-bit
    // indices, so 6 * 5 + 2 is the second index of triangle 5.
    const uint32_t cubeTriangles = ReadU32LE(good.data() + cube + NodeTriangles);
    const uint32_t cubeMaterials = ReadU32LE(good.data() + cube + NodeMaterials);
    const uint32_t cubeMapTriangles = ReadU32LE(good.data() + cube + NodeMapTriangles);
    const uint32_t skinWeights = ReadU32LE(good.data() + skin + NodeSkin);
    // Track 0 of a node is its position and track 1 its rotation. In a track record the key count
    // is at 4, the kind at 8 and the offset of the keys at 12.
    const uint32_t position = layout.m_aNodes[3].m_auTrack[0];
    // The keys of this track lie 60 bytes apart and start with their time. Writing 0 at +60 makes
    // the second time equal the first, and writing 20 at +0 puts the first after the second's 10.
    const uint32_t positionKeys = layout.m_aNodes[3].m_auTrackKeys[0];
    // A kind 4 track keeps the offsets of its angle tracks from 12 on, so +12 leads to the first
    // and +16 to the second. Giving the first angle track kind 4 as well would nest angles inside
    // angles.
    const uint32_t euler = layout.m_aNodes[3].m_auTrack[1];

    using Damage = std::function<void(std::vector<uint8_t>&)>;
    struct SCase
    {
        const char* m_pszWhat;
        Damage m_Damage;
    };
    // The closure captures by value because the offset and value are parameters that are gone once
    // this helper returns. The cases written with [&] refer to locals that outlive the list.
    auto field = [](uint32_t at, uint32_t value) -> Damage { return [=](auto& b) { Put32(b, at, value); }; };
    // Many values sit just past a limit. The first-node field ends at 5280, so 5279 bytes cut off
    // its last one. Eight positions take 96 bytes, so starting at size - 95 is one byte short.
    // Index 8, mapping index 24, bone 4 and material 1 are each the first number out of range. A
    // vertex count of 0x40000000 times 12 bytes is 0 in 32 bits, so a size computed that narrowly
    // would seem to fit.
    std::vector<SCase> cases = {
        {"empty file", [](auto& b) { b.clear(); }},
        {"cut inside the header", [](auto& b) { b.resize(5279); }},
        {"cut inside the last array", [](auto& b) { b.pop_back(); }},
        {"wrong magic", field(0, 0x5F414434)},
        {"wrong version", field(4, 256)},
        {"node count beyond the file", field(8, 0xFFFFFFFF)},
        {"one node too many", field(8, 5)},
        {"first node past the end", field(5276, size)},
        {"first node across the end", field(5276, size - 100)},
        {"next node past the end", field(layout.m_aNodes[0].m_uRecord + NodeNext, size)},
        {"node chain in a circle", field(layout.m_aNodes[1].m_uRecord + NodeNext,
                                         layout.m_aNodes[0].m_uRecord - layout.m_aNodes[1].m_uRecord)},
        {"parent of itself", [&](auto& b) { Put16(b, layout.m_aNodes[1].m_uRecord + NodeParent, 1); }},
        {"parent after the node", [&](auto& b) { Put16(b, layout.m_aNodes[1].m_uRecord + NodeParent, 3); }},
        {"triangles past the end", field(cube + NodeTriangles, size - 10)},
        {"materials past the end", field(cube + NodeMaterials, size)},
        {"mapping triangles past the end", field(cube + NodeMapTriangles, 0xFFFFFFF0)},
        {"mapping entries past the end", field(cube + NodeMapEntries, size - 4)},
        {"positions past the end", field(cube + NodePositions, size - 95)},
        {"normals past the end", field(cube + NodeNormals, size)},
        {"skin weights past the end", field(skin + NodeSkin, size - 36)},
        {"skinned node without weights", field(skin + NodeSkin, 0)},
        {"vertex count beyond the positions", field(cube + 36, 0x40000000)},
        {"triangle count beyond the triangles", field(cube + 40, 0x7FFFFFFF)},
        {"positions over a node record", field(cube + NodePositions, layout.m_aNodes[1].m_uRecord)},
        {"triangles over a node record", field(cube + NodeTriangles, layout.m_aNodes[2].m_uRecord - 12)},
        {"vertex index outside the node", [&](auto& b) { Put16(b, cubeTriangles + 6 * 5 + 2, 8); }},
        {"material number outside the list", [&](auto& b) { Put16(b, cubeMaterials + 2 * 7, 1); }},
        {"mapping index outside the channel", [&](auto& b) { Put16(b, cubeMapTriangles + 4, 24); }},
        {"bone index outside the chain", [&](auto& b) { Put16(b, skinWeights + 36 + 2, 4); }},
        {"more than 32 materials", field(5264, 33)},
        {"more than 4 textures", field(16 + 160, 5)},
        {"texture on mapping channel 0", field(16 + 128, 0)},
        {"texture on mapping channel 4", field(16 + 128, 4)},
        {"more than 4 mapping channels", field(cube + 76, 5)},
        {"channel with fewer triangles than its node", field(cube + 44 + 4, 11)},
        {"no position track", field(cube + 108, 0)},
        {"no rotation track", field(cube + 112, 0)},
        {"track past the end", field(cube + 116, size - 8)},
        {"track kind 0", field(position + 8, 0)},
        {"track kind 5", field(position + 8, 5)},
        {"no keys", field(position + 4, 0)},
        {"keys past the end", field(position + 4, 0x10000000)},
        {"key array past the end", field(position + 12, size - 30)},
        {"equal key times", field(positionKeys + 60, 0)},
        {"falling key times", [&](auto& b) { Put32(b, positionKeys, 20); }},
        {"angle track of an angle track", field(ReadU32LE(good.data() + euler + 12) + 8, 4)},
        {"angle track past the end", field(euler + 16, size)},
    };
    CTestFolder folder;
    for (const SCase& c : cases)
    {
        // Starting again from the good image keeps each refusal down to one damage; without the
        // copy the damages would pile up.
        std::vector<uint8_t> bytes = good;
        c.m_Damage(bytes);
        CMeshFile file;
        // The image is passed without a move here because the same damaged bytes go on to the mesh
        // below.
        EXPECT_FALSE(file.Load(bytes)) << c.m_pszWhat;
        EXPECT_EQ(file.GetNodeCount(), 0) << c.m_pszWhat;
        EXPECT_EQ(file.GetMaterialCount(), 0) << c.m_pszWhat;
        EXPECT_STRNE(file.GetError(), "") << c.m_pszWhat;

        // The second round goes through the class the engine uses. A failed mesh must still be
        // usable as an empty one: no elements, and batch building that returns without making any.
        CMesh3DA mesh(std::move(bytes), CMesh3DA::BuildLevelsInFile);
        EXPECT_TRUE(mesh.IsFailed()) << c.m_pszWhat;
        EXPECT_EQ(mesh.GetElementCount(), 0) << c.m_pszWhat;
        mesh.BuildRenderBatches(nullptr, nullptr, nullptr);
        EXPECT_TRUE(mesh.GetBatches().empty()) << c.m_pszWhat;
    }
}

TEST(MeshFileTest, EdgesThatLoad)
{
    // No nodes: whatever the first-node field holds.
    {
        CFixtureMesh empty;
        std::vector<uint8_t> bytes = WriteMesh3DA(empty);
        // The same kind of value is refused in the damage cases, where nodes exist. With a node
        // count of 0 there is no first node to look for.
        Put32(bytes, 5276, 0xDEADBEEF);
        CMeshFile file;
        EXPECT_TRUE(file.Load(bytes));
        EXPECT_EQ(file.GetNodeCount(), 0);
    }
    // The last node's next offset is never followed; a node without a scale track has none.
    {
        CMeshFixtureLayout layout;
        std::vector<uint8_t> bytes = WriteMesh3DA(RichMesh(), &layout);
        // Node 0 with a next offset past the end is refused; on the last node the count ends the
        // walk before the offset matters.
        Put32(bytes, layout.m_aNodes.back().m_uRecord + NodeNext, 0xFFFFFFFF);
        CMeshFile file;
        ASSERT_TRUE(file.Load(bytes)) << file.GetError();
        // Callers have to expect null here. Position and rotation tracks are required, but scale
        // is optional.
        EXPECT_EQ(file.FindNode(0)->GetScaleTrack(), nullptr);
        // A constant scale of 1 is still a track: it is kept and not folded into "no scale".
        EXPECT_NE(file.FindNode(3)->GetScaleTrack(), nullptr);
    }
    // Channel 0 with 3 triangles takes 18 bytes and 2 of padding before channel 1's.
    {
        CFixtureMesh mesh = MakeTriangleMesh();
        CFixtureNode& node = mesh.m_aNodes[0];
        node.m_aTriangles = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
        // The number 0xFFFF loads although a file may hold at most 32 materials, so it is exempt
        // from the range check.
        node.m_aMaterials.assign(3, 0xFFFF);
        // Each channel in use needs at least as many triangles as the node, here three. All of
        // them can name entry 0, since one colour is enough for the channel.
        node.m_aChannels[0].m_aTriangles = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        node.m_aChannels[0].m_aColours = {0xFF0000FF};
        node.m_aChannels[1].m_aTriangles = {{0, 1, 2}, {2, 1, 0}, {1, 1, 1}};
        node.m_aChannels[1].m_aCoords = {{0, 0}, {1, 0}, {0.5f, 0.25f}};
        CMeshFixtureLayout layout;
        const std::vector<uint8_t> bytes = WriteMesh3DA(mesh, &layout);
        // Channel 0 fills bytes 0 to 17, so channel 1 starts at 20 and its triangle 1 at 20 + 6 =
        // 26. Without the padding, byte 26 would be the second index of that triangle, which is 1
        // and not 2.
        const uint32_t mapTriangles = ReadU32LE(bytes.data() + layout.m_aNodes[0].m_uRecord + NodeMapTriangles);
        EXPECT_EQ(ReadU16LE(bytes.data() + mapTriangles + 20), 0);  // channel 1, triangle 0
        EXPECT_EQ(ReadU16LE(bytes.data() + mapTriangles + 26), 2);  // channel 1, triangle 1
        CMeshFile file;
        ASSERT_TRUE(file.Load(bytes)) << file.GetError();
        uint16_t tri[3];
        // The reader must skip the same two bytes as the writer, or this index would come from the
        // wrong place.
        file.FindNode(0)->GetChannelTriangle(1, 1, tri);
        EXPECT_EQ(tri[0], 2);
        float uv[2];
        file.FindNode(0)->GetTexCoord(1, 2, uv);
        EXPECT_FLOAT_EQ(uv[1], 0.25f);
        uint8_t colour[4];
        file.FindNode(0)->GetColour(0, colour);
        EXPECT_EQ(colour[0], 0xFF);
        EXPECT_EQ(colour[3], 0xFF);
    }
}

// Nodes may point at the same arrays (the format says nothing against it, and exporters share
// positions, normals and mapping entries), and the header's triangle total is only shown in the
// mesh dump: such files load and read the same as files that write everything once.
TEST(MeshFileTest, SharedArraysAndAnyTriangleTotalLoad)
{
    CFixtureMesh mesh = MakeTexturedCube("cube.tga", false);
    CFixtureNode copy = mesh.m_aNodes[0];
    copy.m_sName = "Copy";
    // The flags make the writer store the offsets of arrays already written instead of writing
    // them again.
    copy.m_uShare = FixtureSharePositions | FixtureShareNormals | FixtureShareMapEntries;
    mesh.m_aNodes.push_back(copy);
    mesh.m_uTriangleTotal = 1;  // the nodes hold 24
    CMeshFixtureLayout layout;
    std::vector<uint8_t> bytes = WriteMesh3DA(mesh, &layout);
    // Both pointers go into the current buffer and are used only until bytes is assigned again
    // below.
    const uint8_t* first = bytes.data() + layout.m_aNodes[0].m_uRecord;
    const uint8_t* second = bytes.data() + layout.m_aNodes[1].m_uRecord;
    // Equal offsets show that the fixture really shares the arrays; otherwise the comparisons
    // further down would hold for plain duplicates too.
    for (uint32_t field : {NodeMapEntries, NodePositions, NodeNormals})
        ASSERT_EQ(ReadU32LE(first + field), ReadU32LE(second + field)) << field;
    // A third node's normals start inside the first node's positions: read-only arrays may
    // share part of their bytes too.
    CFixtureNode part = mesh.m_aNodes[0];
    part.m_sName = "Part";
    // Cutting the node to four vertices means its triangles must be replaced as well, since the
    // cube's name vertices up to 7. The material list shrinks with them, one number for each
    // triangle.
    part.m_aPositions.resize(4);
    part.m_aTriangles = {{0, 1, 2}, {0, 2, 3}};
    part.m_aMaterials = {0xFFFF, 0xFFFF};
    for (CFixtureChannel& channel : part.m_aChannels)
        channel = {};
    mesh.m_aNodes.push_back(part);
    bytes = WriteMesh3DA(mesh, &layout);
    // Positions and normals are 12 bytes each, so 24 bytes in is position 2 of node 0. The four
    // normals cover bytes 24 to 71 of its 96 and stay inside the array.
    Put32(bytes, layout.m_aNodes[2].m_uRecord + NodeNormals,
          ReadU32LE(bytes.data() + layout.m_aNodes[0].m_uRecord + NodePositions) + 24);

    CMeshFile file;
    ASSERT_TRUE(file.Load(bytes)) << file.GetError();
    // The stored 1 comes back as it is, though the three nodes now hold 26 triangles.
    EXPECT_EQ(file.GetTriangleTotal(), 1u);
    const CMeshNode& a = *file.FindNode(0);
    const CMeshNode& b = *file.FindNode(1);
    for (uint32_t v = 0; v < a.GetVertexCount(); ++v)
    {
        EXPECT_EQ(a.GetPosition(v).x, b.GetPosition(v).x);
        EXPECT_EQ(a.GetNormal(v).z, b.GetNormal(v).z);
    }
    float uvA[2], uvB[2];
    // Entry 23 is the last one, so reading it reaches the far end of the shared array.
    a.GetTexCoord(1, 23, uvA);
    b.GetTexCoord(1, 23, uvB);
    EXPECT_EQ(uvA[0], uvB[0]);
    EXPECT_EQ(uvA[1], uvB[1]);
    // The first normal of node 2 and position 2 of node 0 are the same bytes.
    EXPECT_EQ(file.FindNode(2)->GetNormal(0).x, a.GetPosition(2).x);

    CMesh3DA built(std::move(bytes), CMesh3DA::BuildEveryNode);
    EXPECT_FALSE(built.IsFailed());
    EXPECT_EQ(built.GetElementCount(), 3);
    EXPECT_TRUE(built.CheckMapping());
}

// What the engine edits after loading (triangles, their materials and channels by the lip sort,
// bone numbers by the hierarchy, tangents by the key tracks) is copied for a node that shares
// it, so that no edit of one node reaches another.
TEST(MeshFileTest, EditedArraysThatNodesShareAreCopied)
{
    // Triangles, materials and mapping triangles shared, then node 0 reordered.
    {
        CFixtureMesh mesh = MakeTexturedCube("cube.tga", false);
        CFixtureNode copy = mesh.m_aNodes[0];
        copy.m_uShare = FixtureShareTriangles | FixtureShareMaterials | FixtureShareMapTriangles;
        mesh.m_aNodes.push_back(copy);
        CMeshFile file;
        ASSERT_TRUE(file.Load(WriteMesh3DA(mesh))) << file.GetError();
        CMeshNode& a = *file.FindNode(0);
        const CMeshNode& b = *file.FindNode(1);
        // The order becomes 11, 10, ... 0. A reversal is its own inverse, so the expected result
        // is the same whether an entry names where a triangle comes from or where it goes.
        std::vector<uint32_t> reversed(a.GetTriangleCount());
        for (uint32_t t = 0; t < a.GetTriangleCount(); ++t)
            reversed[t] = a.GetTriangleCount() - 1 - t;
        a.PermuteTriangles(reversed);
        uint16_t fromA[3], fromB[3];
        // The mapping triangles must move along with the vertex triangles, or each face would take
        // the coordinates of another. Node 1 is read too, to see that its copy kept the old order.
        a.GetChannelTriangle(1, 0, fromA);
        b.GetChannelTriangle(1, 0, fromB);
        EXPECT_EQ(fromA[2], 23);  // the last triangle's
        EXPECT_EQ(fromB[2], 2);   // still the first's
        a.GetTriangle(0, fromA);
        b.GetTriangle(0, fromB);
        EXPECT_NE(fromA[0], fromB[0]);
    }
    // Skin weights shared by two skinned nodes: the hierarchy renumbers the bones of each once.
    // The nodes come first, so that element and node numbers differ.
    {
        CFixtureMesh bones = MakeSkinnedBones(false);
        CFixtureNode skin = bones.m_aNodes[2];
        skin.m_sName = "Skin_0";
        // The skin moves from number 2 to the front and pushes the bones from 0 and 1 to 1 and 2,
        // so each bone number in the weights goes up by one.
        for (CFixtureSkinWeight& w : skin.m_aSkin)
            for (uint16_t& bone : w.m_auBone)
                ++bone;
        CFixtureNode boneA = bones.m_aNodes[0];
        CFixtureNode boneB = bones.m_aNodes[1];
        // Bone A is now node 1, so B's parent number has to follow it.
        boneB.m_uParent = 1;
        CFixtureNode other = skin;
        other.m_sName = "Other_0";
        other.m_uShare = FixtureShareSkin;
        CFixtureMesh mesh;
        mesh.m_aNodes = {skin, boneA, boneB, other};
        // Building the hierarchy turns the bone numbers in the weights from file node numbers into
        // element numbers. On one shared array the second node would take numbers already
        // converted for node numbers and convert them again.
        CMesh3DA built(WriteMesh3DA(mesh), CMesh3DA::BuildLevelsInFile);
        ASSERT_FALSE(built.IsFailed()) << built.GetFile().GetError();
        int elementA = -1, elementB = -1;
        // Elements need not stand in file order, so the bones are looked up by name.
        for (int i = 0; i < built.GetElementCount(); ++i)
        {
            if (std::strcmp(built.GetElement(i)->m_sName, "Bip01 A") == 0)
                elementA = i;
            if (std::strcmp(built.GetElement(i)->m_sName, "Bip01 B") == 0)
                elementB = i;
        }
        ASSERT_GE(elementA, 0);
        // If bone A kept number 1 as an element, weights that were never renumbered would pass the
        // checks below.
        ASSERT_NE(elementA, 1);  // node 1
        for (int node : {0, 3})
            for (uint32_t v = 0; v < 4; ++v)
            {
                const CSkinWeight w = built.GetFile().FindNode(node)->GetSkinWeight(v);
                // Vertices 2 and 3 name bone B first and A second, vertices 0 and 1 the other way
                // round. Both skinned nodes must show the same result.
                EXPECT_EQ(w.m_auBone[0], v >= 2 ? elementB : elementA) << node << " " << v;
                EXPECT_EQ(w.m_auBone[1], v >= 2 ? elementA : elementB) << node << " " << v;
            }
    }
    // Key tracks shared: each node's track has its own tangents and evaluates as an unshared one.
    {
        CFixtureMesh mesh = MakeTriangleMesh();
        CFixtureTrack& track = mesh.m_aNodes[0].m_Position;
        track.m_uKind = 1;
        track.m_aKeys.resize(3);
        for (uint32_t k = 0; k < 3; ++k)
        {
            track.m_aKeys[k].m_uTime = 10 * k;
            // The x values are 0, 1 and 4 at times 0, 10 and 20. They do not lie on a line, so the
            // tangents affect the values between keys.
            track.m_aKeys[k].m_afValue = {float(k * k), 0, float(k), 1};
        }
        // This copy is taken before the sharing node is added. Its second node then gets keys of
        // its own and serves as the reference.
        CFixtureMesh unshared = mesh;
        unshared.m_aNodes.push_back(mesh.m_aNodes[0]);
        CFixtureNode copy = mesh.m_aNodes[0];
        copy.m_uShare = FixtureShareTracks;
        mesh.m_aNodes.push_back(copy);
        CMeshFile shared, reference;
        ASSERT_TRUE(shared.Load(WriteMesh3DA(mesh))) << shared.GetError();
        ASSERT_TRUE(reference.Load(WriteMesh3DA(unshared))) << reference.GetError();
        // Time 3 falls between the first two keys, 12.5 and 19 between the last two, so both
        // segments are evaluated.
        for (float t : {3.0f, 12.5f, 19.0f})
            for (int node : {0, 1})
            {
                // Evaluate leaves its result in the track and GetValue reads it from there, so the
                // evaluation has to come first. The comparison is exact because both files run the
                // same arithmetic on the same keys.
                shared.FindNode(node)->GetPositionTrack()->Evaluate(t);
                reference.FindNode(node)->GetPositionTrack()->Evaluate(t);
                EXPECT_EQ(shared.FindNode(node)->GetPositionTrack()->GetValue()[0],
                          reference.FindNode(node)->GetPositionTrack()->GetValue()[0])
                    << node << " at " << t;
            }
    }
}

// Sharing lets a small file name far more data than it holds: up to 16 times its size loads,
// more is refused before anything walks or copies it.
TEST(MeshFileTest, SharingIsBoundedByTheFileSize)
{
    // The big node stores 2000 positions of 12 bytes, 24000 in all, and each sharing node names
    // them again while adding little more than its record. Ten sharers name the data 11 times,
    // below the limit of 16; thirty name it 31 times, above it.
    auto make = [](int iSharing) {
        CFixtureMesh mesh;
        CFixtureNode big;
        big.m_sName = "Big";
        big.m_aPositions.assign(2000, {1, 2, 3});
        mesh.m_aNodes.push_back(big);
        CFixtureNode sharing = big;
        sharing.m_uShare = FixtureSharePositions | FixtureShareNormals;
        for (int i = 0; i < iSharing; ++i)
            mesh.m_aNodes.push_back(sharing);
        return WriteMesh3DA(mesh);
    };
    CMeshFile file;
    EXPECT_TRUE(file.Load(make(10))) << file.GetError();
    EXPECT_EQ(file.GetNodeCount(), 11);
    // The object still holds the 11 nodes of the first load. A refused load must drop them too,
    // which the node count of 0 below confirms.
    EXPECT_FALSE(file.Load(make(30)));
    // The exact text shows that the sharing limit refused the file and not some other check.
    EXPECT_STREQ(file.GetError(), "nodes share more data than 16 times the file's size");
    EXPECT_EQ(file.GetNodeCount(), 0);
}

TEST(MeshFileTest, HiddenNodes)
{
    CFixtureMesh mesh;
    const std::pair<int, const char*> nodes[] = {{1, "Box"},      {1, "collisionHULL"}, {1, "CollisionHull"},
                                                 {2, "Skin"},     {3, "Dummy"},         {4, "Lip"}};
    for (const auto& [type, name] : nodes)
    {
        CFixtureNode node = MakeTriangleMesh().m_aNodes[0];
        node.m_iType = type;
        node.m_sName = name;
        // A skinned node without weights does not load, so this one gets a weight for each of its
        // three vertices.
        if (type == 2)
            node.m_aSkin.resize(3);
        mesh.m_aNodes.push_back(node);
    }
    CMeshFile file;
    ASSERT_TRUE(file.Load(WriteMesh3DA(mesh))) << file.GetError();
    // A node of type 1 is hidden by its name alone, compared without regard to case; types 2, 3
    // and 4 are hidden whatever they are called.
    const bool expected[] = {false, true, true, true, true, true};
    for (int i = 0; i < file.GetNodeCount(); ++i)
        EXPECT_EQ(IsHiddenNode(*file.FindNode(i)), expected[i]) << file.FindNode(i)->GetName();
}

TEST(MeshFileTest, BindMatrixChainsParents)
{
    CFixtureMesh mesh = MakeSkinnedBones(false);
    mesh.m_aNodes[0].m_Position = CFixtureTrack::Constant(5, 0, 0);
    const float s = std::sqrt(0.5f);
    // A quaternion holds the sine and cosine of half the angle. Both are sqrt(0.5) at 45 degrees,
    // which makes a turn of 90.
    mesh.m_aNodes[0].m_Rotation = CFixtureTrack::Constant(0, 0, s, s);  // a quarter turn about z
    mesh.m_aNodes[1].m_Scale = CFixtureTrack::Constant(2, 2, 2);
    CMeshFile file;
    ASSERT_TRUE(file.Load(WriteMesh3DA(mesh)));
    CMatrix4 m;
    file.NodeBindMatrix(1, m);
    // A point of bone B: scaled by 2, moved up 1 into A's space, then A's turn and position.
    CVector3 p = {1, 0, 0}, out, expected;
    CMathDispatch::TransformPoint(&out, &m, &p);
    CMatrix4 a;
    // Node 0 has no parent, so its matrix is its own turn and position alone.
    file.NodeBindMatrix(0, a);
    const CVector3 inA = {2, 1, 0};
    CMathDispatch::TransformPoint(&expected, &a, &inA);
    // These three only tie B's matrix to A's and would hold for a turn in either direction. The
    // fixed numbers at the end settle the direction.
    EXPECT_NEAR(out.x, expected.x, 1e-5f);
    EXPECT_NEAR(out.y, expected.y, 1e-5f);
    EXPECT_NEAR(out.z, expected.z, 1e-5f);
    // A's rotation rows turn (2, 1, 0) into (1, -2, 0), then it moves by (5, 0, 0).
    EXPECT_NEAR(out.x, 6.0f, 1e-5f);
    EXPECT_NEAR(out.y, -2.0f, 1e-5f);
}

// The writer's set, as the demo gets it: every mesh loads with its companions; the lightmap and
// vertex-lighting files carry their headers.
TEST(MeshFileTest, TheFixtureSetLoads)
{
    // The relative paths below end up in this folder, where its ReadFile finds them again, so it
    // must be set up before anything is written.
    CTestFolder folder;
    ASSERT_TRUE(WriteAllMeshFixtures("meshes"));
    for (const char* name : {"triangle", "cube", "cube_faces", "lod", "lod_1", "lodpair", "skinned"})
    {
        std::vector<uint8_t> image;
        ASSERT_TRUE(CFileSystem::ReadWholeFile(std::string("meshes/") + name + ".3da", image)) << name;
        CMesh3DA mesh(std::move(image), CMesh3DA::BuildLevelsInFile);
        EXPECT_FALSE(mesh.IsFailed()) << name;
        EXPECT_TRUE(mesh.CheckMapping()) << name;
    }
    std::vector<uint8_t> image;
    ASSERT_TRUE(CFileSystem::ReadWholeFile("meshes/skinned.3da", image));
    // The mesh is built again with the other mode, and the companion normals are then loaded into
    // it.
    CMesh3DA skinned(std::move(image), CMesh3DA::BuildEveryNode);
    EXPECT_TRUE(skinned.HasLipNodes());
    EXPECT_TRUE(skinned.LoadNormals("meshes/skinned.3da.normals"));
    EXPECT_NE(LoadCollisionMap("meshes/cube.3da.colmap"), nullptr);
    const std::string lightmap = folder.ReadFile("meshes/LMaps/cube_0.lmp");
    // The least size is 28 + 12 * 88 = 1084 bytes; more is allowed. The assertion stops the test
    // before the header reads below could run past a short file.
    ASSERT_GE(lightmap.size(), 12u + 8 + 8 + 12 * (8 + 48 + 24 + 8));
    EXPECT_EQ(lightmap.substr(0, 4), "LMP_");
    EXPECT_EQ(ReadU32LE(reinterpret_cast<const uint8_t*>(lightmap.data()) + 4), 256u);
    const std::string lighting = folder.ReadFile("meshes/LMaps/cube_0.cmp");
    // This size is exact, 24 + 8 + 4 + 4 + 252 = 292 bytes, where the lightmap above only has a
    // lower bound.
    EXPECT_EQ(lighting.size(), 6u * 4 + 8 + 4 + 4 + 12 * 21);  // six header words, the name, one level
}

}  // namespace
