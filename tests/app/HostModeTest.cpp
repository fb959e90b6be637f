// Host mode: a C++ editing host with a hidden window drives CGame::InitInHostWindow and a world
// editor, loads, edits and saves levels, and picks objects. Each test is its own process.
#include "app/EngineRegistrars.h"
#include "app/Game.h"
#include "app/GameEntry.h"
#include "core/EngineGlobals.h"
#include "landscape/Landscape.h"
#include "physics/Physics.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"
#include "script/Script.h"
#include "world/World.h"

#include "AppTestSupport.h"
#include "ChunkWriter.h"
#include "LandscapeFixtures.h"
#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr uint16_t HostChunk = 40001;  // the host's own chunk of every GameObject it saves
constexpr uint16_t KnownChunk = 33;    // an id the host knows: never kept for it

// The editing host: records what the engine asks of it, takes its own chunk on reading and
// writes it again on saving.
class CRecordingHost : public CEditorInterface
{
public:
    int AfterModuleLoaded() override
    {
        m_asCalls.push_back("AfterModuleLoaded");
        return 7;
    }
    void DrawView(CRenderStateCache&) override { ++m_iViewsDrawn; }
    void DrawObject(CControlObject* object, CRenderStateCache&) override { m_aDrawn.push_back(object); }
    void BeginProgress(const char* text, long total) override
    {
        m_asCalls.push_back(std::string("BeginProgress ") + text + " " + std::to_string(total));
    }
    void EndProgress() override { m_asCalls.push_back("EndProgress"); }
    void BeginSave(FILE* file, CSerializableObject* object) override
    {
        if (!object->IsKindOf(EngineTypeGameObject))
            return;
        BeginChunk(file, HostChunk);
        WriteString(file, "host:" + static_cast<CGSObject*>(object)->GetName());
        EndChunk(file, HostChunk);
    }
    bool ReadChunk(CSerializableObject*, FILE* file, uint16_t id, int size) override
    {
        if (id != HostChunk)
            return false;
        std::string text(size_t(size), '\0');
        text.resize(fread(text.data(), 1, text.size(), file));
        m_asCalls.push_back("ReadChunk " + text.substr(2));
        return true;
    }
    bool IsKnownChunk(CSerializableObject*, uint16_t id) override { return id == KnownChunk; }

    std::vector<std::string> m_asCalls;
    int m_iViewsDrawn = 0;
    std::vector<CControlObject*> m_aDrawn;
};

// The chunks of a payload: id and whole bytes (header included), in order.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> SplitChunks(const std::vector<uint8_t>& payload)
{
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> chunks;
    size_t at = 0;
    while (at + 6 <= payload.size())
    {
        const uint16_t id = ReadU16LE(payload.data() + at);
        const size_t end = at + 6 + ReadU32LE(payload.data() + at + 2);
        chunks.emplace_back(id, std::vector<uint8_t>(payload.begin() + std::ptrdiff_t(at),
                                                     payload.begin() + std::ptrdiff_t(std::min(end, payload.size()))));
        at = end;
    }
    return chunks;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb"))
    {
        uint8_t buffer[4096];
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(file);
    }
    return bytes;
}

class CHostModeTest : public testing::Test
{
protected:
    CHostModeTest()
    {
        MakeGameFolder(m_Folder, "Game", {"HostDoor"});
        m_Folder.WriteFile("box.3da", WriteMesh3DA(MakeTexturedCube("box.tga", true)));
        InstallEngineRegistrars();
        CreateEngine();
        m_pGame = new CGame((m_Folder.Path() + "/Pinwheel").c_str(), "Game");
        m_Window.SetHidden(true);
        EXPECT_TRUE(m_Window.Open("editing host", 320, 240, false, SGLPixelFormat()));
        // Init returns 0, so the entry answers false.
        EXPECT_FALSE(m_pGame->InitInHostWindow(&m_Window));
        m_pEditor = new CWorldEditor(&m_Host);
    }
    ~CHostModeTest() override
    {
        delete m_pEditor;
        delete m_pGame;
        DestroyEngine();
    }

