/*
 * Exercises a forest end to end without drawing it: a forest comes either from a placement script
 * named in the constructor or from chunk bytes built in memory, and is then queried, traced,
 * erased from and saved. The fixture supplies the one tree mesh, its collision map, a sloping
 * terrain and the level through which a forest finds that terrain. Expected numbers follow from
 * the mesh, 16 high with a trunk 2 wide, so a change to it moves many of them. Errors are checked
 * by their text in the console or in crash.log, and saving by comparing whole byte arrays.
 */
#include "LandscapeTestSupport.h"
#include "TestEngine.h"

#include "core/MathDispatch.h"
#include "core/Triangle.h"
#include "physics/Physics.h"
#include "platform/FileSystem.h"
#include "render/Render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// Trees without a display: placement scripts, types, levels of detail, billboard choice and
// files, chunks, traces and collision.
namespace
{
using namespace LandscapeFixtures;

// Put in front of the scripts below: the lines with "!" declare each command and its argument
// types before it is used, s for the file name and f for a number.
const char* const TreeDeclarations = "!Object()\r\n!FileName(s)\r\n!Position(f,f,f)\r\n!Scale(f)\r\n!Rotation(f,f)\r\n"
                                 "!NoCollision()\r\n!LODDensityParam(f)\r\n";

// GoogleTest builds a new fixture for each test, so files, terrain and level do not carry over.
// The console is reached through a single instance, which is why the tests note its line count
// before a step.
class CTreesTest : public testing::Test
{
protected:
    CTreesTest()
    {
        CreateSceneManagers(*m_Engine);
        // The tree: a trunk 2 wide and 6 high under a crown 10 wide, 16 high in all, with its
        // collision map.
        const CFixtureMesh tree = MakeTreeMesh("");
        m_Folder.WriteFile("tree.3da", WriteMesh3DA(tree));
        m_Folder.WriteFile("tree.3da.colmap",
                           WriteCollisionMap(MakeCollisionMapNode(CollisionFaces(tree.m_aNodes[0]))));
        // Heights rise twice as fast along x as along z, so a lookup with the two coordinates
        // swapped gives another height.
        m_pTerrain = MakeTerrain(m_Folder, 17, [](int x, int z) { return float(2 * x + z); }, 4000, 1000, 4000);
        m_Level.m_pTerrain = m_pTerrain.get();
    }
    // The trees have given their meshes back; the mesh list frees them as a level's end does.
    ~CTreesTest() override { PurgeUnusedMeshes(); }

    // A tree of the one type at a position (y from the terrain unless given), scaled.
    static CTreeRecord Tree(float x, float y, float z, float scale = 1.0f, int32_t flags = 0)
    {
        CTreeRecord record;
        // The rows are the tree's axes and the last row is its position, so a scale of 2 doubles
        // the axes and leaves the position alone.
        record.m_afMatrix = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, x, y, z, 1};
        // The size is the mesh's height before scaling, whatever scale is passed. Type and shade
        // are left at the record's defaults, and tests that need others set them afterwards.
        record.m_fSize = 16.0f;
        record.m_iFlags = flags;
        return record;
    }

    // Takes a line count noted before the step under test, so lines printed by earlier cases of
    // the same loop are left out.
    std::string Console(size_t before) const { return ConsoleSince(before); }

    // Members are destroyed in reverse order: the level, which only borrows the terrain, goes
    // first, then the terrain, then the engine, and the folder outlives them all. Keep this order
    // when adding members.
    CTestFolder m_Folder;
    CTestEngine m_Engine;
    std::unique_ptr<CTerrain> m_pTerrain;
    CTestLandscapeLevel m_Level;
};

