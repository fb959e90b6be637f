/*
 * Checks how the mesh list loads, shares, counts and drops meshes, and how the materials of a
 * loaded mesh come out of its textures, the name lists and its material script. The tests build a
 * small mesh in memory, write it to the test folder, load it by name through m_pMeshes, and then
 * compare the entries, materials and log files with exact values. Files have to be written before
 * the load that needs them, because that load reads them from the folder. The log helper keeps its
 * place between calls, so what it returns depends on what was read before.
 */
#include "core/Console.h"
#include "render/Mesh3DA.h"
#include "render/Render.h"

#include "SceneTestSupport.h"

#include <string>

namespace
{

// One triangle whose single material names the textures given (mapping channel 1 each).
CFixtureMesh TexturedTriangle(const std::vector<std::string>& textures)
{
    // The order of the names becomes the order of the texture stages. An empty list still gives
    // one material, with no stage in it.
    CFixtureMesh mesh = MakeTriangleMesh();
    CFixtureMaterial material;
    for (const std::string& texture : textures)
        material.m_aTextures.push_back({texture, 1});
    mesh.m_aMaterials = {material};
    CFixtureNode& node = mesh.m_aNodes[0];
    // The triangle uses material 0, and its corners 0, 1, 2 take the three coordinates of channel
    // 1, the channel that the textures above are mapped to.
    node.m_aMaterials = {0};
    node.m_aChannels[1].m_aTriangles = {{0, 1, 2}};
    node.m_aChannels[1].m_aCoords = {{0, 0}, {1, 0}, {0.5f, 1}};
    return mesh;
}

// Adds two textures to the shared scene fixture, one opaque and one half transparent, so that
// tests can tell material states apart by texture alone.
class MeshListTest : public CSceneTest
{
protected:
    void SetUp() override
    {
        CSceneTest::SetUp();
        m_Folder.WriteFile("stone.png", SolidPNG(2, 2, 90, 90, 90));
        // Four pixels of four channels make the 16 bytes. Each byte is 128, so the alpha is about
        // half everywhere, and that is what sets this texture apart from the opaque stone.
        m_Folder.WriteFile("glass.png", EncodePNG(2, 2, 6, 8, std::vector<uint8_t>(16, 128)));
    }

    // Loads a mesh written from the fixture, with one reference.
    CMesh3DA* Load(const std::string& path, const CFixtureMesh& fixture)
    {
        // The file is written again on each call, but a name the list already holds gives back the
        // held mesh. Tests that want another mesh need another name.
        WriteMesh(path, fixture);
        return m_pMeshes->Load(path, 1, 0, true);
    }

    // pMesh must not be null. The index counts the mesh's own materials, while the material
    // returned may be shared with other meshes.
    const CMaterial* MaterialOf(const CMesh3DA* pMesh, int i = 0) { return pMesh->m_pMaterials->Get(i); }

    // What the tests logged since the last call.
    std::string NewLog()
    {
        // The whole log is read and cut at the old length. With nothing added the cut falls at the
        // end and gives an empty string; a log that had become shorter would make substr throw.
        const std::string log = m_Folder.ReadFile("crash.log");
        const std::string fresh = log.substr(m_uLogged);
        m_uLogged = log.size();
        return fresh;
    }