    std::string Path(const char* name) const { return m_Folder.Path() + "/" + name; }

    // A door of the game's class HostDoor at (x, 0, 1000), stored in the order the engine saves:
    // its class, the host's chunk, its own data, then chunks only the game knows (MeshName, 31 and
    // 12000).
    CChunkWriter DoorRecord(const std::string& name, int32_t id, float x) const
    {
        using namespace LevelFixtures;
        CChunkWriter record = ClassChunk("HostDoor");
        record.Begin(HostChunk).String("host:" + name).End();
        record.Begin(14).S32(1).End();
        record.Begin(24).F32(0.2f).End();
        record.Begin(4);
        for (int i = 0; i < 16; ++i)
            record.F32(i % 5 == 0 ? 1.0f : i == 12 ? x : i == 14 ? 1000.0f : 0.0f);
        record.End();
        record.Begin(13).U32(0x3069).S32(0).F32(100.0f).U32(0x10).End();
        record.Raw(IdAndName(id, name).Bytes());
        record.Raw(StringFieldChunk("MeshName", "box.3da").Bytes());
        record.Begin(31).Raw(std::string("the game's own")).End();
        record.Begin(12000).U32(0xDEADBEEF).End();
        return record;
    }

    CTestFolder m_Folder;
    CWindow m_Window;
    CRecordingHost m_Host;
    CGame* m_pGame = nullptr;
    CWorldEditor* m_pEditor = nullptr;
};

TEST_F(CHostModeTest, TheHostsWindowGetsTheContextAndEveryObjectItsEditorRecord)
{
    EXPECT_TRUE(g_pEngine->m_bHostMode);
    EXPECT_EQ(m_pGame->GetHostMode(), 1);
    EXPECT_TRUE(m_Window.HasContext());
    EXPECT_EQ(CWorldEditor::Instance(), m_pEditor);
    ASSERT_NE(m_pGame->GetEditorData(), nullptr);
    EXPECT_EQ(m_pGame->GetEditorData()->GetOwner(), m_pGame);

    CGSObject object(FindScriptClass("GameObject"));
    CEditorObjectData* record = object.GetEditorData();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetOwner(), &object);
    EXPECT_EQ(record->GetClassName(), "GameObject");
    EXPECT_EQ(record->GetSlotCount(), 20u);
    EXPECT_FALSE(record->IsSelected());
    EXPECT_EQ(record->GetEditorValue(), 0);
    EXPECT_TRUE(record->GetEditorFlag());
    EXPECT_EQ(record->GetSlot(25), nullptr);
    auto* slot = new CEditorSlot;
    record->SetSlot(25, slot);
    EXPECT_EQ(record->GetSlotCount(), 26u);
    EXPECT_EQ(record->GetSlot(25), slot);
    record->SetSlot(25, slot);  // the same data again stays
    EXPECT_EQ(record->GetSlot(25), slot);
    EXPECT_EQ(record->GetSlot(24), nullptr);
}