TEST_F(CTreesTest, AScriptPlacesTreesOnTheTerrainAndSharesTypesWhateverTheirCase)
{
    // The first tree asks for y 9999 and must land on the ground instead. The second spells the
    // file name in capitals, the third follows a redeclaration of Rotation with one argument, and
    // the fourth has x = -50, outside the terrain.
    m_Folder.WriteFile("forest.scr",
                       std::string(TreeDeclarations) +
                           "LODDensityParam(1.0)\r\n"
                           "Object() {\r\nFileName(\"tree.3da\")\r\nPosition(100.0,9999.0,200.0)\r\nScale(2.0)\r\n"
                           "Rotation(1.0,-1.0)\r\n}\r\n"
                           "Object() {\r\nFileName(\"TREE.3DA\")\r\nPosition(3000.0,0.0,300.0)\r\nRotation(1.0,1.0)\r\n"
                           "NoCollision()\r\n}\r\n"
                           "!Rotation(f)\r\nObject() {\r\nFileName(\"tree.3da\")\r\nPosition(500.0,0.0,500.0)\r\n"
                           "Rotation(-1.0)\r\n}\r\n"
                           "Object() {\r\nFileName(\"tree.3da\")\r\nPosition(-50.0,0.0,10.0)\r\n}\r\n");
    CTrees trees(&m_Level, "forest.scr");
    ASSERT_TRUE(trees.IsLoaded());
    EXPECT_EQ(trees.GetTypeCount(), 1);
    EXPECT_EQ(trees.CountInstances(), 3);  // the fourth lies off the terrain
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("1 trees of forest.scr are off the terrain"), std::string::npos);

    const CTreeInstance& first = trees.GetGrid().Cell(0, 0).m_aInstances[0];
    EXPECT_FLOAT_EQ(first.m_Matrix.GetPosition().y, m_pTerrain->GetHeight(100, 200, nullptr, 0));
    EXPECT_FLOAT_EQ(first.m_Matrix.GetPosition().x, 100.0f);
    // Stays 16 although this tree is scaled by 2: the scale lives in the matrix, whose first row
    // has length 2.
    EXPECT_FLOAT_EQ(first.m_fSize, 16.0f);
    EXPECT_FLOAT_EQ(first.m_fShade, 1.0f);
    EXPECT_NEAR(first.m_Matrix.GetRow(0).Length(), 2.0f, 1e-5f);
    struct SCase
    {
        const CTreeInstance* m_pTree;
        float m_fDegrees;
        // Rotation(1.0,-1.0) and the one-argument Rotation(-1.0) must give the same negative
        // angle, and Rotation(1.0,1.0) its opposite. The expected 57.21733 is not 57.29578, and
        // the tolerance of 1e-3 tells the two apart, so it must not be rounded.
        int32_t m_iFlags;
    } cases[] = {{&first, -57.21733f, 0},
                 {&trees.GetGrid().Cell(1, 0).m_aInstances[0], 57.21733f, CTreeInstance::FlagNoCollision},
                 {&trees.GetGrid().Cell(0, 0).m_aInstances[1], -57.21733f, 0}};
    for (const SCase& c : cases)
    {
        const CVector3 right = c.m_pTree->m_Matrix.GetRow(0);
        // A turn by an angle a makes the first row (cos a, 0, -sin a) times the scale. The scale
        // cancels in the quotient, so the doubled first tree can be measured like the others.
        EXPECT_NEAR(std::atan2(-right.z, right.x) * 57.29578f, c.m_fDegrees, 1e-3f);
        EXPECT_EQ(c.m_pTree->m_iFlags, c.m_iFlags);
    }
}

TEST_F(CTreesTest, AScriptThatCannotBeReadOrAMissingTerrainLeavesNoTrees)
{
    CTrees missing(&m_Level, "none.scr");
    EXPECT_FALSE(missing.IsLoaded());
    // This script is readable and names an existing mesh, so the failure below comes from the
    // level without a terrain and not from the file.
    m_Folder.WriteFile("one.scr", std::string(TreeDeclarations) + "Object() {\r\nFileName(\"tree.3da\")\r\n}\r\n");
    CTestLandscapeLevel bare;
    CTrees noTerrain(&bare, "one.scr");
    EXPECT_FALSE(noTerrain.IsLoaded());
    // A forest that failed to load must still answer a trace, with no hit.
    CVector3 end = {0, -10, 0};
    EXPECT_FALSE(noTerrain.TraceSegment({0, 10, 0}, end, nullptr));
}

TEST_F(CTreesTest, LevelsOfDetailFollowSizeDistanceAndTheFactor)
{
    CTrees trees(&m_Level);
    CTreeInstance tree;
    tree.m_fSize = 2.0f;
    tree.m_Matrix = {150, 0, 0, 0, 0, 150, 0, 0, 0, 0, 150, 0, 0, 0, 0, 1};  // s = 300
    // The tree stands at the origin and the eye on the x axis, so x is the distance. A limit
    // belongs to the farther level: 499 is still level 0 and 500 is level 1, 1999 is level 1 and
    // 2000 is level 2.
    struct SCase
    {
        float m_fDistance;
        int m_iLevel;
    } cases[] = {{0, 0}, {499, 0}, {500, 1}, {1999, 1}, {2000, 2}, {1e7f, 2}};
    for (const SCase& c : cases)
        EXPECT_EQ(trees.ChooseLevel(tree, {c.m_fDistance, 0, 0}, 1.0f), c.m_iLevel) << c.m_fDistance;
    // A tree of no size is a billboard at any distance, never a level past them.
    tree.m_fSize = 0.0f;
    EXPECT_EQ(trees.ChooseLevel(tree, {1e6f, 0, 0}, 1.0f), 2);
    EXPECT_EQ(trees.ChooseLevel(tree, {0, 0, 0}, 1.0f), 0);
}

