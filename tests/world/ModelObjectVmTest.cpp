#include "WorldVmTestSupport.h"
#include "core/Log.h"

#include "ChunkWriter.h"
#include "ModelTestSupport.h"
#include "core/Console.h"
#include "platform/HandleTable.h"
#include "render/Mesh3DA.h"
#include "render/MeshModel.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

// Mesh objects with their Java peers: the animation timeline and its handlers under a fake
// clock, handlers that delete what is being advanced, what games rely on of the natives, and a
// level file of mesh objects whose portals switch a walking camera's portal system.
namespace
{
using namespace LevelFixtures;

class CModelObjectVmTest : public CWorldVmTest
{
protected:
    void SetUp() override
    {
        CWorldVmTest::SetUp();
        CreateSceneManagers(*m_Engine);
        WriteModelFixtures(m_Folder);
    }

    // One level update at a game time.
    void UpdateAt(CLevel* level, float time)
    {
        m_Host.m_fTime = time;
        level->Update();
    }

    // The console lines that start with a text, each without its line end.
    std::vector<std::string> ConsoleLinesStartingWith(const std::string& prefix)
    {
        std::vector<std::string> lines;
        for (std::string line : CConsole::Instance().Lines())
            if (line.compare(0, prefix.size(), prefix) == 0)
            {
                while (!line.empty() && line.back() == '\n')
                    line.pop_back();
                lines.push_back(line);
            }
        return lines;
    }

    // A static String method of WorldMesh taking a WorldMesh.
    std::string MeshScript(const char* method, CModelObject* mesh)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 8);
        jclass meshClass = env->FindClass("WorldMesh");
        jmethodID id = env->GetStaticMethodID(meshClass, method, "(LWorldMesh;)Ljava/lang/String;");
        auto text = static_cast<jstring>(env->CallStaticObjectMethod(meshClass, id, mesh->GetPeer()));
        Manager().CheckJavaException();
        return JavaStringToUtf8(env, text);
    }

    // Two WorldMesh objects of the level, "first" and "second" (updated in that order out of the
    // grid), in its grid or out of it, swinging from game time 0.
    std::pair<CModelObject*, CModelObject*> SwingingPair(CLevel* level, bool inGrid = false)
    {
        auto* first = Create<CModelObject>("WorldMesh", level, "first");
        auto* second = Create<CModelObject>("WorldMesh", level, "second");
        for (CModelObject* mesh : {first, second})
            inGrid ? level->AddControlObject(mesh) : level->AddOutOfGridObject(mesh);
        StartSwing(first);
        StartSwing(second);
        UpdateAt(level, 0.0f);
        TakeJavaCalls();
        return {first, second};
    }

    jint StartSwing(CModelObject* mesh)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 8);
        jclass meshClass = env->FindClass("WorldMesh");
        jmethodID start = env->GetStaticMethodID(meshClass, "StartSwing", "(LWorldMesh;)I");
        const jint handle = env->CallStaticIntMethod(meshClass, start, mesh->GetPeer());
        Manager().CheckJavaException();
        return handle;
    }
};

TEST_F(CModelObjectVmTest, TheTimelineRaisesCycleThenEndAndMorphUnderTheGameClock)
{
    CLevel* level = NewLevel();
    auto* mesh = Create<CModelObject>("WorldMesh", level, "swinger");
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->HasMesh());
    level->AddOutOfGridObject(mesh);
    EXPECT_EQ(TakeJavaCalls(), "Module.OnCreate ;OnCreate swinger frames 40.0");

    const jint handle = StartSwing(mesh);
    EXPECT_EQ(handle, 1);  // the arm (element 1) and the first animation
    UpdateAt(level, 0.0f);
    UpdateAt(level, 10.0f / 30.0f);
    EXPECT_EQ(TakeJavaCalls(), "");
    UpdateAt(level, 20.0f / 30.0f);
    EXPECT_EQ(TakeJavaCalls(), "OnAnimCycle 1 1");
    UpdateAt(level, 30.0f / 30.0f);
    EXPECT_EQ(TakeJavaCalls(), "");
    UpdateAt(level, 40.0f / 30.0f);
    EXPECT_EQ(TakeJavaCalls(), "OnAnimEnd 1;OnAnimMorph 1");
    EXPECT_FALSE(mesh->IsPlaying(1));
    CVector3 arm;
    mesh->GetElementLocalPosition(1, arm);
    EXPECT_NEAR(arm.x, 20.0f, 1e-3f);
    UpdateAt(level, 50.0f / 30.0f);
    EXPECT_EQ(TakeJavaCalls(), "");
    delete level;
}