// What the engine does not understand survives an edit: the game's class names, chunks only the
// game knows (31, and 12000 for Java) and the host's own chunks come back byte for byte.
TEST_F(CHostModeTest, ALevelInSaveOrderIsSavedBackByteForByte)
{
    // The level's own chunks as this engine writes them, around which the fixture is built.
    m_pEditor->NewModule();
    ASSERT_NE(m_pEditor->GetModule(), nullptr);
    m_pEditor->SaveModule(Path("empty.lvl").c_str());
    const std::vector<uint8_t> empty = ReadBytes(Path("empty.lvl"));
    ASSERT_GT(empty.size(), 6u);
    CChunkWriter level;
    bool objectsWritten = false;
    for (const auto& [id, bytes] : SplitChunks({empty.begin() + 6, empty.end()}))
    {
        if (id == 9 && !objectsWritten)  // the objects come before the sky
        {
            // In the order the grid gathers them: cell by cell.
            level.Chunk(3, DoorRecord("door01", 5, 1000.0f));
            level.Chunk(3, DoorRecord("door02", 6, 5000.0f));
            objectsWritten = true;
        }
        // A grid of cells, so that the objects have an order.
        level.Raw(id == 2 ? LevelFixtures::GridChunk(LevelFixtures::CGrid()).Bytes() : bytes);
    }
    ASSERT_TRUE(objectsWritten);
    level.Begin(31).U8(1).U8(2).U8(3).End();
    level.Begin(12000).Raw(std::string("for Java")).End();
    CChunkWriter file;
    file.Chunk(0, level);
    ASSERT_TRUE(file.WriteFile(Path("fixture.lvl")));

    // The editor's load deletes the module folder's preload list, which its edits make stale.
    m_Folder.WriteFile("preload.list", "box.3da\r\n");
    m_Folder.WriteFile("other/preload.list", "box.3da\r\n");
    m_Host.m_asCalls.clear();
    EXPECT_EQ(m_pEditor->LoadModule(Path("fixture.lvl").c_str()), 7);
    EXPECT_FALSE(m_Folder.Exists("preload.list"));
    EXPECT_TRUE(m_Folder.Exists("other/preload.list"));
    EXPECT_EQ(m_Host.m_asCalls,
              (std::vector<std::string> {"BeginProgress Loading module " + std::to_string(file.Size()),
                                         "ReadChunk host:", "ReadChunk host:door01", "ReadChunk host:door02",
                                         "EndProgress", "AfterModuleLoaded"}));
    ASSERT_EQ(m_pGame->GetModules().size(), 1u);
    CGSObject* door = m_pEditor->FindObjectByName("door01");
    ASSERT_NE(door, nullptr);
    // The game's subclass is edited as the engine's MeshObject; its own name is kept.
    EXPECT_EQ(door->GetClass()->m_sName, "MeshObject");
    EXPECT_EQ(door->GetEditorData()->GetClassName(), "HostDoor");
    EXPECT_EQ(door->GetEditorData()->GetRawChunks().size(), 3u);
    EXPECT_TRUE(static_cast<CModelObject*>(door)->HasMesh());
    EXPECT_EQ(m_pEditor->FindObjectByName("DOOR01"), nullptr);

    m_pEditor->SaveModule(Path("saved.lvl").c_str());
    const std::vector<uint8_t> saved = ReadBytes(Path("saved.lvl"));
    EXPECT_EQ(saved.size(), file.Bytes().size());
    const auto differ = std::mismatch(saved.begin(), saved.end(), file.Bytes().begin(), file.Bytes().end());
    EXPECT_TRUE(differ.first == saved.end() && differ.second == file.Bytes().end())
        << "first difference at byte " << (differ.first - saved.begin());

    // Loading again leaves one module listed: the old one is gone from the list, not left as an
    // empty entry.
    m_pEditor->LoadModule(Path("saved.lvl").c_str());
    EXPECT_EQ(m_pGame->GetModules().size(), 1u);
    m_pEditor->UnloadAll();
    EXPECT_TRUE(m_pGame->GetModules().empty());
    EXPECT_EQ(m_pEditor->GetModule(), nullptr);
}