TEST_F(CTreesTest, BillboardsBlendTheTwoViewsNearestTheCamera)
{
    const float r = 0.70710678f;
    // The cases fix which side each view serves: 0 for -z, 1 for +x, 2 for +z and 3 for -x. The
    // blend is the weight of the second view: 0 on the first view's axis, 0.5 at 45 degrees and 1
    // on the second's. Eyes at distance 1 and at distance 100 are mixed, as only the direction
    // counts. On an axis two neighbours are equally near, and the table fixes which one is named.
    struct SCase
    {
        CVector3 m_vEye;
        int m_iFirst, m_iSecond;
        float m_fBlend;
    } cases[] = {{{100, 0, 0}, 1, 2, 0.0f},     {{r, 0, r}, 1, 2, 0.5f},   {{0, 0, 100}, 1, 2, 1.0f},
                 {{-r, 0, r}, 2, 3, 0.5f},      {{r, 0, -r}, 1, 0, 0.5f},  {{-r, 0, -r}, 0, 3, 0.5f},
                 {{0, 0, -100}, 1, 0, 1.0f}};
    for (const SCase& c : cases)
    {
        int first, second;
        float blend;
        CTrees::ChooseBillboards(IdentityMatrix, c.m_vEye, first, second, blend);
        EXPECT_EQ(first, c.m_iFirst) << c.m_vEye.x << " " << c.m_vEye.z;
        EXPECT_EQ(second, c.m_iSecond) << c.m_vEye.x << " " << c.m_vEye.z;
        EXPECT_NEAR(blend, c.m_fBlend, 1e-5f) << c.m_vEye.x << " " << c.m_vEye.z;
    }
    // Fully opaque up to 2 s / f, fading out to the type's range.
    CTrees trees(&m_Level);
    EXPECT_EQ(trees.BillboardAlpha(2000.0f, 300.0f, 22000.0f), 255);
    // The fade here runs from 2000 to 22000, so 12000 is halfway: half of 255 is 127.5, which
    // rounds up to 128.
    EXPECT_EQ(trees.BillboardAlpha(12000.0f, 300.0f, 22000.0f), 128);
    EXPECT_EQ(trees.BillboardAlpha(22000.0f, 300.0f, 22000.0f), 0);
    // The range of 1000 ends before the fade would begin, and the result must still be 0 rather
    // than a negative or wrapped value.
    EXPECT_EQ(trees.BillboardAlpha(30000.0f, 300.0f, 1000.0f), 0);
}