TEST_F(CModelObjectVmTest, AHandlerMayDeleteTheObjectItRunsOnOrItsLevel)
{
    CLevel* level = NewLevel();
    auto [first, second] = SwingingPair(level);
    const int32_t firstHandle = first->GetHandle();

    // The first ends its animation and deletes itself from its handler: the step stops for it
    // and it is freed when the update is over.
    jclass meshClass = Env()->FindClass("WorldMesh");
    Env()->SetStaticBooleanField(meshClass, Env()->GetStaticFieldID(meshClass, "deleteSelfOnEnd", "Z"), JNI_TRUE);
    UpdateAt(level, 40.0f / 30.0f);
    EXPECT_EQ(TakeJavaCalls(), "OnAnimEnd 1;deleted itself;OnAnimEnd 1;OnAnimMorph 1");
    EXPECT_EQ(EngineHandles().Get(firstHandle, HandleKindGameObject), nullptr);
    EXPECT_FALSE(level->IsOutOfGridObject(first));

    // A cycle handler deletes the level it runs in: the level goes once its update is over.
    second->PlayAnim("Arm", "swing", 0);
    SetStatic("WorldMesh", "deleteOnCycle", "LGameObject;", level->GetPeer());
    const int32_t levelHandle = level->GetHandle();
    UpdateAt(level, 65.0f / 30.0f);
    EXPECT_EQ(TakeJavaCalls(), "OnAnimCycle 1 1;deleted another");
    EXPECT_EQ(EngineHandles().Get(levelHandle, HandleKindGameObject), nullptr);
    Env()->DeleteLocalRef(meshClass);
}

// A handler that deletes its object's level ends the level's walks for every object of it: the
// animation events still due, its own and the other objects', are not raised. They were, on
// objects whose level waited for the update's end to be freed.
TEST_F(CModelObjectVmTest, AnAnimationHandlerDeletingTheLevelEndsTheEventsOfItsObjects)
{
    CLevel* level = NewLevel();
    SwingingPair(level);
    SetStatic("WorldMesh", "deleteOnEnd", "LGameObject;", level->GetPeer());
    const int32_t levelHandle = level->GetHandle();
    UpdateAt(level, 40.0f / 30.0f);
    EXPECT_EQ(TakeJavaCalls(), "OnAnimEnd 1;deleted another");
    EXPECT_EQ(EngineHandles().Get(levelHandle, HandleKindGameObject), nullptr);
}