// A save that cannot be written whole (the disk fills up) leaves the level saved before in place:
// the editor hears false, the console and "crash.log" say why, and the level loads as it was.
TEST_F(CHostModeTest, ASaveOnAFullDiskKeepsTheLevelSavedBefore)
{
    m_pEditor->NewModule();
    m_pEditor->SetGrid(1000.0f, 1000.0f, {{-5000, -5000, -5000}, {5000, 5000, 5000}});
    ASSERT_NE(m_pEditor->CreateMeshObject("box.3da", {0, 0, 0}, nullptr, nullptr), nullptr);
    ASSERT_TRUE(m_pEditor->SaveModule(Path("level.lvl").c_str()));
    const std::vector<uint8_t> good = ReadBytes(Path("level.lvl"));
    ASSERT_NE(m_pEditor->CreateMeshObject("box.3da", {100, 0, 0}, nullptr, nullptr), nullptr);

    CAtomicFile::SetRoomForTests(int64_t(good.size()) / 2);
    EXPECT_FALSE(m_pEditor->SaveModule(Path("level.lvl").c_str()));
    CAtomicFile::SetRoomForTests(-1);
    EXPECT_TRUE(ReadBytes(Path("level.lvl")) == good) << "the level saved before is there whole";
    const std::string said = "ERROR: [CWorldEditor::SaveModule] The module was not saved (" + Path("level.lvl") +
                             ": No space left on device): " + Path("level.lvl") + " keeps the level it held\n";
    EXPECT_NE(m_Folder.ReadFile("crash.log").find(said), std::string::npos) << m_Folder.ReadFile("crash.log");
    EXPECT_NE(ConsoleText().find(said), std::string::npos);
    for (const std::string& name : CFileSystem::ListDirectory(m_Folder.Path(), "level.lvl*"))
        EXPECT_EQ(name, "level.lvl") << "no temporary stays";

    m_pEditor->LoadModule(Path("level.lvl").c_str());
    EXPECT_NE(m_pEditor->FindObjectByName("box01"), nullptr);
    EXPECT_EQ(m_pEditor->FindObjectByName("box02"), nullptr);
    // Where the folder is gone there is nothing to keep, and the editor hears false all the same.
    EXPECT_FALSE(m_pEditor->SaveModule(Path("gone/level.lvl").c_str()));
}