TEST_F(CTreesTest, BillboardFilesAreCheckedWithTheirOwnMessages)
{
    CBillboardFixture good;
    good.m_aRecords = QuarterRecords();
    good.m_afBox = {-5, 0, -5, 5, 16, 5};
    struct SCase
    {
        const char* m_sWhat;
        std::vector<uint8_t> m_aFile;  // empty: no file
        bool m_bLoaded;
        const char* m_sMessage;
    };
    // Each case starts from a copy of the good file and alters it in one place, so the message it
    // brings can have no other cause.
    auto with = [&](const std::function<void(CBillboardFixture&)>& change) {
        CBillboardFixture billboard = good;
        change(billboard);
        return BillboardFile(billboard);
    };
    // One byte short of complete: a read that comes up short at the very end must fail just like
    // the file cut to 100 bytes below.
    std::vector<uint8_t> shortPixels = BillboardFile(good);
    shortPixels.resize(shortPixels.size() - 1);
    std::vector<uint8_t> shortHeader = BillboardFile(good);
    shortHeader.resize(100);
    const SCase cases[] = {
        {"good", BillboardFile(good), true, ""},
        {"missing", {}, false, "[CTrees::LoadBilboards] Nie mozna otworzyc pliku z bilboardami : tree.bbd\n"},
        {"signature", with([](CBillboardFixture& b) { b.m_sSignature = "BBX_"; }), false,
         "[CTrees::LoadBilboards] Nieznany rodzaj pliku tree.bbd. Niepoprawna sygnatura.\n"},
        {"version", with([](CBillboardFixture& b) { b.m_iVersion = 2; }), false,
         "[CTrees::LoadBilboards] Nieprawidlowa wersja pliku tree.bbd.\n"},
        {"count", with([](CBillboardFixture& b) { b.m_iCount = 3; }), false,
         "[CTrees::LoadBilboards] Obecnie obsługiwane są tylko pliki z bilboardami zawierającymi 4 bilboardy.\n"},
        {"short pixels", shortPixels, false, "[CTrees::LoadBilboards] Bląd odczytu pliku tree.bbd\n"},
        {"short header", shortHeader, false, "[CTrees::LoadBilboards] Bląd odczytu pliku tree.bbd\n"},
        {"no width", with([](CBillboardFixture& b) { b.m_iWidth = 0; }), false,
         "[CTrees::LoadBilboards] Niepoprawny obraz w pliku tree.bbd (0 x 4, 32 bitow).\n"},
        {"huge", with([](CBillboardFixture& b) {
             // At 32 bits a pixel this would be 40,000,000,000 bytes, more than a 32-bit size can
             // hold, so the dimensions have to be refused on their own. The four pixel bytes keep
             // the fixture's file small.
             b.m_iWidth = b.m_iHeight = 100000;
             b.m_aPixels = {1, 2, 3, 4};
         }),
         false,
         "[CTrees::LoadBilboards] Niepoprawny obraz w pliku tree.bbd (100000 x 100000, 32 bitow).\n"},
        {"depth", with([](CBillboardFixture& b) { b.m_iBitsPerPixel = 12; }), false,
         "[CTrees::LoadBilboards] Niepoprawny obraz w pliku tree.bbd (4 x 4, 12 bitow).\n"},
    };
    CTrees trees(&m_Level);
    for (const SCase& c : cases)
    {
        // The good case leaves its file behind. Without this removal the "missing" case, which
        // writes none, would load that file and pass for good.
        CFileSystem::RemoveFile("tree.bbd");
        if (!c.m_aFile.empty())
            m_Folder.WriteFile("tree.bbd", c.m_aFile);
        // A new type for each case, so that the loaded flag and the image of the good file cannot
        // show up in a later one.
        CTreeType type;
        const size_t before = CConsole::Instance().LineCount();
        EXPECT_EQ(trees.LoadBilboards(type, "tree.3da"), c.m_bLoaded) << c.m_sWhat;
        EXPECT_EQ(type.m_bBillboardsLoaded, c.m_bLoaded) << c.m_sWhat;
        // Compared whole, not searched: a good file must print nothing, and a bad one must print
        // its own message and no second one.
        EXPECT_EQ(Console(before), c.m_sMessage) << c.m_sWhat;
        if (c.m_bLoaded)
        {
            EXPECT_FLOAT_EQ(type.m_BillboardBox.m_vMax.y, 16.0f);
            EXPECT_FLOAT_EQ(type.m_aBillboards[2].m_afCoords[2][0], 0.75f);
            EXPECT_EQ(type.m_pBillboardImage->m_uWidth, 4u);
        }
    }
}

TEST_F(CTreesTest, ChunksOfTheGridParametersAndGrassAreWrittenBackAsRead)
{
    CTreesFixture fixture;
    fixture.m_aTypes = {{"tree.3da", 0, 1.5f, {}}, {"grass.tga", 2, 0.5f, {1, 2, 3, 4, 5, 6, 7, 8}}};
    fixture.m_aTrees = {Tree(100, 5, 100), Tree(2500, 7, 300, 2.0f, CTreeInstance::FlagNoCollision),
                        Tree(3900, 1, 3900), Tree(120, 5, 130, 1.0f, CTreeInstance::FlagGrass)};
    // The fourth tree is the grass, so it has to name the second type, grass.tga.
    fixture.m_aTrees[3].m_iType = 1;
    fixture.m_aTrees[3].m_fShade = 0.5f;
    fixture.m_fVisibilityRange = 15000.0f;
    // No getter is asked for this value; the byte comparison at the end is what shows that it
    // survives loading and saving.
    fixture.m_fReserved = 3.0f;
    fixture.m_fLODFactor = 0.4f;
    const std::vector<uint8_t> chunks = TreesChunks(fixture).Bytes();
    CTrees trees(&m_Level);
    testing::internal::CaptureStderr();
    LoadFromChunks(trees, chunks);
    // The load time is a note of crash.log, not an error for standard error.
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Czas ladowania drzew"), std::string::npos);
    EXPECT_EQ(trees.CountInstances(), 4);
    EXPECT_EQ(trees.GetTypeCount(), 2);
    EXPECT_EQ(trees.GetType(0).m_iMeshCount, 1);
    EXPECT_FLOAT_EQ(trees.GetVisibilityRange(), 15000.0f);
    EXPECT_FLOAT_EQ(trees.GetLODFactor(), 0.4f);
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("Czas ladowania drzew = "), std::string::npos);
    EXPECT_EQ(SavedBytes(trees), chunks);
}