// The update of the objects around the camera (dt 0) raises the animation events already due: an
// animation started again after its end ends at once. Its handlers may delete their object or
// the level: the walk went on through objects freed under it.
TEST_F(CModelObjectVmTest, AnUpdateNearTheCameraSurvivesHandlersThatDeleteItsObjectsOrItsLevel)
{
    CLevel* level = NewLevel();
    auto* camera = Create<CCamera>("WorldCamera", level, "cam");
    CallInt(level->GetPeer(), "AddView", "(LCamera;IIII)I", camera->GetPeer(), 0, 0, 800, 600);
    auto [first, second] = SwingingPair(level, true);
    UpdateAt(level, 40.0f / 30.0f);
    EXPECT_EQ(TakeJavaCalls(), "Camera.OnFrame cam;OnAnimEnd 1;OnAnimMorph 1;OnAnimEnd 1;OnAnimMorph 1");
    auto startAgain = [this](CModelObject* mesh) {
        CJavaLocalFrame frame(Env(), 4);
        CallJava(mesh->GetPeer(), "StartAnim", "(Ljava/lang/String;)V", Env()->NewStringUTF("Arm"));
    };
    // The game makes the first active view current before the drawing.
    auto updateNearCamera = [level]() {
        level->MakeFirstViewCurrent();
        level->UpdateNearCamera();
    };

    // The object the walk meets first deletes itself: it is freed once the walk is over, and the
    // other still ends.
    startAgain(first);
    startAgain(second);
    const int32_t handles[2] = {first->GetHandle(), second->GetHandle()};
    jclass meshClass = Env()->FindClass("WorldMesh");
    Env()->SetStaticBooleanField(meshClass, Env()->GetStaticFieldID(meshClass, "deleteSelfOnEnd", "Z"), JNI_TRUE);
    updateNearCamera();
    EXPECT_EQ(TakeJavaCalls(), "OnAnimEnd 1;deleted itself;OnAnimEnd 1");
    const bool firstLeft = EngineHandles().Get(handles[0], HandleKindGameObject) == nullptr;
    const bool secondLeft = EngineHandles().Get(handles[1], HandleKindGameObject) == nullptr;
    ASSERT_NE(firstLeft, secondLeft);
    CModelObject* survivor = firstLeft ? second : first;

    // The survivor deletes the level: it goes, with the survivor, once the walk is over.
    startAgain(survivor);
    SetStatic("WorldMesh", "deleteOnEnd", "LGameObject;", level->GetPeer());
    const int32_t levelHandle = level->GetHandle();
    updateNearCamera();
    EXPECT_EQ(TakeJavaCalls(), "OnAnimEnd 1;deleted another");
    EXPECT_EQ(EngineHandles().Get(levelHandle, HandleKindGameObject), nullptr);
    Env()->DeleteLocalRef(meshClass);
}

TEST_F(CModelObjectVmTest, NativesKeepWhatGamesRelyOn)
{
    CLevel* level = NewLevel();
    auto* mesh = Create<CModelObject>("WorldMesh", level, "keeper");
    auto* other = Create<CModelObject>("WorldMesh", level, "other");
    ASSERT_TRUE(mesh && other);
    EXPECT_EQ(MeshScript("Keeps", mesh),
              "unknown name 1, wave 4, play handle 4, play bad handle -1, play by names 0, element -1 null, "
              "element nope -1, bone -1 1.0,0.0,0.0, bone 22 1.0,0.0,0.0, bone 127 1.0,0.0,0.0, joint 0.0,0.0,0.0, "
              "after 0.6666667");
    const std::string log = CrashLog();
    EXPECT_EQ(CountOf(log, "WARNING: MeshObject.GetBoneDirVector: bone id "), 3u) << log;
    EXPECT_NE(log.find("bone id 127 is not one of the bones 0 to 21; called from WorldMesh.Keeps"), std::string::npos);
    // A missing bone is logged and stops nothing; the second time is counted.
    FlushCrashLogRepeats(true);
    EXPECT_NE(CrashLog().find("fatal error: model: arm.3da, no bone: Head\n"
                              "fatal error: model: arm.3da, no bone: Head (repeated 1 times)\n"),
              std::string::npos)
        << CrashLog();

    // Lighting belongs to the mesh both objects show.
    const CMesh3DA* shared = other->GetMeshModel()->GetLevelMesh(0);
    ASSERT_EQ(shared, mesh->GetMeshModel()->GetLevelMesh(0));
    CallJava(mesh->GetPeer(), "SetLighting", "(Z)V", JNI_FALSE);
    EXPECT_EQ(shared->m_uFlags & 1u, 0u);
    CallJava(mesh->GetPeer(), "SetLighting", "(Z)V", JNI_TRUE);
    EXPECT_EQ(shared->m_uFlags & 1u, 1u);
    // Collision type 0 squares the shared mesh's box.
    CallJava(other->GetPeer(), "SetCollType", "(I)V", 0);
    EXPECT_FLOAT_EQ(shared->m_CollisionBox.m_vMin.z, -shared->m_CollisionBox.m_vMax.x);
    delete level;
}

// A frame rate of 0 is taken (the animation holds its frame); one below 0 is refused with a
// warning naming the native, the value and the Java caller, and the rate stays.
TEST_F(CModelObjectVmTest, AFrameRateOfZeroIsTakenAndOneBelowZeroIsRefusedWithAWord)
{
    CLevel* level = NewLevel();
    auto* mesh = Create<CModelObject>("WorldMesh", level, "rates");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(MeshScript("FrameRates", mesh), "0.0 0.0 15.0 15.0");
    const std::string log = CrashLog();
    EXPECT_NE(log.find("WARNING: MeshObject.SetAnimFreq: the frame rate -10 is below 0 (0 holds the animation on its "
                       "frame): the frame rate stays; called from WorldMesh.FrameRates"),
              std::string::npos)
        << log;
    delete level;
}