// A car stored with physics type 2 (the vehicle) is read before its mesh is loaded: it gets its
// vehicle once the mesh is there, and the type is saved as it was read.
TEST_F(CHostModeTest, ALevelWithACarIsSavedBackByteForByte)
{
    m_Folder.WriteFile("car.3da", WriteMesh3DA(MakeVehicle("", "")));
    m_pEditor->NewModule();
    m_pEditor->SaveModule(Path("empty.lvl").c_str());
    const std::vector<uint8_t> empty = ReadBytes(Path("empty.lvl"));
    ASSERT_GT(empty.size(), 6u);
    using namespace LevelFixtures;
    CChunkWriter car = ClassChunk("MeshObject");
    car.Begin(HostChunk).String("host:car").End();
    car.Begin(14).S32(1).End();
    car.Begin(24).F32(0.2f).End();
    car.Begin(4);
    for (int i = 0; i < 16; ++i)
        car.F32(i % 5 == 0 ? 1.0f : i == 12 || i == 14 ? 1000.0f : i == 13 ? 15.0f : 0.0f);
    car.End();
    car.Begin(13).U32(0x3069).S32(2).F32(100.0f).U32(0x10).End();
    car.Raw(IdAndName(3, "car").Bytes());
    car.Raw(StringFieldChunk("MeshName", "car.3da").Bytes());
    CChunkWriter level;
    for (const auto& [id, bytes] : SplitChunks({empty.begin() + 6, empty.end()}))
    {
        if (id == 9)
            level.Chunk(3, car);
        level.Raw(bytes);
    }
    CChunkWriter file;
    file.Chunk(0, level);
    ASSERT_TRUE(file.WriteFile(Path("car.lvl")));

    m_pEditor->LoadModule(Path("car.lvl").c_str());
    auto* loaded = static_cast<CControlObject*>(m_pEditor->FindObjectByName("car"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetPhysicsType(), 2);
    ASSERT_NE(loaded->GetMovementModel(), nullptr);
    EXPECT_EQ(loaded->GetMovementModel()->GetPhysicsType(), 2);
    EXPECT_TRUE(loaded->IsPhysicsActive());

    m_pEditor->SaveModule(Path("saved.lvl").c_str());
    const std::vector<uint8_t> saved = ReadBytes(Path("saved.lvl"));
    EXPECT_EQ(saved, file.Bytes());
}

TEST_F(CHostModeTest, OnlyChunksAbove30ThatTheHostDoesNotKnowAreKept)
{
    m_pEditor->NewModule();
    m_pEditor->SaveModule(Path("empty.lvl").c_str());
    const std::vector<uint8_t> empty = ReadBytes(Path("empty.lvl"));
    CChunkWriter level;
    level.Raw(std::vector<uint8_t>(empty.begin() + 6, empty.end()));
    CChunkWriter expected = level;
    level.Begin(30).U32(30).End();
    level.Begin(KnownChunk).U32(33).End();
    level.Begin(31).U32(31).End();
    expected.Begin(31).U32(31).End();
    CChunkWriter file;
    file.Chunk(0, level);
    ASSERT_TRUE(file.WriteFile(Path("fixture.lvl")));
    m_pEditor->LoadModule(Path("fixture.lvl").c_str());
    m_pEditor->SaveModule(Path("saved.lvl").c_str());
    CChunkWriter saved;
    saved.Chunk(0, expected);
    EXPECT_EQ(ReadBytes(Path("saved.lvl")), saved.Bytes());
}

TEST_F(CHostModeTest, MeshObjectsArePlacedClonedAndNamedAndTheCamerasAreKept)
{
    m_pEditor->NewModule();
    m_pEditor->SetGrid(1000.0f, 1000.0f, {{-5000, -5000, -5000}, {5000, 5000, 5000}});
    CGSObject* first = m_pEditor->CreateMeshObject("Data\\Meshes\\stem.3da", {0, 0, 0}, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), "stem01");
    EXPECT_EQ(first->GetEditorData()->GetClassName(), "MeshObject");
    EXPECT_EQ(m_pEditor->GetMeshWarnings(), (std::vector<std::string> {"Data\\Meshes\\stem.3da"}));
    first->SetName("stem07");
    CGSObject* second = m_pEditor->CreateMeshObject("box.3da", {0, 0, 0}, nullptr, nullptr);
    second->SetName("stem01");
    const CVector3 angles = {0, 90, 0};
    const CVector3 scale = {2, 2, 2};
    CGSObject* third = m_pEditor->CreateMeshObject("box.3da", {10, 20, 30}, &angles, &scale);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetName(), "box01");
    m_pEditor->MakeUniqueName("stem", third);
    EXPECT_EQ(third->GetName(), "stem08");
    m_pEditor->MakeUniqueName("stem5", third);
    EXPECT_EQ(third->GetName(), "stem08");
    m_pEditor->MakeUniqueName("tree", third);
    EXPECT_EQ(third->GetName(), "tree01");

    // The scale acts first, then the turn; the position is the translation.
    auto* placed = static_cast<CModelObject*>(third);
    const CMatrix4& world = placed->GetWorldMatrix();
    EXPECT_NEAR(world.GetRow(0).x, 0.0f, 1e-5f);
    EXPECT_NEAR(world.GetRow(0).z, -2.0f, 1e-5f);
    EXPECT_EQ(world.GetPosition().x, 10.0f);
    // A clone moves along the source's own axes and takes its mesh.
    CGSObject* clone = m_pEditor->CloneMeshObject(third, {1, 0, 0});
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetName(), "tree02");
    EXPECT_EQ(static_cast<CModelObject*>(clone)->GetMeshName(), "box.3da");
    EXPECT_NEAR(static_cast<CModelObject*>(clone)->GetWorldMatrix().GetPosition().z, 28.0f, 1e-4f);

    EXPECT_TRUE(m_pEditor->DeleteObjects({clone}));
    EXPECT_EQ(m_pEditor->FindObjectByName("tree02"), nullptr);

    CEditorCameraTable& cameras = m_pEditor->GetCameras();
    for (int i = 0; i < CEditorCameraTable::SlotCount; ++i)
        EXPECT_EQ(cameras.AddCamera(), i);
    EXPECT_EQ(cameras.AddCamera(), -1);
    EXPECT_EQ(cameras.CameraCount(), 32);
    cameras.DeleteCamera(4);
    cameras.DeleteCamera(40);
    EXPECT_FALSE(cameras.HasCamera(4));
    EXPECT_EQ(cameras.AddCamera(), 4);
    EXPECT_EQ(cameras.GetCamera(0)->GetClass()->m_sName, "FreeCamera");
}