TEST_F(CTreesTest, ATypeNameThatFillsItsFieldStopsAtItsEnd)
{
    CTreesFixture fixture;
    // The grass flag (2) follows the name: its first byte is not zero.
    fixture.m_aTypes = {{"tree.3da", 0, 1.0f, {}}, {std::string(127, 'g'), 2, 0.5f, {}}};
    fixture.m_aTrees = {Tree(100, 5, 100)};
    std::vector<uint8_t> chunks = TreesChunks(fixture).Bytes();
    // The writer leaves a terminator in the 128th byte: fill it.
    const std::string name(127, 'g');
    // Finds the start of the name field in the raw bytes. The checks after it confirm the layout
    // before a byte is overwritten: the terminator at offset 127 and the flags right behind the
    // field at 128.
    const auto at = std::search(chunks.begin(), chunks.end(), name.begin(), name.end());
    ASSERT_NE(at, chunks.end());
    ASSERT_EQ(at[127], 0);
    ASSERT_EQ(at[128], 2);
    at[127] = 'g';
    CTrees trees(&m_Level);
    LoadFromChunks(trees, chunks);
    ASSERT_EQ(trees.GetTypeCount(), 2);
    // Exactly 128 characters: a reader looking for a terminator would run on into the flags, whose
    // first byte is 2, and return a longer name.
    EXPECT_EQ(trees.GetType(1).m_sName, std::string(128, 'g'));
    EXPECT_EQ(trees.GetType(1).m_iFlags, 2);
    EXPECT_EQ(trees.CountInstances(), 1);
    EXPECT_EQ(SavedBytes(trees), chunks);
}

TEST_F(CTreesTest, SizesAreMadeAgainFromTheMeshesAndCellBoxesFromTheTrees)
{
    CTreesFixture fixture;
    fixture.m_aTypes = {{"tree.3da", 0, 1.0f, {}}, {"gone.3da", 0, 1.0f, {}}};
    fixture.m_aTrees = {Tree(100, 0, 100, 2.0f), Tree(300, 0, 300)};
    // Both trees are saved with the wrong size of 3, so the checks show which one is replaced by
    // the mesh's 16.
    fixture.m_aTrees[0].m_fSize = 3.0f;
    fixture.m_aTrees[1].m_iType = 1;
    fixture.m_aTrees[1].m_fSize = 3.0f;
    CTrees trees(&m_Level);
    const size_t before = CConsole::Instance().LineCount();
    LoadFromChunks(trees, TreesChunks(fixture).Bytes());
    EXPECT_NE(Console(before).find("ERROR: no tree gone.3da\n"), std::string::npos);
    const CTreeCell& cell = trees.GetGrid().Cell(0, 0);
    EXPECT_FLOAT_EQ(cell.m_aInstances[0].m_fSize, 16.0f);
    EXPECT_FLOAT_EQ(cell.m_aInstances[1].m_fSize, 3.0f);  // no mesh: kept
    EXPECT_FLOAT_EQ(cell.m_Box.m_vMax.y, 32.0f);           // 16 scaled by 2
    // The box reaches half the size times the scale to each side, 100 - 8 * 2 = 84, and not the
    // crown's real half width, which would give 90.
    EXPECT_FLOAT_EQ(cell.m_Box.m_vMin.x, 84.0f);
}