// A length sets the frame rate to the frame count over it, 0 for an animation without frames; one
// below 0 is refused with a warning naming the native, the value and the Java caller.
TEST_F(CModelObjectVmTest, ALengthSetsTheFrameRateAndOneBelowZeroIsRefusedWithAWord)
{
    CLevel* level = NewLevel();
    auto* mesh = Create<CModelObject>("WorldMesh", level, "lengths");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(MeshScript("Lengths", mesh), "30.0 10.0 0.0");
    const std::string log = CrashLog();
    EXPECT_NE(log.find("WARNING: MeshObject.SetAnimLength: the length -2 s is below 0: the frame rate stays; called "
                       "from WorldMesh.Lengths"),
              std::string::npos)
        << log;
    delete level;
}

TEST_F(CModelObjectVmTest, ALevelFileOfMeshObjectsLoadsThemAndTheirPortalsSwitchTheCamerasSystem)
{
    m_Folder.WriteFile("data/meshes/arm.3da", WriteMesh3DA(MakeAnimatedArm(40)));
    m_Folder.WriteFile("data/meshes/ARM.ini", "swing 0 20 30\n");
    CMeshObjectRecord loaded;
    loaded.m_sClass = "WorldMesh";
    loaded.m_sName = "loaded";
    loaded.m_iObjectId = 1;
    loaded.m_sMeshName = "C:\\Game\\Data\\Meshes\\Arm.3da";
    loaded.m_uFlags = 0x3069;  // animated: without 0x04
    loaded.m_afLocal[12] = 3000.0f;
    loaded.m_iTraceType = 3;
    CMeshObjectRecord room;
    room.m_sName = "room";
    room.m_iObjectId = 2;
    room.m_sMeshName = "room.3da";
    room.m_uFlags = 0x306D | 0x400;  // portal testing from the saved flag word
    room.m_aPortalLinks = {{"Portal01", -1}, {"Portal01", 1}, {"Nothing", -1}};
    CMeshObjectRecord annex = room;
    annex.m_sName = "annex";
    annex.m_iObjectId = 3;
    annex.m_uFlags = 0x306D;
    annex.m_afLocal[12] = 5000.0f;
    annex.m_aPortalLinks = {{"portal01", -1}};
    CGrid grid;
    grid.m_afMin[0] = grid.m_afMin[2] = -10000.0f;
    CChunkWriter chunks = FogChunk(CFog());
    chunks.Raw(GridChunk(grid).Bytes());
    for (const CMeshObjectRecord* record : {&loaded, &room, &annex})
        chunks.Chunk(3, MeshObjectRecord(*record));
    chunks.Raw(IdAndName(0, "rooms").Bytes());
    ASSERT_TRUE(ModuleFile("WorldModule", chunks).WriteFile("rooms.mod"));
    CConsole::Instance().Clear();
    CLevel* level = LoadGameModule("rooms.mod");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(TakeJavaCalls(), "OnCreate loaded frames 40.0;plays 1;Module.OnCreate rooms");

    CPooledList<CControlObject> objects(WorldNodePool());
    level->GetGrid().GatherAll(objects);
    std::map<std::string, CModelObject*> byName;
    for (CControlObject* object : objects)
        byName[object->GetName()] = static_cast<CModelObject*>(object);
    CModelObject* arm = byName["loaded"];
    ASSERT_TRUE(arm && arm->HasMesh());
    EXPECT_EQ(arm->GetMeshFileName(), "Data\\Meshes\\Arm.3da");
    EXPECT_EQ(arm->GetElementCount(), 3);
    EXPECT_EQ(arm->GetTraceCollType(), 3);
    EXPECT_TRUE(arm->IsPlaying(1));
    EXPECT_FLOAT_EQ(arm->GetWorldPosition().x, 3000.0f);
    EXPECT_EQ(ConsoleLinesStartingWith("PORTAL LINKING"),
              (std::vector<std::string> {
                  "PORTAL LINKING: connection from room thru Portal01 to outdoor established",
                  "PORTAL LINKING: connection from room thru Portal01 to loaded established",
                  "PORTAL LINKING: connection from room thru Nothing to obj with ID -1 removed, no element, no dst "
                  "object!",
                  "PORTAL LINKING: connection from annex thru portal01 to outdoor established"}));
    EXPECT_EQ(byName["room"]->GetPortalLinks().size(), 2u);
    EXPECT_TRUE(byName["room"]->GetFlags() & CControlObject::FlagPortal);

    // A camera walks in through the doorway of the room and out again, then of the annex.
    CCamera camera(static_cast<CScriptClass*>(nullptr));
    CViewList& views = level->GetViews();
    views.ActivateView(views.AddView(&camera, 0, 0, 800, 600));
    auto walk = [&](float x, std::initializer_list<float> zs) {
        for (float z : zs)
        {
            camera.GetFrustum().LookAt({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {x, 100.0f, z});
            level->RenderPortals();
        }
    };
    CConsole::Instance().Clear();
    walk(0.0f, {-800.0f, -650.0f, -400.0f, -650.0f, -400.0f, -1000.0f});
    EXPECT_EQ(ConsoleLinesStartingWith("Portal system"),
              (std::vector<std::string> {"Portal system activated", "Portal system deactivated",
                                         "Portal system activated",
                                         "Portal system deactivated - no portal objects"}));
    // Inside, with the door to the outdoors open and in view, the outdoors is drawn.
    walk(0.0f, {-650.0f, -400.0f});
    CView* view = views.GetFirst();
    EXPECT_TRUE(view->m_bInPortalSystem);
    EXPECT_EQ(ToVector(view->GetPortalStartObjects()), std::vector<CControlObject*> {byName["room"]});

    // The annex takes part only once Java sets its flag.
    CConsole::Instance().Clear();
    walk(5000.0f, {-1000.0f, -650.0f, -400.0f, -650.0f});
    EXPECT_TRUE(ConsoleLinesStartingWith("Portal system activated").empty());
    CallJava(byName["annex"]->GetPeer(), "SetFlag", "(I)V", 0x400);
    walk(5000.0f, {-400.0f, -650.0f});
    EXPECT_EQ(ConsoleLinesStartingWith("Portal system"),
              (std::vector<std::string> {"Portal system deactivated - no portal objects", "Portal system activated",
                                         "Portal system deactivated"}));
    delete level;
}

// Portal links come only with a level file's record: the portal flag given from Java to an object
// without any is said once for the object, naming it and the Java caller; a building of the level
// file, which has its links, takes it without a word.
TEST_F(CModelObjectVmTest, ThePortalFlagGivenToAnObjectWithoutPortalLinksIsSaidOnce)
{
    CMeshObjectRecord room;
    room.m_sClass = "WorldMesh";
    room.m_sName = "room";
    room.m_iObjectId = 2;
    room.m_sMeshName = "room.3da";
    room.m_uFlags = 0x306D;
    room.m_aPortalLinks = {{"Portal01", -1}};
    CGrid grid;
    grid.m_afMin[0] = grid.m_afMin[2] = -10000.0f;
    CChunkWriter chunks = FogChunk(CFog());
    chunks.Raw(GridChunk(grid).Bytes());
    chunks.Chunk(3, MeshObjectRecord(room));
    chunks.Raw(IdAndName(0, "rooms").Bytes());
    ASSERT_TRUE(ModuleFile("WorldModule", chunks).WriteFile("rooms.mod"));
    CLevel* level = LoadGameModule("rooms.mod");
    ASSERT_NE(level, nullptr);
    CPooledList<CControlObject> objects(WorldNodePool());
    level->GetGrid().GatherAll(objects);
    CModelObject* building = nullptr;
    for (CControlObject* object : objects)
        if (object->GetName() == "room")
            building = static_cast<CModelObject*>(object);
    ASSERT_NE(building, nullptr);
    ASSERT_EQ(building->GetPortalLinks().size(), 1u);
    auto* placed = Create<CModelObject>("WorldMesh", level, "placed room");
    auto* unnamed = Create<CModelObject>("WorldMesh", level);
    ASSERT_TRUE(placed && unnamed);
    const size_t before = CountOf(CrashLog(), "WARNING");

    for (CModelObject* mesh : {building, placed, unnamed})
        StaticText("WorldMesh", "GivePortalFlag", "(LWorldMesh;)Ljava/lang/String;", mesh->GetPeer());
    const std::string log = CrashLog();
    EXPECT_EQ(CountOf(log, "WARNING") - before, 2u) << log;
    EXPECT_EQ(CountOf(log, "portal flag 0x400"), 2u) << log;
    EXPECT_NE(log.find("WARNING: ControlObject.SetFlag: the object \"placed room\" of class WorldMesh (mesh arm.3da) is "
                       "given"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("is given the portal flag 0x400, but it has no portal links: portal links come only with a "
                       "building's record in a level file"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("WARNING: ControlObject.SetFlag: an object without a name of class WorldMesh"), std::string::npos)
        << log;
    EXPECT_NE(log.find("; called from WorldMesh.GivePortalFlag"), std::string::npos) << log;
    EXPECT_TRUE(placed->GetFlags() & CControlObject::FlagPortalWalk) << "the flag is set all the same";
    delete level;
}

// Without portal links, the portal flag says what it does: 0x80 without 0x400 stops the render walk
// at the object (what hangs below it, and for an attached object what was attached to its parent
// before it, is not drawn unless the grid draws it); 0x400, or both, change nothing. Each once.
TEST_F(CModelObjectVmTest, ThePortalFlagOfAnObjectWithoutPortalLinksSaysWhatItDoes)
{
    CLevel* level = NewLevel();
    auto* room = Create<CModelObject>("WorldMesh", level, "room");
    auto* lamp = Create<CModelObject>("WorldMesh", level, "lamp");
    auto* hall = Create<CModelObject>("WorldMesh", level, "hall");
    ASSERT_TRUE(room && lamp && hall);
    ASSERT_TRUE(room->AttachChild(lamp, false));
    auto line = [](const char* name, const char* flag, const std::string& effect, const char* method) {
        return std::string("WARNING: ControlObject.SetFlag: the object \"") + name +
               "\" of class WorldMesh (mesh arm.3da) is given the portal flag " + flag +
               ", but it has no portal links: portal links come only with a building's record in a level file, so "
               "the portal system leaves it out and " +
               effect + " (said once for the object); called from WorldMesh." + method;
    };
    const std::string stops = "all the flag does is stop the render walk at the object, since 0x400 is not set: the "
                              "objects attached below it";
    const std::string grid = " are not drawn (but for those in the level's grid, which are drawn on their own)";
    struct SCase
    {
        CModelObject* m_pObject;
        const char* m_sMethod;
        std::string m_sLine;
    } cases[] = {
        {room, "GivePortalObjectFlag", line("room", "0x80", stops + grid, "GivePortalObjectFlag")},
        {lamp, "GivePortalObjectFlag",
         line("lamp", "0x80", stops + ", and those attached to its parent before it," + grid, "GivePortalObjectFlag")},
        // 0x400 on top lets the walk on: the flags now change nothing, which is said in its turn.
        {room, "GivePortalFlag", line("room", "0x400", "the flag changes nothing", "GivePortalFlag")},
        {hall, "GivePortalFlag", line("hall", "0x400", "the flag changes nothing", "GivePortalFlag")},
    };
    for (int pass = 0; pass < 2; ++pass)
        for (const SCase& test : cases)
        {
            const std::string before = CrashLog();
            StaticText("WorldMesh", test.m_sMethod, "(LWorldMesh;)Ljava/lang/String;", test.m_pObject->GetPeer());
            const std::string said = CrashLog().substr(before.size());
            if (pass == 1)
            {
                EXPECT_EQ(CountOf(said, "WARNING"), 0u) << said;
                continue;
            }
            EXPECT_EQ(CountOf(said, "WARNING"), 1u) << said;
            EXPECT_EQ(said.compare(0, test.m_sLine.size(), test.m_sLine), 0) << said;
        }
    delete level;
}
}  // namespace