// A camera inside a big box looks out through its wall at a small box: the wall, seen from
// inside, is a back face and picks nothing; the small box behind it is picked.
TEST_F(CHostModeTest, PickingSeesFrontFacesOnlyAndEmptySpaceSelectsNothing)
{
    m_pEditor->NewModule();
    m_pEditor->SetGrid(1000.0f, 1000.0f, {{-5000, -5000, -5000}, {5000, 5000, 5000}});
    const CVector3 big = {300, 300, 300};
    const CVector3 small = {50, 50, 50};
    CGSObject* outer = m_pEditor->CreateMeshObject("box.3da", {0, 0, 0}, nullptr, &big);
    CGSObject* inner = m_pEditor->CreateMeshObject("box.3da", {0, 0, -1000}, nullptr, &small);
    CCamera* camera = m_pEditor->GetCameras().GetCamera(m_pEditor->GetCameras().AddCamera());
    ASSERT_NE(camera, nullptr);

    std::vector<CGSObject*> selection = m_pEditor->SelectAt(camera, 160, 120, 320, 240);
    EXPECT_EQ(selection, std::vector<CGSObject*> {inner});
    EXPECT_TRUE(m_pEditor->IsSelected(inner));
    EXPECT_FALSE(m_pEditor->IsSelected(outer));
    EXPECT_EQ(m_pEditor->AddAt(camera, 160, 120, 320, 240), std::vector<CGSObject*> {inner});

    // A corner of the view: the ray meets only the inside of the big box.
    EXPECT_TRUE(m_pEditor->SelectAt(camera, 0, 0, 320, 240).empty());
    EXPECT_FALSE(m_pEditor->IsSelected(inner));

    // From outside, the big box's near wall faces the camera and is nearer than the small box.
    camera->GetFrustum().SetAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 2000});
    EXPECT_EQ(m_pEditor->SelectAt(camera, 160, 120, 320, 240), std::vector<CGSObject*> {outer});
    EXPECT_TRUE(m_pEditor->RemoveAt(camera, 160, 120, 320, 240).empty());

    // Any other pick mode picks no object.
    m_pEditor->SetPickMode(1);
    EXPECT_EQ(m_pEditor->Pick(camera, 160, 120, 320, 240), nullptr);
    m_pEditor->SetPickMode(0);

    // A selected object deleted elsewhere leaves the selection.
    m_pEditor->Select(inner);
    inner->Delete();
    EXPECT_TRUE(m_pEditor->GetSelection().empty());
}