TEST_F(CTreesTest, HostileGridChunksAreRefusedOrTrimmed)
{
    // Builds a grid chunk whose declared counts can disagree with its content. The payload is the
    // bounds, the inverse cell sizes (0.0005 = 1 / 2000), the numbers of cells, the trees of each
    // cell, then the types.
    auto grid = [](int32_t cellsX, int32_t cellsZ, std::vector<int32_t> counts, int32_t types) {
        CChunkWriter payload;
        payload.F32(0).F32(0).F32(2000).F32(2000).F32(0.0005f).F32(0.0005f).S32(cellsX).S32(cellsZ);
        for (int32_t count : counts)
        {
            payload.S32(count);
            // At most four trees are written whatever the count says, so a count of 1000000 points
            // far beyond the chunk and a negative one is followed by no tree.
            for (int32_t i = 0; i < count && i < 4; ++i)
            {
                for (float value : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 10.f, 0.f, 10.f, 1.f})
                    payload.F32(value);
                // The second tree of a cell names type 7. With two trees and one type declared,
                // that tree is dropped and the other stays.
                payload.S32(i == 1 ? 7 : 0).F32(1).F32(1).S32(0);
            }
        }
        payload.S32(types);
        // All 33 types are really written, so that case is refused for the limit of 32 and not for
        // a lack of bytes.
        for (int32_t i = 0; i < types && i < 40; ++i)
            payload.Raw(std::vector<uint8_t>(128, 0)).S32(2).F32(1);
        return CChunkWriter().Chunk(12, payload).Bytes();
    };
    struct SCase
    {
        const char* m_sWhat;
        std::vector<uint8_t> m_aChunk;
        int m_iTrees;
        const char* m_sMessage;
    } cases[] = {
        {"type index out of range", grid(1, 1, {2}, 1), 1, "1 trees name no tree type"},
        {"huge grid", grid(100000, 100000, {}, 0), 0, "the tree grid of 100000 x 100000 cells does not fit"},
        {"negative grid", grid(-1, 4, {}, 0), 0, "the tree grid of -1 x 4 cells does not fit"},
        {"negative count", grid(1, 1, {-3}, 0), 0, "a tree cell declares -3 trees beyond its chunk"},
        {"count beyond the chunk", grid(1, 1, {1000000}, 0), 0, "a tree cell declares 1000000 trees"},
        {"33 types", grid(1, 1, {1}, 33), 0, "33 tree types do not fit the chunk (at most 32)"},
        {"types beyond the chunk", grid(1, 1, {1}, 5) , 1, ""},
    };
    for (const SCase& c : cases)
    {
        CTrees trees(&m_Level);
        std::vector<uint8_t> chunk = c.m_aChunk;
        // This case is picked out by its label, here and in the count check below, so renaming it
        // in the table means changing all three places.
        if (std::string(c.m_sWhat) == "types beyond the chunk")
        {
            chunk.resize(chunk.size() - 100);
            // Writes the new payload length into the chunk header, low byte first, after its
            // two-byte number. The payload of 800 bytes is now 700, stored as 188 and 2. The
            // header thus agrees with the bytes present, and it is the type list inside that runs
            // out, in its last type.
            chunk[2] = uint8_t(chunk.size() - 6), chunk[3] = uint8_t((chunk.size() - 6) >> 8), chunk[4] = chunk[5] = 0;
        }
        // crash.log keeps growing across the cases, so only the part added by this one is
        // searched.
        const size_t before = m_Folder.ReadFile("crash.log").size();
        LoadFromChunks(trees, chunk);
        const std::string logged = m_Folder.ReadFile("crash.log").substr(before);
        if (*c.m_sMessage)
        {
            EXPECT_NE(logged.find(c.m_sMessage), std::string::npos) << c.m_sWhat << "\n" << logged;
        }
        // For the shortened chunk no tree is expected, whatever its table entry says: a broken
        // type list costs the trees read before it too.
        EXPECT_EQ(trees.CountInstances(), c.m_sWhat == std::string("types beyond the chunk") ? 0 : c.m_iTrees)
            << c.m_sWhat;
    }
    // Parameters and grass of the wrong size are ignored.
    CTrees trees(&m_Level);
    // Neither chunk has the size it should, so the visibility range must keep its default of
    // 22000.
    LoadFromChunks(trees, CChunkWriter().Chunk(15, std::vector<uint8_t>(8, 0)).Chunk(30, std::vector<uint8_t>(7, 0)).Bytes());
    EXPECT_FLOAT_EQ(trees.GetVisibilityRange(), 22000.0f);
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("the tree parameters hold 8 bytes instead of 12"), std::string::npos);
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("the grass parameters hold 7 bytes for 0 tree types"),
              std::string::npos);
}

TEST_F(CTreesTest, TheOldPlacementChunkBecomesInstances)
{
    CChunkWriter payload;
    payload.F32(0).F32(0).F32(2000).F32(2000).F32(0.0005f).F32(0.0005f).S32(1).S32(1);
    // One tree: position 500, 20, 600, scale 3, a turn of 90 degrees, type 0, the square of a
    // size, and a flag. It has no matrix and no shade, so loading has to make the first and set
    // the second to 1.
    payload.S32(1).F32(500).F32(20).F32(600).F32(3).F32(90).S32(0).F32(64).S32(1);
    payload.S32(1).Raw(std::vector<uint8_t>(128, 0));
    std::vector<uint8_t> bytes = payload.Bytes();
    // The type's name is the last 128 bytes of the payload; unlike in the newer grid chunk, no
    // flags or factor follow it. The bytes after the eight copied ones stay zero and end the name.
    std::memcpy(bytes.data() + bytes.size() - 128, "tree.3da", 8);
    CTrees trees(&m_Level);
    LoadFromChunks(trees, CChunkWriter().Chunk(10, bytes).Bytes());
    ASSERT_EQ(trees.CountInstances(), 1);
    const CTreeInstance& tree = trees.GetGrid().Cell(0, 0).m_aInstances[0];
    EXPECT_FLOAT_EQ(tree.m_Matrix.GetPosition().z, 600.0f);
    // Row 0 after a turn of 90 degrees is (0, 0, -1), times the scale of 3.
    EXPECT_NEAR(tree.m_Matrix.GetRow(0).z, -3.0f, 1e-5f);  // turned 90 degrees, scaled by 3
    EXPECT_FLOAT_EQ(tree.m_fShade, 1.0f);
    EXPECT_EQ(tree.m_iFlags, CTreeInstance::FlagNoCollision);
    EXPECT_FLOAT_EQ(tree.m_fSize, 16.0f);  // from the mesh, not sqrt(64)
}