    // Length of crash.log already handed out by NewLog. GoogleTest builds a new fixture object for
    // each test, so it starts at 0 every time.
    size_t m_uLogged = 0;
};

TEST_F(MeshListTest, NamesAreSharedWhateverTheirSpellingAndLength)
{
    CMesh3DA* pMesh = Load("Data/Meshes/Box.3da", MakeTriangleMesh());
    ASSERT_NE(pMesh, nullptr);
    EXPECT_EQ(m_pMeshes->Load("./data/meshes/box.3DA", 1, 0, true), pMesh);
    EXPECT_EQ(m_pMeshes->Load(".\\DATA\\Meshes\\BOX.3da", 1, 0, false), pMesh);
    EXPECT_EQ(m_pMeshes->Load("/Data/Meshes/Box.3da", 1, 0, true), pMesh);
    ASSERT_EQ(m_pMeshes->GetEntryCount(), 1);
    // The entry keeps the spelling of the first request, with "/" turned to "\". The later
    // spellings find it but do not rename it.
    EXPECT_EQ(m_pMeshes->GetEntryName(0), "Data\\Meshes\\Box.3da");
    // Four requests make four references, although the third passed false. The flag matters when a
    // mesh is first entered; finding a held one adds a reference either way.
    EXPECT_EQ(m_pMeshes->GetEntryRefCount(0), 4);

    // A name past 63 characters is still found again by its whole name.
    const std::string longName = "Data/Meshes/" + std::string(54, 'x') + ".3da";
    // 12 characters of folder, 54 of "x" and 4 of extension make 70, which is past the 63 that
    // matter here.
    ASSERT_EQ(longName.size(), 70u);
    CMesh3DA* pLong = Load(longName, MakeTriangleMesh());
    ASSERT_NE(pLong, nullptr);
    EXPECT_EQ(m_pMeshes->Load(longName, 1, 0, true), pLong);
    EXPECT_EQ(m_pMeshes->GetEntryCount(), 2);
    // ... and a name that differs only after character 63 is another mesh.
    const std::string otherLong = "Data/Meshes/" + std::string(53, 'x') + "y.3da";
    // The two long names agree in their first 65 characters and part at the 66th, so a comparison
    // cut off at 63 would wrongly return pLong.
    CMesh3DA* pOther = Load(otherLong, MakeTriangleMesh());
    EXPECT_NE(pOther, pLong);
    EXPECT_EQ(m_pMeshes->GetEntryCount(), 3);
}

TEST_F(MeshListTest, OnlyExistingThreeDAFilesLoad)
{
    // All three files hold a valid mesh, so it is the name alone that gets them refused.
    WriteMesh("mesh.god", MakeTriangleMesh());
    WriteMesh("mesh.obj", MakeTriangleMesh());
    WriteMesh("mesh", MakeTriangleMesh());
    EXPECT_EQ(m_pMeshes->Load("mesh.god", 1, 0, true), nullptr);
    EXPECT_EQ(m_pMeshes->Load("mesh.obj", 1, 0, true), nullptr);
    EXPECT_EQ(m_pMeshes->Load("mesh", 1, 0, true), nullptr);
    EXPECT_EQ(m_pMeshes->Load("missing.3da", 1, 0, true), nullptr);
    EXPECT_EQ(m_pMeshes->GetEntryCount(), 0);
    // A wrong extension or a missing file is refused silently, unlike a file whose content is
    // refused.
    EXPECT_EQ(m_Folder.ReadFile("crash.log"), "");
}

// A file the mesh refuses is no mesh: the list says why and keeps nothing, and a model of it
// reports its load as failed instead of holding an empty mesh that draws nothing.
TEST_F(MeshListTest, ARefusedFileIsNoMeshAndItsModelFailsToLoad)
{
    std::vector<uint8_t> bytes = WriteMesh3DA(MakeTriangleMesh());
    // The expected version 257 is 0x0101 with its low byte at offset 4. Clearing that byte leaves
    // 0x0100, which is 256.
    bytes[4] = 0;  // version 256
    m_Folder.WriteFile("Data/Bad.3da", bytes);
    EXPECT_EQ(m_pMeshes->Load("Data/Bad.3da", 1, 0, true), nullptr);
    EXPECT_EQ(m_pMeshes->GetEntryCount(), 0);
    EXPECT_EQ(NewLog(), "[MeshList] mesh Data/Bad.3da not loaded!\n"
                        "[MeshList] Data/Bad.3da: not a mesh file of version 257\n");

    // The same refusal seen from a scene object: Load returns false, the model remembers the
    // failure and has no elements, and the list still gains no entry.
    CSceneObject object({0, 0, -10});
    EXPECT_FALSE(object.Load(&m_Level, "Data/Bad.3da"));
    EXPECT_TRUE(object.m_Model.IsLoadFailed());
    EXPECT_EQ(object.m_Model.GetElementCount(), 0);
    EXPECT_EQ(m_pMeshes->GetEntryCount(), 0);
}

TEST_F(MeshListTest, UnreferencedMeshesGoWithThePurgeAndTheRestMoveUp)
{
    CMesh3DA* pA = Load("a.3da", MakeTriangleMesh());
    CMesh3DA* pB = Load("b.3da", MakeTriangleMesh());
    CMesh3DA* pC = Load("c.3da", MakeTriangleMesh());
    m_pMeshes->Load("a.3da", 1, 0, true);
    m_pMeshes->Load("a.3da", 1, 0, true);
    // One reference from the first load and two from the repeats. The loop below has to give back
    // all three before the purge may take the mesh.
    EXPECT_EQ(m_pMeshes->GetEntryRefCount(0), 3);
    EXPECT_EQ(m_pMeshes->GetAddedIndex(pC), 2);
    for (int i = 0; i < 3; ++i)
        m_pMeshes->Release(pA);
    m_pMeshes->Release(pC);
    m_pMeshes->Release(nullptr);  // unknown: ignored
    EXPECT_EQ(m_pMeshes->GetEntryRefCount(0), 0);
    EXPECT_EQ(m_pMeshes->GetEntryCount(), 3);  // releasing destroys nothing
    m_pMeshes->PurgeUnused();
    ASSERT_EQ(m_pMeshes->GetEntryCount(), 1);
    // b held its reference, so it survives and moves from entry 1 to entry 0 as a goes. pA and pC
    // must not be used after the purge.
    EXPECT_EQ(m_pMeshes->GetEntryMesh(0), pB);
    // Its index stays what it was when it was added.
    EXPECT_EQ(m_pMeshes->GetAddedIndex(pB), 1);
    // A mesh entered without a reference goes with the next purge.
    m_pMeshes->Load("d.3da", 1, 0, false);
    // The request above came before the file existed and left nothing behind that would block the
    // name, so the same request works once the file is there.
    WriteMesh("d.3da", MakeTriangleMesh());
    m_pMeshes->Load("d.3da", 1, 0, false);
    // d is entry 1, right after b. Entered with false and not asked for again, it has no reference
    // to keep it through the purge.
    EXPECT_EQ(m_pMeshes->GetEntryRefCount(1), 0);
    m_pMeshes->PurgeUnused();
    EXPECT_EQ(m_pMeshes->GetEntryCount(), 1);
}

TEST_F(MeshListTest, DumpsNameTheLoadedMeshes)
{
    CFixtureMesh two = MakeTriangleMesh();
    // A second copy of the node, together with the second request for this mesh below, makes its
    // line in the dump read 2 and 2 where the first mesh has 1 and 1.
    two.m_aNodes.push_back(two.m_aNodes[0]);
    Load("Meshes/One.3da", MakeTriangleMesh());
    Load("Meshes/Two.3da", two);
    m_pMeshes->Load("meshes/two.3da", 1, 0, true);
    CConsole::Instance().Execute("DumpMeshes");
    EXPECT_EQ(m_Folder.ReadFile("MeshInfo.log"), "<Meshes\\One.3da>\t1\t1\n<Meshes\\Two.3da>\t2\t2\n");

    // With load logging on, every name asked for that is not held yet is listed before it is
    // looked for, in its own letter case, leading "./" dropped and "/" read as "\": a missing
    // file (listed each time it is asked for), a file that holds no mesh, names of no mesh file.
    m_pMeshes->SetLoadLogging(true);
    // One.3da and Two.3da were loaded before logging was switched on, so the list of names starts
    // with this one.
    Load("Three.3da", MakeTriangleMesh());
    m_pMeshes->Load("three.3da", 1, 0, true);  // held: not read again, not listed
    EXPECT_EQ(m_pMeshes->Load("./Meshes/None.3DA", 1, 0, true), nullptr);
    EXPECT_EQ(m_pMeshes->Load("./Meshes/None.3DA", 1, 0, true), nullptr);
    m_Folder.WriteFile("junk.3da", "not a mesh");
    EXPECT_EQ(m_pMeshes->Load("junk.3da", 1, 0, true), nullptr);
    EXPECT_EQ(m_pMeshes->Load("Meshes\\Door.god", 1, 0, true), nullptr);
    EXPECT_EQ(m_pMeshes->Load("NoExtension", 1, 0, true), nullptr);
    // A mesh object's model asks in lower case, for its mesh and then its levels up to the first
    // missing one.
    WriteMesh("Meshes/Four.3da", MakeTriangleMesh());
    CSceneObject object({0, 0, -10});
    // four.3da is found and listed, then four_1.3da is listed and missing, which ends the search:
    // no four_2.3da appears below.
    ASSERT_TRUE(object.Load(&m_Level, "Meshes/Four.3da"));
    EXPECT_EQ(m_Folder.ReadFile("LoadedMeshes.txt"), "Three.3da\n"
                                                     "Meshes\\None.3DA\n"
                                                     "Meshes\\None.3DA\n"
                                                     "junk.3da\n"
                                                     "Meshes\\Door.god\n"
                                                     "NoExtension\n"
                                                     "meshes\\four.3da\n"
                                                     "meshes\\four_1.3da\n");
}

TEST_F(MeshListTest, MaterialsFollowTheirTexturesAndTheNameLists)
{
    m_Folder.WriteFile("Data/Textures/Alpha.scr", "!Alpha(s)\r\n!DoubleSided(s)\r\nAlpha(\"fence.png\")\r\n"
                                                  "DoubleSided(\"leaf.png\")\r\n");
    // The lists must be read before the meshes load, because the states expected for fence.png and
    // leaf.png come from them and not from the pixels, which are opaque.
    LoadMaterialFlags("Data/Textures/Alpha.scr");
    m_Folder.WriteFile("fence.png", SolidPNG(2, 2, 1, 2, 3));
    m_Folder.WriteFile("leaf.png", SolidPNG(2, 2, 1, 2, 3));
    m_Folder.WriteFile("water01.png", SolidPNG(2, 2, 1, 2, 3));

    struct SCase
    {
        std::vector<std::string> m_asTextures;
        int m_iState;
        int m_iCull;
    };
    // Glass gets its state from its alpha channel, fence from the Alpha list despite the capital
    // letter, and leaf gets another cull mode from the DoubleSided list. Glass followed by stone
    // ends as plain as stone alone.
    const SCase cases[] = {
        {{"stone.png"}, 0, 1},
        {{"glass.png"}, 0x30, 1},
        {{"glass.png", "stone.png"}, 0, 1},  // the last texture decides
        {{"Fence.png"}, 0x6300, 1},
        {{"leaf.png"}, 0, 3},
        {{}, 0, 1},
    };
    int n = 0;
    for (const SCase& c : cases)
    {
        // The number in the name keeps the cases apart; with one name for all, the second case
        // would get the mesh of the first. As n is raised here, a failure message counts the cases
        // from 1.
        const CMesh3DA* pMesh = Load("m" + std::to_string(n++) + ".3da", TexturedTriangle(c.m_asTextures));
        ASSERT_NE(pMesh, nullptr);
        const CMaterial* pMaterial = MaterialOf(pMesh);
        ASSERT_NE(pMaterial, nullptr);
        EXPECT_EQ(pMaterial->m_aLayers[0].m_iState, c.m_iState) << n;
        EXPECT_EQ(pMaterial->m_aLayers[0].m_iStageCount, int(c.m_asTextures.size())) << n;
        EXPECT_EQ(pMaterial->m_iCullMode, c.m_iCull) << n;
        // Holds even for the case without textures: it has one layer with no stages.
        EXPECT_EQ(pMaterial->m_iLayerCount, 1);
    }

    // Water scrolls down by 0.15 a second.
    const CMaterial* pWater = MaterialOf(Load("water.3da", TexturedTriangle({"Water01.png"})));
    const CMaterialStage& stage = pWater->m_aLayers[0].m_aStages[0];
    EXPECT_EQ(pWater->m_aLayers[0].m_iState, 0x6300);
    ASSERT_EQ(stage.m_iModCount, 1);
    EXPECT_EQ(stage.m_aMods[0].m_iKind, CTexCoordMod::Translate);
    EXPECT_EQ(stage.m_aMods[0].m_iWaveform, 0);
    EXPECT_FLOAT_EQ(stage.m_aMods[0].m_fSpeed2, -0.15f);
    EXPECT_FLOAT_EQ(stage.m_aMods[0].m_fSpeed1, 0.0f);
    // Of all the materials loaded in this test, the water is the one with a modifier.
    EXPECT_EQ(m_pMaterials->GetAnimatedCount(), 1);
}

// A texture a mesh names and nobody shipped: the texture manager's line, then which material of
// which mesh asked for it and where it was looked for.
TEST_F(MeshListTest, AMissingTextureNamesTheMeshAndMaterialThatAskedForIt)
{
    // The mesh must load all the same: a missing texture is reported and replaced, and does not
    // make the load fail.
    ASSERT_NE(Load("Data/Meshes/Walker.3da", TexturedTriangle({"demo_walker.tga"})), nullptr);
    const std::string log = m_Folder.ReadFile("TexError.log");
    // Searched for inside the log, not compared with all of it, so other lines may stand before or
    // after. The two lines must follow each other directly.
    EXPECT_NE(log.find("ERROR: texture manager cannot find: demo_walker.tga\n"
                       "WARNING: the texture demo_walker.tga of material 0 of the mesh Data/Meshes/Walker.3da was not "
                       "found: looked for it as named, then for its file name in data/, data/textures/, data/fx/, "
                       "data/interface/ of the game folder; the stand-in texture is used\n"),
              std::string::npos)
        << log;
}

TEST_F(MeshListTest, SkyMeshesDrawOverEverythingUntilAnAlphaTextureEndsThat)
{
    m_Folder.WriteFile("Data/Textures/Alpha.scr", "!Alpha(s)\r\nAlpha(\"glass.png\")\r\n");
    LoadMaterialFlags("Data/Textures/Alpha.scr");
    // Materials 0 and 2 name the same stone texture, with the listed glass between them, so any
    // difference between the two comes from their order.
    CFixtureMesh sky = TexturedTriangle({"stone.png"});
    sky.m_aMaterials.push_back({{{"glass.png", 1}}});
    sky.m_aMaterials.push_back({{{"stone.png", 1}}});
    const CMesh3DA* pSky = Load("Data/Niebo/Dome.3da", sky);
    ASSERT_NE(pSky, nullptr);
    EXPECT_EQ(MaterialOf(pSky, 0)->m_aLayers[0].m_iState, 0x630B);
    // The stone of material 0 has interface usage and that of material 2 world usage, so the one
    // file is held as two texture entries at the same time.
    EXPECT_EQ(MaterialOf(pSky, 0)->m_aLayers[0].m_aStages[0].m_pTexture->m_iUsage, eTextureInterface);
    EXPECT_EQ(MaterialOf(pSky, 1)->m_aLayers[0].m_iState, 0x6300);
    EXPECT_EQ(MaterialOf(pSky, 2)->m_aLayers[0].m_iState, 0);
    EXPECT_EQ(MaterialOf(pSky, 2)->m_aLayers[0].m_aStages[0].m_pTexture->m_iUsage, eTextureWorld);
}

TEST_F(MeshListTest, MeshesOfTheSameTexturesShareMaterialsAndGiveBackTheirReferences)
{
    // Taken as a baseline, so the test does not depend on how many textures the fixture already
    // holds.
    const size_t uTextures = m_pTextures->Entries().size();
    CMesh3DA* pA = Load("a.3da", TexturedTriangle({"stone.png"}));
    CMesh3DA* pB = Load("b.3da", TexturedTriangle({"stone.png"}));
    const CMaterial* pMaterial = MaterialOf(pA);
    EXPECT_EQ(MaterialOf(pB), pMaterial);
    EXPECT_EQ(m_pMaterials->GetReferenceCount(pMaterial), 2);
    CTextureEntry* pStone = pMaterial->m_aLayers[0].m_aStages[0].m_pTexture;
    // Two meshes count as two references on the material but one on the texture: meshes hold the
    // material, and the material holds the texture.
    EXPECT_EQ(pStone->m_iRefCount, 1);  // the material's own

    m_pMeshes->Release(pA);
    // The mesh gives back its material when the purge destroys it. b still holds the other
    // reference, so the material and its texture stay.
    m_pMeshes->PurgeUnused();
    EXPECT_EQ(m_pMaterials->GetReferenceCount(pMaterial), 1);
    EXPECT_EQ(m_pTextures->Entries().size(), uTextures + 1);
    m_pMeshes->Release(pB);
    m_pMeshes->PurgeUnused();
    // The last holder is gone, and the texture went with the material. pMaterial is passed here
    // just to ask about it and must not be read any more.
    EXPECT_FALSE(m_pMaterials->IsManaged(pMaterial));
    EXPECT_EQ(m_pTextures->Entries().size(), uTextures);
}

TEST_F(MeshListTest, MaterialScriptsAddModifiersAndModes)
{
    // Material 0 has textures 0 and 1, and the material added below makes two in all. The script's
    // Texture(2) and Material(5) therefore point past the end.
    CFixtureMesh mesh = TexturedTriangle({"stone.png", "stone.png"});
    mesh.m_aMaterials.push_back({{{"stone.png", 1}}});
    // Lines with "!" declare a command and its argument types, and the calls are read by them.
    // Material(1) declares ScrollMod anew with an integer as second argument, to test a value of
    // the wrong type.
    m_Folder.WriteFile("Car.mat",
                       "!Material(i)\r\n!Texture(i)\r\n!TexEnv(i)\r\n!EnvMod(i)\r\n!PositionMod(f,f)\r\n"
                       "!ScrollMod(i,f,f,f,f)\r\n!RotateMod(i,f,f)\r\n"
                       "Material(0){Texture(0){ScrollMod(0, 0.1, 0, 0, 0)\r\nTexEnv(0)\r\n"
                       "RotateMod(1, 2.0, 10.0)\r\nPositionMod(0.5, 0.25)\r\nEnvMod(1)}\r\n"
                       "Texture(2){TexEnv(0)}\r\nTexture(1){TexEnv(3)\r\nEnvMod(2)}}\r\n"
                       "Material(1){Texture(0){!ScrollMod(i,i,f,f,f)\r\nScrollMod(1, 1, 0.5, 0, 0)}}\r\n"
                       "Material(5){Texture(0){TexEnv(0)}}\r\n");
    const CMesh3DA* pMesh = Load("Car.3da", mesh);
    ASSERT_NE(pMesh, nullptr);

    const CMaterialStage& first = MaterialOf(pMesh, 0)->m_aLayers[0].m_aStages[0];
    EXPECT_EQ(first.m_iEnvMode, GL_ADD);
    // The modifiers fill the slots in script order: scroll, rotate, position, environment. TexEnv
    // sets the stage's mode and takes no slot, although it stands between the first two.
    ASSERT_EQ(first.m_iModCount, 4);
    EXPECT_EQ(first.m_aMods[0].m_iKind, CTexCoordMod::Translate);
    EXPECT_EQ(first.m_aMods[0].m_iWaveform, 0);
    EXPECT_FLOAT_EQ(first.m_aMods[0].m_fSpeed1, 0.1f);
    EXPECT_EQ(first.m_aMods[1].m_iKind, CTexCoordMod::Rotate);
    EXPECT_EQ(first.m_aMods[1].m_iWaveform, 1);
    EXPECT_FLOAT_EQ(first.m_aMods[1].m_fSpeed1, 2.0f);
    EXPECT_FLOAT_EQ(first.m_aMods[1].m_fAmplitude1, 10.0f);
    EXPECT_EQ(first.m_aMods[2].m_iKind, CTexCoordMod::ViewPositionEnvironment);
    EXPECT_FLOAT_EQ(first.m_aMods[2].m_fSpeed2, 0.25f);
    EXPECT_EQ(first.m_aMods[3].m_iKind, CTexCoordMod::Environment);

    const CMaterialStage& second = MaterialOf(pMesh, 0)->m_aLayers[0].m_aStages[1];
    // TexEnv(3) is out of range and leaves the mode alone; had it been TexEnv(0), the mode would
    // be GL_ADD as in the first stage.
    EXPECT_EQ(second.m_iEnvMode, GL_MODULATE);
    ASSERT_EQ(second.m_iModCount, 1);
    EXPECT_EQ(second.m_aMods[0].m_iKind, 0);  // out of range: the slot is taken, to no effect

    // A speed written as an integer is no float: 0.
    const CMaterialStage& other = MaterialOf(pMesh, 1)->m_aLayers[0].m_aStages[0];
    ASSERT_EQ(other.m_iModCount, 1);
    // ScrollMod(1, 1, 0.5, 0, 0) gives waveform 1, then the integer 1 where a float is wanted,
    // then 0.5. The bad value costs just its own field.
    EXPECT_EQ(other.m_aMods[0].m_iWaveform, 1);
    EXPECT_FLOAT_EQ(other.m_aMods[0].m_fSpeed1, 0.0f);
    EXPECT_FLOAT_EQ(other.m_aMods[0].m_fSpeed2, 0.5f);

    // Material 5 is reported first although its block is last in the script, so the material
    // blocks are looked up before the contents of Material(0) are carried out.
    EXPECT_EQ(NewLog(), "MeshList: parsing file Car.mat\n"
                        "MatScript: material 5 doesnt exists!\n"
                        "MatScript: matrial 0, texture [2] doesnt exists!\n"
                        "MatScript: material 0, texture 1, TexEnv parameter out of range\n!"
                        "MatScript: material 0, texture 1, EnvMod parameter out of range\n!");
}

TEST_F(MeshListTest, AStageTakesFourModifiers)
{
    m_Folder.WriteFile("Wheel.mat", "!Material(i)\r\n!Texture(i)\r\n!RotateMod(i,f,f)\r\n"
                                    "Material(0){Texture(0){RotateMod(0, 1, 0)\r\nRotateMod(0, 2, 0)\r\n"
                                    "RotateMod(0, 3, 0)\r\nRotateMod(0, 4, 0)\r\nRotateMod(0, 5, 0)}}\r\n");
    const CMesh3DA* pMesh = Load("Wheel.3da", TexturedTriangle({"stone.png"}));
    const CMaterialStage& stage = MaterialOf(pMesh)->m_aLayers[0].m_aStages[0];
    ASSERT_EQ(stage.m_iModCount, 4);
    // The five speeds are 1 to 5. A 4 in the last slot shows that the fifth modifier was dropped
    // and did not overwrite the fourth.
    EXPECT_FLOAT_EQ(stage.m_aMods[3].m_fSpeed1, 4.0f);
    EXPECT_EQ(NewLog(), "MeshList: parsing file Wheel.mat\n"
                        "MatScript: material 0, texture 0: cant add mod: no free mod slots!\n");
}

TEST_F(MeshListTest, CompanionFilesSitBesideTheMesh)
{
    // ".mat" replaces the extension; ".colmap" follows the whole name.
    m_Folder.WriteFile("Rock.3da.mat", "!Material(i)\r\n!Texture(i)\r\n!TexEnv(i)\r\n"
                                       "Material(0){Texture(0){TexEnv(0)}}\r\n");
    CFixtureColTriangle triangle;
    triangle.m_afCorner[0] = {0, 0, 0};
    triangle.m_afCorner[1] = {1, 0, 0};
    triangle.m_afCorner[2] = {0, 1, 0};
    m_Folder.WriteFile("Rock.3da.colmap", WriteCollisionMap(MakeCollisionMapNode({triangle})));
    const CMesh3DA* pMesh = Load("Rock.3da", TexturedTriangle({"stone.png"}));
    // The script named Rock.3da.mat must be passed over, as the list looks for Rock.mat. Had it
    // been read, TexEnv(0) would have given GL_ADD.
    EXPECT_EQ(MaterialOf(pMesh)->m_aLayers[0].m_aStages[0].m_iEnvMode, GL_MODULATE);
    EXPECT_NE(pMesh->GetCollisionMap(), nullptr);
    // A script that is read logs a "parsing file" line, so the empty log confirms that none was.
    EXPECT_EQ(m_Folder.ReadFile("crash.log"), "");
}

}  // namespace