// In any other pick mode a click erases the trees its ray meets: the level saved afterwards
// holds the others, byte for byte as they were read.
TEST_F(CHostModeTest, APickInEraseModeTakesTheTreeItsRayMeetsOutOfTheLevel)
{
    using namespace LandscapeFixtures;
    m_Folder.WriteFile("tree.3da", WriteMesh3DA(MakeTreeMesh("")));
    auto tree = [](float x, float z) {
        CTreeRecord record;
        record.m_afMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1};
        record.m_fSize = 16.0f;
        return record;
    };
    auto forest = [](const std::vector<CTreeRecord>& trees) {
        CTreesFixture fixture;
        fixture.m_aTypes = {{"tree.3da", 0, 1.0f, {}}};
        fixture.m_aTrees = trees;
        return TreesChunks(fixture).Bytes();
    };
    // The trees of a level saved empty, in place of its empty forest.
    const CTreeRecord hit = tree(1000, 1000), beside = tree(1300, 1000), far = tree(3000, 1000);
    m_pEditor->NewModule();
    m_pEditor->SaveModule(Path("empty.lvl").c_str());
    const std::vector<uint8_t> empty = ReadBytes(Path("empty.lvl"));
    ASSERT_GT(empty.size(), 6u);
    CChunkWriter level;
    for (const auto& [id, bytes] : SplitChunks({empty.begin() + 6, empty.end()}))
        level.Raw(id == 8 ? CChunkWriter().Chunk(8, forest({hit, beside, far})).Bytes() : bytes);
    CChunkWriter file;
    file.Chunk(0, level);
    ASSERT_TRUE(file.WriteFile(Path("forest.lvl")));
    m_pEditor->LoadModule(Path("forest.lvl").c_str());
    ASSERT_NE(m_pEditor->GetModule(), nullptr);
    CTrees* trees = m_pEditor->GetModule()->GetTrees();
    ASSERT_NE(trees, nullptr);
    ASSERT_EQ(trees->CountInstances(), 3);

    // A camera 300 before the first trunk (its near plane 100 ahead), at the trunk's middle
    // height, looking along -z.
    CCamera* camera = m_pEditor->GetCameras().GetCamera(m_pEditor->GetCameras().AddCamera());
    ASSERT_NE(camera, nullptr);
    camera->GetFrustum().SetAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1000, 3, 1300});
    // Pick mode 0 picks objects and leaves the trees.
    EXPECT_EQ(m_pEditor->Pick(camera, 160, 120, 320, 240), nullptr);
    EXPECT_EQ(trees->CountInstances(), 3);
    m_pEditor->SetPickMode(1);
    // A corner of the view looks over empty ground.
    EXPECT_EQ(m_pEditor->Pick(camera, 0, 0, 320, 240), nullptr);
    EXPECT_EQ(trees->CountInstances(), 3);
    EXPECT_EQ(m_pEditor->Pick(camera, 160, 120, 320, 240), nullptr);
    EXPECT_EQ(trees->CountInstances(), 2);
    EXPECT_FLOAT_EQ(trees->GetGrid().Cell(0, 0).m_Box.m_vMin.x, 1292.0f);  // the tree beside alone

    m_pEditor->SaveModule(Path("saved.lvl").c_str());
    const std::vector<uint8_t> saved = ReadBytes(Path("saved.lvl"));
    ASSERT_GT(saved.size(), 6u);
    std::vector<uint8_t> forestChunk;
    for (const auto& [id, bytes] : SplitChunks({saved.begin() + 6, saved.end()}))
        if (id == 8)
            forestChunk = bytes;
    EXPECT_EQ(forestChunk, CChunkWriter().Chunk(8, forest({beside, far})).Bytes());
}

TEST_F(CHostModeTest, TheHostDrawsIntoEachViewAndItsObjects)
{
    m_pEditor->NewModule();
    CLevel* module = m_pEditor->GetModule();
    m_pEditor->SetGrid(1000.0f, 1000.0f, {{-5000, -5000, -5000}, {5000, 5000, 5000}});
    CGSObject* box = m_pEditor->CreateMeshObject("box.3da", {0, 0, -500}, nullptr, nullptr);
    CCamera* camera = m_pEditor->GetCameras().GetCamera(m_pEditor->GetCameras().AddCamera());
    // Host mode gives the level one view without camera; the host shows its camera in it and
    // draws the frame itself, with that view current (an editor runs no simulation).
    CView* view = module->GetViews().GetCurrent();
    ASSERT_NE(view, nullptr);
    view->SetCamera(camera);
    m_pGame->Render();
    EXPECT_EQ(m_Host.m_iViewsDrawn, 1);
    EXPECT_NE(std::find(m_Host.m_aDrawn.begin(), m_Host.m_aDrawn.end(), box), m_Host.m_aDrawn.end());
}
}  // namespace