TEST_F(CTreesTest, TracesAndCollisionMeetTheTrunksOfTreesThatCollide)
{
    CTreesFixture fixture;
    fixture.m_aTypes = {{"tree.3da", 0, 1.0f, {}}};
    fixture.m_aTrees = {Tree(1000, 0, 1000), Tree(1000, 0, 1200, 1.0f, CTreeInstance::FlagNoCollision)};
    CTrees trees(&m_Level);
    LoadFromChunks(trees, TreesChunks(fixture).Bytes());

    CSegmentTrace record;
    // The options are set before the trace, as they ask for the normal and the parameter that are
    // checked after it.
    record.m_iOptions = CSegmentTrace::WantNormal | CSegmentTrace::WantParameter;
    CVector3 end = {1010, 3, 1000};
    ASSERT_TRUE(trees.TraceSegment({990, 3, 1000}, end, &record));
    // The trace moves the end to the hit. The trunk is 2 wide around x = 1000, so its near face is
    // at 999, which is 9 of the segment's 20 units: the parameter is 0.45. The normal points back
    // towards the start.
    EXPECT_NEAR(end.x, 999.0f, 1e-3f);
    EXPECT_NEAR(record.m_fParameter, 0.45f, 1e-4f);
    EXPECT_NEAR(record.m_vNormal.x, -1.0f, 1e-4f);
    CVector3 past = {1010, 3, 1200};
    EXPECT_FALSE(trees.TraceSegment({990, 3, 1200}, past, nullptr));
    CVector3 over = {1010, 30, 1000};
    EXPECT_FALSE(trees.TraceSegment({990, 30, 1000}, over, nullptr));

    CPagedArray<CTriangle> triangles(64);
    CPagedArray<CCollisionOwnerRange> ranges(8);
    // The last argument scales the corners handed back, while the box is in world units: the tree
    // at x = 1000 comes out around 500.
    trees.GatherCollision(triangles, ranges, {{995, 0, 995}, {1005, 3, 1005}}, {0.5f, 1.0f, 0.5f});
    ASSERT_GT(triangles.GetCount(), 0);
    ASSERT_EQ(ranges.GetCount(), 1);
    EXPECT_EQ(ranges.GetAt(0)->m_iFirst, 0);
    // The range includes its last index, so one tree owning every triangle runs from 0 to the
    // count less one.
    EXPECT_EQ(ranges.GetAt(0)->m_iLast, triangles.GetCount() - 1);
    EXPECT_EQ(ranges.GetAt(0)->m_pOwner, &trees.GetGrid().Cell(0, 0).m_aInstances[0]);
    for (int i = 0; i < triangles.GetCount(); ++i)
        for (const CVector3& corner : triangles.GetAt(i)->m_avCorner)
        {
            EXPECT_GE(corner.x, 497.0f);  // world x 994 .. 1006, halved
            EXPECT_LE(corner.x, 503.0f);
        }
}

// The forest of the erase tests: trees in two cells of the first row, one of them not erasable,
// and one in the far corner.
CTreesFixture EraseForest(const std::vector<CTreeRecord>& trees)
{
    CTreesFixture fixture;
    fixture.m_aTypes = {{"tree.3da", 0, 1.0f, {}}};
    fixture.m_aTrees = trees;
    return fixture;
}

// The editor's erase: what its segment meets from the front leaves the forest, and the level
// saved afterwards holds the rest in their order, with the cells' boxes made again.
TEST_F(CTreesTest, TheEraseTakesTheErasableTreesItsSegmentMeetsFromTheFront)
{
    const CTreeRecord a = Tree(1000, 0, 1000), b = Tree(1000, 0, 1200),
                      kept = Tree(1000, 0, 1400, 1.0f, CTreeInstance::FlagNoCollision), d = Tree(3000, 0, 1000),
                      corner = Tree(3000, 0, 3000);
    CTrees trees(&m_Level);
    LoadFromChunks(trees, TreesChunks(EraseForest({a, b, kept, d, corner})).Bytes());
    ASSERT_EQ(trees.CountInstances(), 5);
    EXPECT_FLOAT_EQ(trees.GetGrid().Cell(0, 0).m_Box.m_vMin.z, 992.0f);

    // The cases share one forest and run in order, so earlier erasures count. The back-face case
    // needs the tree at z = 1000 still standing, or it would prove nothing. The fifth case then
    // takes that tree and the one at x = 3000, and the last takes the tree at z = 1200 through its
    // crown, 2 and 3 units off the trunk's middle: five trees become two.
    struct SCase
    {
        const char* m_sWhat;
        CVector3 m_vStart, m_vEnd;
        int m_iErased;
    } cases[] = {
        {"over the empty ground between the trees", {0, 3, 1100}, {4000, 3, 1100}, 0},
        {"above every crown", {0, 30, 1000}, {4000, 30, 1000}, 0},
        {"out of a trunk: its back faces", {1000, 3, 1000}, {1000, 3, 1010}, 0},
        {"through the tree that is not erasable", {990, 3, 1400}, {1010, 3, 1400}, 0},
        {"through the trunks of two cells", {0, 3, 1000}, {4000, 3, 1000}, 2},
        {"down onto a crown", {1002, 100, 1203}, {1002, -100, 1203}, 1},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(trees.EraseTreesOnSegment(c.m_vStart, c.m_vEnd), c.m_iErased) << c.m_sWhat;

    EXPECT_EQ(trees.CountInstances(), 2);
    const CTreeCell& first = trees.GetGrid().Cell(0, 0);
    EXPECT_FLOAT_EQ(first.m_Box.m_vMin.z, 1392.0f);  // the kept tree's box alone
    EXPECT_FLOAT_EQ(first.m_Box.m_vMax.z, 1408.0f);
    EXPECT_GT(trees.GetGrid().Cell(1, 0).m_Box.m_vMin.x, trees.GetGrid().Cell(1, 0).m_Box.m_vMax.x);  // empty
    // Equal to a forest built from the two survivors alone, so erasing leaves no trace in the
    // saved level.
    EXPECT_EQ(SavedBytes(trees), TreesChunks(EraseForest({kept, corner})).Bytes());
}

// The trees one query meets are gathered in buffers that grow as a query needs them: a row of
// more trees than they first hold is met whole, by the erase and again by a later trace.
TEST_F(CTreesTest, AQueryMeetsEveryTreeOfARowLongerThanItsFirstBuffers)
{
    // Trees stand 5 apart from x = 5 to 3500, with trunks 2 wide, so a segment at height 3 passes
    // under the crowns and through gaps of 3 between the trunks.
    std::vector<CTreeRecord> row;
    for (int i = 1; i <= 700; ++i)
        row.push_back(Tree(float(i) * 5.0f, 0, 1000));
    CTrees trees(&m_Level);
    LoadFromChunks(trees, TreesChunks(EraseForest(row)).Bytes());
    ASSERT_EQ(trees.CountInstances(), 700);
    // Above the row every tree is a candidate and none is met.
    CVector3 over = {4000, 30, 1000};
    EXPECT_FALSE(trees.TraceSegment({0, 30, 1000}, over, nullptr));
    // The 200th trunk is centred on x = 1000 and the next one begins at 1004, so a segment ending
    // at 1003 takes exactly 200.
    EXPECT_EQ(trees.EraseTreesOnSegment({0, 3, 1000}, {1003, 3, 1000}), 200);
    EXPECT_EQ(trees.CountInstances(), 500);
    CVector3 end = {4000, 3, 1000};
    ASSERT_TRUE(trees.TraceSegment({1002, 3, 1000}, end, nullptr));
    EXPECT_NEAR(end.x, 1004.0f, 1e-3f);  // the first trunk left, at 1005
    EXPECT_EQ(trees.EraseTreesOnSegment({0, 3, 1000}, {4000, 3, 1000}), 500);
    EXPECT_EQ(trees.CountInstances(), 0);
}

TEST_F(CTreesTest, AForestWhosePlacementFileFailedErasesNothing)
{
    CTrees trees(&m_Level, "none.scr");
    ASSERT_FALSE(trees.IsLoaded());
    // Trees read into it afterwards stay as they are.
    LoadFromChunks(trees, TreesChunks(EraseForest({Tree(1000, 0, 1000)})).Bytes());
    // The tree really is there and the segment below crosses its trunk from the front, so the zero
    // comes from the failed load and not from a miss.
    ASSERT_EQ(trees.CountInstances(), 1);
    EXPECT_EQ(trees.EraseTreesOnSegment({990, 3, 1000}, {1010, 3, 1000}), 0);
    EXPECT_EQ(trees.CountInstances(), 1);
}
}  // namespace
