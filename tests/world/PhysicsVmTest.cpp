#include "WorldVmTestSupport.h"

#include "ChunkWriter.h"
#include "ModelTestSupport.h"
#include "core/Console.h"
#include "physics/Physics.h"
#include "platform/ByteOrder.h"
#include "platform/HandleTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

// Physics from Java: traces, line of sight, the terrain, paths and the block-move switches as game
// code asks for them, the collision handlers reaching Java (also when they delete what is
// colliding), and a walker of a level reaching its destination.
namespace
{
using namespace LevelFixtures;

class CPhysicsVmTest : public CWorldVmTest
{
protected:
    void SetUp() override
    {
        CWorldVmTest::SetUp();
        CreateSceneManagers(*m_Engine);
        WriteModelFixtures(m_Folder);
        m_Folder.WriteFile("cube.3da", WriteMesh3DA(MakeTexturedCube("cube.tga", true)));
        BlockMoveSwitches() = SBlockMoveSwitches();
        m_pLevel = NewLevel();
        ASSERT_NE(m_pLevel, nullptr);
        ASSERT_TRUE(m_pLevel->GetGrid().Build(100, 100, MakeBox(-5000, -1000, -5000, 5000, 1000, 5000)));
        TakeJavaCalls();
    }

    void TearDown() override
    {
        delete m_pLevel;
        BlockMoveSwitches() = SBlockMoveSwitches();
    }

    // A WorldMover of the level with a mesh, at a position.
    CModelObject* Mover(const char* name, const char* mesh, const CVector3& position)
    {
        auto* object = Create<CModelObject>("WorldMover", m_pLevel, name);
        object->SetStringFieldByName("MeshName", mesh);
        object->LoadMesh();
        m_pLevel->AddControlObject(object);
        object->SetWorldPosition(position);
        return object;
    }

    // "figure.3da", a mesh with a ragdoll's skeleton, and the demo's ragdoll definitions beside it.
    void WriteRagdollFigure()
    {
        m_Folder.WriteFile("figure.3da", WriteMesh3DA(MakeRagdollFigure("", "")));
        std::ifstream file(SourceDir() + "/demo/data/Meshes/physics.scr", std::ios::binary);
        std::stringstream definitions;
        definitions << file.rdbuf();
        m_Folder.WriteFile("Data/Meshes/physics.scr", definitions.str());
    }

    std::string Physics(const char* method, const char* signature, jobject argument)
    {
        return StaticText("WorldPhysics", method, signature, argument);
    }

    std::string ForLevel(const char* method) { return Physics(method, "(LModule;)Ljava/lang/String;", m_pLevel->GetPeer()); }

    void SetJavaFlag(CGSObject* object, const char* field)
    {
        JNIEnv* env = Env();
        jclass classRef = env->GetObjectClass(object->GetPeer());
        env->SetBooleanField(object->GetPeer(), env->GetFieldID(classRef, field, "Z"), JNI_TRUE);
        env->DeleteLocalRef(classRef);
    }

    // Calls a static void method of a fixture class; strings go in as jstrings made by the caller.
    template <class... Args>
    void CallStaticVoid(const char* className, const char* method, const char* signature, Args... arguments)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 16);
        jclass table = env->FindClass(className);
        env->CallStaticVoidMethod(table, env->GetStaticMethodID(table, method, signature), arguments...);
        Manager().CheckJavaException();
    }

    // MovementTable.Report: "x y z, speed x y z" and, for a walker of type 5, ", fall x y z".
    std::string Report(const char* name)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 16);
        jclass table = env->FindClass("MovementTable");
        jmethodID id = env->GetStaticMethodID(table, "Report", "(LModule;Ljava/lang/String;)Ljava/lang/String;");
        auto text = static_cast<jstring>(
            env->CallStaticObjectMethod(table, id, m_pLevel->GetPeer(), Utf8ToJavaString(env, name)));
        Manager().CheckJavaException();
        return JavaStringToUtf8(env, text);
    }

    // The level's update steps only the objects a view sees: one from the origin sees them all.
    void ViewFromTheOrigin()
    {
        auto* camera = Create<CCamera>("WorldCamera", m_pLevel, "cam");
        camera->GetFrustum().SetAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
        m_pLevel->GetViews().ActivateView(m_pLevel->GetViews().AddView(camera, 0, 0, 400, 300));
    }

    // The first update after the objects are made, which steps nothing, then frames of 1/16 s,
    // calling afterEach after each; the Java calls of the frames, joined with ";".
    std::string RunFrames(int frames, const std::function<void()>& afterEach = {})
    {
        double time = 10.0;
        m_Host.m_fTime = float(time);
        m_pLevel->Update();
        TakeJavaCalls();
        std::string calls;
        for (int frame = 0; frame < frames; ++frame)
        {
            time += 1.0 / 16.0;
            m_Host.m_fTime = float(time);
            m_pLevel->Update();
            calls += TakeJavaCalls() + ";";
            if (afterEach)
                afterEach();
        }
        return calls;
    }

    // Each object's calls, counted: heard["floor"]["OnCollisionObject walker"] = 160.
    using CHeard = std::map<std::string, std::map<std::string, int>>;
    static CHeard CountHeard(const std::string& calls)
    {
        CHeard heard;
        std::istringstream each(calls);
        for (std::string line; std::getline(each, line, ';');)
        {
            const size_t on = line.find(" On");
            if (on != std::string::npos)
                ++heard[line.substr(0, on)][line.substr(on + 1)];
        }
        return heard;
    }

    // What one object heard: "OnCollisionObject floor x160, OnChangeMovement 0 x1".
    static std::string HeardBy(CHeard& heard, const std::string& name)
    {
        std::string text;
        for (const auto& [what, count] : heard[name])
            text += (text.empty() ? "" : ", ") + what + " x" + std::to_string(count);
        return text;
    }

    CLevel* m_pLevel = nullptr;
};

TEST_F(CPhysicsVmTest, TracesMoveTheEndToTheHitAndKeepToTheirMasksAndExclusions)
{
    Mover("A", "cube.3da", {5, 0, 0});
    CModelObject* b = Mover("B", "cube.3da", {10, 0, 0});
    b->SetFlags(b->GetFlags() | 0x100);
    CModelObject* c = Mover("C", "cube.3da", {2, 0, 0});
    c->SetFlags(0x3021);  // without 0x8: no trace sees it
    EXPECT_EQ(ForLevel("Traces"),
              "objects: A at 4,0,0 distance 14.0 normal -1,0,0 element -1"
              " | exclude A: B at 9,0,0 distance 19.0 normal -1,0,0 element -1"
              " | flags 0x100: B at 9,0,0 distance 19.0 normal -1,0,0 element -1"
              " | flags 0x100 without B: null (end 20,0,0)"
              " | above: null (end 20,50,0)"
              " | terrain: null (end 20,0,0)"
              " | trees: null (end 20,0,0)");
}

// A trace meets the face of a box on the side it comes from, also from the +x, +y or +z side,
// where the far face used to win.
TEST_F(CPhysicsVmTest, ATraceMeetsTheFaceOnItsOwnSide)
{
    Mover("D", "cube.3da", {0, 0, 500});
    EXPECT_EQ(ForLevel("FarSide"), "from +z: D at 0,0,501 distance 399.0 normal 0,0,1 element -1"
                                   " | from -z: D at 0,0,499 distance 499.0 normal 0,0,-1 element -1");
}

// A segment reaching past what a float traces is refused, naming it, and hits nothing (it used to
// hit a cube beside it, at an infinite distance); a long one within reach hits where it goes.
TEST_F(CPhysicsVmTest, ASegmentTooLongForAFloatIsRefusedAndALongOneHitsOnIt)
{
    Mover("A", "cube.3da", {5, 0, 0});
    Mover("E", "cube.3da", {-500, 0, 500});
    const size_t logBefore = CrashLog().size();
    EXPECT_EQ(ForLevel("Huge"), "1e30: null (end 1.0E30,1.0E30,1.0E30)"
                                " | 1e9: A at 4.0,0.0,0.0 distance 1.0E9"
                                " | sight: false");
    const std::string log = CrashLog().substr(logBefore);
    for (const char* line :
         {"WARNING: GameObject.TraceObjects: the segment from (-1e+30, -1e+30, -1e+30) to (1e+30, 1e+30, 1e+30) "
          "reaches beyond 1e+09 on an axis",
          "WARNING: ControlObject.CheckTraceAbsolute: the segment from (-500, 0, -1e+30) to (-500, 0, 1e+30) reaches "
          "beyond 1e+09 on an axis"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in " << log;
}

TEST_F(CPhysicsVmTest, LineOfSightIsBrokenByAnObjectBetween)
{
    CModelObject* a = Mover("A", "cube.3da", {5, 0, 0});
    Mover("B", "cube.3da", {10, 0, 0});
    auto* eye = Create<CControlObject>("WorldProbe", m_pLevel, "eye");
    m_pLevel->AddControlObject(eye);
    eye->SetWorldPosition({-10, 0, 0});
    EXPECT_EQ(ForLevel("Sight"), "B false, absolute true");
    a->SetWorldPosition({5, 0, 50});
    EXPECT_EQ(ForLevel("Sight"), "B true, absolute true");
}

TEST_F(CPhysicsVmTest, WithoutTerrainTheTerrainIsFlatNothing)
{
    EXPECT_EQ(ForLevel("Terrain"), "height 0.0 size null");
}

TEST_F(CPhysicsVmTest, PathsComeFromTheLevelsPathMap)
{
    // 16 x 8 cells of 10 from the origin, all free.
    uint8_t header[24];
    WriteU32LE(header, 16);
    WriteU32LE(header + 4, 8);
    WriteF32LE(header + 8, 10.0f);
    WriteF32LE(header + 12, 10.0f);
    WriteF32LE(header + 16, 0.0f);
    WriteF32LE(header + 20, 0.0f);
    m_Folder.WriteFile("map.pfm", std::string(reinterpret_cast<const char*>(header), 24) + std::string(16, '\0'));
    EXPECT_EQ(ForLevel("Paths"),
              "without map: null"
              " | open: 6: 5,2,5 15,2,5 25,2,5 35,2,5 45,2,5 55,2,5"
              " | same cell: 2: 1,2,1 9,2,9"
              " | no start: null"
              " | straight: 2: 5,2,5 55,7,5");
    int missing = 0;
    for (const std::string& line : CConsole::Instance().Lines())
        missing += line.find("Couldn't find file missing.pfm with path finding map!") != std::string::npos;
    EXPECT_EQ(missing, 1);
}

TEST_F(CPhysicsVmTest, TheBlockMoveSwitchesHoldAcrossLevelLoads)
{
    ASSERT_TRUE(ModuleFile("WorldModule", CChunkWriter()).WriteFile("other.mod"));
    EXPECT_EQ(ForLevel("Switches"), "loaded true");
    EXPECT_FALSE(BlockMoveSwitches().m_bTerrain);
    EXPECT_FALSE(BlockMoveSwitches().m_bTrees);
    EXPECT_TRUE(BlockMoveSwitches().m_bObjects);
}

TEST_F(CPhysicsVmTest, BothObjectsOfAContactHearOfItInJava)
{
    CModelObject* mover = Mover("M", "cube.3da", {0, 0, 0});
    CModelObject* post = Mover("P", "cube.3da", {5, 0, 0});
    mover->SetCollisionWord(0x400);  // stop, full info with the move
    post->SetCollisionWord(0x200);   // a cylinder, told with the other object
    TakeJavaCalls();
    EXPECT_EQ(Physics("Move", "(LWorldMover;)Ljava/lang/String;", mover->GetPeer()),
              "free false moved 2.98,0,0 at 0,0,0");
    EXPECT_EQ(TakeJavaCalls(), "M OnCollisionFullInfoMove P at 1,0,0 normal -1,0,0 move 3,0,0;P OnCollisionObject M");

    // The mover's handler deletes the post: the post hears nothing more and nothing breaks.
    SetJavaFlag(mover, "deleteOther");
    EXPECT_EQ(Physics("Move", "(LWorldMover;)Ljava/lang/String;", mover->GetPeer()),
              "free false moved 2.98,0,0 at 0,0,0");
    EXPECT_EQ(TakeJavaCalls(), "M OnCollisionFullInfoMove P at 1,0,0 normal -1,0,0 move 3,0,0;M deleted P");
    EXPECT_EQ(Physics("Move", "(LWorldMover;)Ljava/lang/String;", mover->GetPeer()),
              "free true moved 10,0,0 at 0,0,0");
}

TEST_F(CPhysicsVmTest, AMoverDeletingItselfInItsHandlerEndsItsSweep)
{
    CModelObject* mover = Mover("M", "cube.3da", {0, 0, 0});
    CModelObject* post = Mover("P", "cube.3da", {5, 0, 0});
    mover->SetCollisionWord(0x110);  // slide, OnCollision
    post->SetCollisionWord(0x200);
    SetJavaFlag(mover, "deleteSelf");
    const int32_t handle = mover->GetHandle();
    TakeJavaCalls();
    JNIEnv* env = Env();
    jobject peer = env->NewGlobalRef(mover->GetPeer());
    // It slid on: 0.02 off the post along the normal when the handler had run.
    EXPECT_EQ(Physics("Move", "(LWorldMover;)Ljava/lang/String;", peer), "free false moved 2.98,0,0 at null");
    EXPECT_EQ(TakeJavaCalls(), "M OnCollision;null deleted itself;P OnCollisionObject null");
    EXPECT_EQ(EngineHandles().Get(handle, HandleKindGameObject), nullptr);
    env->DeleteGlobalRef(peer);
}

// The mover's handler deletes the level: the post, an object of that level, hears nothing of the
// contact. It was told while its level waited for the sweep to end to be freed.
TEST_F(CPhysicsVmTest, AContactHandlerDeletingTheLevelLeavesTheOtherObjectUntold)
{
    CModelObject* mover = Mover("M", "cube.3da", {0, 0, 0});
    CModelObject* post = Mover("P", "cube.3da", {5, 0, 0});
    mover->SetCollisionWord(0x400);
    post->SetCollisionWord(0x200);
    SetJavaFlag(mover, "deleteLevel");
    const int32_t levelHandle = m_pLevel->GetHandle();
    TakeJavaCalls();
    JNIEnv* env = Env();
    jobject peer = env->NewGlobalRef(mover->GetPeer());
    Physics("Move", "(LWorldMover;)Ljava/lang/String;", peer);
    EXPECT_EQ(TakeJavaCalls(), "M OnCollisionFullInfoMove P at 1,0,0 normal -1,0,0 move 3,0,0;M deleted the level");
    EXPECT_EQ(EngineHandles().Get(levelHandle, HandleKindGameObject), nullptr);
    env->DeleteGlobalRef(peer);
    m_pLevel = nullptr;
}

TEST_F(CPhysicsVmTest, ACarDrivesOnTheFloorThroughTheVehicleNatives)
{
    m_Folder.WriteFile("car.3da", WriteMesh3DA(MakeVehicle("", "")));
    CModelObject* floor = Mover("floor", "floor.3da", {0, 0, 0});
    floor->SetCollType(1);
    CModelObject* car = Mover("C", "car.3da", {0, 15, 0});
    car->SetMass(100.0f);
    TakeJavaCalls();
    const std::string result = Physics("Drive", "(LWorldMover;)Ljava/lang/String;", car->GetPeer());
    // Forward is +z and right +x: the turn to the left bends it towards -x. It rides on its wheels,
    // about 15 above the floor (the springs still swing a little).
    const CVector3 at = car->GetWorldPosition();
    EXPECT_EQ(result.rfind("type true at ", 0), 0u) << result;
    EXPECT_GT(at.z, 50.0f) << result;
    EXPECT_LT(at.x, 0.0f) << result;
    EXPECT_NEAR(at.y, 15.0f, 4.0f) << result;
    EXPECT_EQ(CountOf(TakeJavaCalls(), "OnVehicleCrash"), 0u);
}

// The demo's car set down from Java 20 above a floor of the level, facing +x as in the demo: it
// creeps at the default speed value of 1.0; parked with SetSpeedValue(0) at once (placed) or
// after a second's drive (parked), it stays where it came to rest for a minute of the level's
// frames at 15, 30, 60 and 200 frames a second.
TEST_F(CPhysicsVmTest, AParkedCarOfTheLevelStaysWhereItRestsAtEveryFrameRate)
{
    m_Folder.WriteFile("car.3da", WriteMesh3DA(MakeVehicle("", "")));
    CModelObject* floor = Mover("floor", "floor.3da", {0, 0, 0});
    floor->SetCollType(1);
    auto* camera = Create<CCamera>("WorldCamera", m_pLevel, "cam");
    camera->GetFrustum().SetAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
    m_pLevel->GetViews().ActivateView(m_pLevel->GetViews().AddView(camera, 0, 0, 400, 300));
    CMatrix4 facingX = IdentityMatrix;
    facingX.SetRow(0, {0.0f, 0.0f, -1.0f});
    facingX.SetRow(2, {1.0f, 0.0f, 0.0f});
    double time = 10.0;
    std::string moved;
    const float rates[] = {15.0f, 30.0f, 60.0f, 200.0f};
    for (int r = 0; r < 4; ++r)
    {
        const float fps = rates[r];
        const float x = -700.0f + 350.0f * float(r);  // each frame rate its own cars
        CModelObject* cars[2];
        for (int parked = 0; parked < 2; ++parked)
        {
            const std::string name = std::string(parked ? "K" : "P") + std::to_string(int(fps));
            cars[parked] = Mover(name.c_str(), "car.3da", {0, 0, 0});
            facingX.SetRow(3, {x, 20.0f, parked ? 300.0f : -300.0f});
            cars[parked]->SetWorldMatrix(facingX);
            EXPECT_EQ(Physics("SetDown", "(LWorldMover;)Ljava/lang/String;", cars[parked]->GetPeer()),
                      "type true speed 1.0");
        }
        const auto run = [&](float seconds, auto&& each) {
            for (int frame = 0; frame < int(seconds * fps + 0.5f); ++frame)
            {
                time += 1.0 / double(fps);
                m_Host.m_fTime = float(time);
                m_pLevel->Update();
                each();
            }
        };
        // The default speed value drives both for the first second: a unit forward.
        const CVector3 start = cars[0]->GetWorldPosition();
        run(1.0f, [] {});
        EXPECT_EQ(Physics("Park", "(LWorldMover;)Ljava/lang/String;", cars[0]->GetPeer()), "speed 0.0");
        EXPECT_EQ(Physics("DriveOff", "(LWorldMover;)Ljava/lang/String;", cars[1]->GetPeer()), "speed 100.0");
        run(1.0f, [] {});
        EXPECT_EQ(Physics("Park", "(LWorldMover;)Ljava/lang/String;", cars[1]->GetPeer()), "speed 0.0");
        run(2.0f, [] {});
        EXPECT_NEAR(cars[0]->GetWorldPosition().x - start.x, 1.0f, 0.5f) << fps;
        CVector3 rest[2] = {cars[0]->GetWorldPosition(), cars[1]->GetWorldPosition()};
        float farthest[2] = {0.0f, 0.0f};
        run(60.0f, [&] {
            for (int i = 0; i < 2; ++i)
                farthest[i] = std::max(farthest[i], cars[i]->GetWorldPosition().Subtract(rest[i]).Length());
        });
        for (int i = 0; i < 2; ++i)
        {
            if (!(farthest[i] < 1.0f))
                moved += "\n  " + std::to_string(int(fps)) + " frames a second, " + (i ? "parked: " : "placed: ") +
                         std::to_string(farthest[i]);
            EXPECT_NEAR(cars[i]->GetWorldPosition().y, 15.0f, 0.5f) << fps << " " << i;  // on its wheels
            cars[i]->SetPhysicsActive(false);
        }
    }
    EXPECT_TRUE(moved.empty()) << "moved a unit or more:" << moved;
    EXPECT_EQ(CountOf(TakeJavaCalls(), "OnVehicleCrash"), 0u);
}

TEST_F(CPhysicsVmTest, UpdatePhysicsStepsTheModelWhilePhysicsIsOff)
{
    CModelObject* ball = Mover("ball", "cube.3da", {0, 0, 0});
    EXPECT_EQ(Physics("Fall", "(LWorldMover;)Ljava/lang/String;", ball->GetPeer()),
              "active false at 0,-0.1,0 speed 0,-1,0 value 1.0");
}

TEST_F(CPhysicsVmTest, AFigureHitFromJavaFallsAsTheLevelRuns)
{
    WriteRagdollFigure();
    CModelObject* figure = Mover("F", "figure.3da", {0, 0, 0});
    EXPECT_EQ(Physics("Hit", "(LWorldMover;)Ljava/lang/String;", figure->GetPeer()), "head at 0,165,0");
    ASSERT_TRUE(figure->HasRagdoll());
    EXPECT_FLOAT_EQ(figure->GetRagdollTime(), 0.5f);
    for (int frame = 0; frame < 20; ++frame)
        figure->AdvanceAnimations(0.02f);
    CVector3 head;
    ASSERT_TRUE(figure->GetElementWorldPosition(figure->GetElementOfBone(5), head));
    EXPECT_LT(head.y, 160.0f);
    EXPECT_GT(head.z, 0.0f);  // pushed along +z
}

// The blows of the issue's probe, from Java: each figure is still finite a second later, and a
// second after PhysicsOff and SetPosition it stands where it was put with its head on it; each
// says once in "crash.log" what held its push.
TEST_F(CPhysicsVmTest, AFigureHitHarderThanItMovesStaysFiniteAndStandsWhereItIsPutBack)
{
    WriteRagdollFigure();
    struct
    {
        const char* m_sName;
        float m_fX;
        const char* m_sCall;
        const char* m_sPutBack;
    } cases[] = {{"E25", 0.0f, "PhysicsExplosion", "at 1000,0,0 head with it"},
                 {"E38", 1000.0f, "PhysicsExplosion", "at 1000,0,0 head with it"},
                 {"H30", 2000.0f, "PhysicsHit", "at 2000,0,0 head with it"}};
    for (const auto& c : cases)
    {
        const size_t logged = m_Folder.ReadFile("crash.log").size();
        CModelObject* figure = Mover(c.m_sName, "figure.3da", {c.m_fX, 0, 0});
        EXPECT_EQ(Physics("Overload", "(LWorldMover;)Ljava/lang/String;", figure->GetPeer()),
                  "at " + std::to_string(int(c.m_fX)) + ",0,0 head with it");
        for (int frame = 0; frame < 60; ++frame)
            figure->AdvanceAnimations(1.0f / 60.0f);
        const std::string flown = Physics("Where", "(LWorldMover;)Ljava/lang/String;", figure->GetPeer());
        EXPECT_EQ(flown.rfind("at ", 0), 0u) << c.m_sName << ": " << flown;
        const std::string put = Physics("PutBack", "(LWorldMover;)Ljava/lang/String;", figure->GetPeer());
        EXPECT_EQ(put.rfind("at ", 0), 0u) << c.m_sName << ": " << put;
        for (int frame = 0; frame < 60; ++frame)
            figure->AdvanceAnimations(1.0f / 60.0f);
        EXPECT_EQ(Physics("Where", "(LWorldMover;)Ljava/lang/String;", figure->GetPeer()), c.m_sPutBack) << c.m_sName;
        const std::string log = m_Folder.ReadFile("crash.log").substr(logged);
        EXPECT_EQ(CountOf(log, "WARNING: MeshObject \"" + std::string(c.m_sName) + "\" of class WorldMover: " +
                                   c.m_sCall + " pushed its ragdoll harder than it moves"),
                  1u)
            << log;
    }
}

TEST_F(CPhysicsVmTest, AWalkerOfTheLevelWalksOnItsFloorToItsDestination)
{
    CModelObject* floor = Mover("floor", "floor.3da", {0, 0, 0});
    floor->SetCollType(1);
    CModelObject* walker = Mover("W", "cube.3da", {0, 0.2f, 0});
    walker->SetEllipsoid(10.0f, 20.0f, 10.0f);
    walker->SetMass(1.0f);
    walker->SetPhysicsType(PhysicsFallingWalker);
    walker->Movement().SetVelocity({50, 0, 0});
    walker->Movement().m_vDestDir = {1, 0, 0};
    walker->LookAlong({1, 0, 0});
    walker->Movement().m_bDestPosSet = true;
    walker->Movement().m_vDestPos = {100, 0, 0};
    walker->Movement().m_fDestRadius = 1.0f;
    auto* camera = Create<CCamera>("WorldCamera", m_pLevel, "cam");
    camera->GetFrustum().SetAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
    m_pLevel->GetViews().ActivateView(m_pLevel->GetViews().AddView(camera, 0, 0, 400, 300));
    TakeJavaCalls();
    for (float time : {10.0f, 10.5f, 11.0f, 11.5f, 12.0f, 12.5f})
    {
        m_Host.m_fTime = time;
        m_pLevel->Update();
    }
    const std::string calls = TakeJavaCalls();
    EXPECT_NE(calls.find("W OnDestinationPos at 100,0.2,0"), std::string::npos) << calls;
    EXPECT_EQ(CountOf(calls, "OnDestinationPos"), 1u) << calls;
    EXPECT_EQ(CountOf(calls, "OnChangeMovement"), 0u) << calls;  // on the floor throughout
    EXPECT_NEAR(walker->GetWorldPosition().y, 0.2f, 1e-3f);
    EXPECT_GT(walker->GetWorldPosition().x, 100.0f);
}

// What the guide says each movement model does and does not do (docs/writing-a-game.md, "What
// each model does, and does not" and the paragraphs after it), as a game sets the models up from
// Java on a level's floor and steps them for 10 seconds at 16 frames a second, one physics step a
// frame: where each came to, its GetSpeed and GetFallSpeed, and the handlers it heard. A model
// given no speed moves a unit a second along +z (the default velocity); a type 5 walker with the
// default maximum fall speed descends 10 x mass a second and its fall speed stays 0; a type 1
// walker does not move along in the air; a ball (type 4) neither bounces nor settles, nor slows
// along the ground, and with the bounce response bounces back to where it fell from; a shape sunk
// a tenth of its height into the floor is lifted out, one sunk three tenths falls through, as does
// a ball round its position set at the floor's height; a mover inside a cylinder passes out of it,
// one outside slides along it; a walker resting on a mesh of collision type 2, or on a cylinder,
// hears it at every step (and the mesh it), one on a mesh of type 1 only its landing; an object
// without a mesh has no shape and meets nothing.
TEST_F(CPhysicsVmTest, TheMovementModelsDoWhatTheGuidesTableSays)
{
    struct SCase
    {
        const char* m_sName;
        int m_iType;
        CVector3 m_vAt;
        const char* m_sWords;  // MovementTable.Mover's
        CVector3 m_vAfter;
        float m_fTolerance;    // of the position
        CVector3 m_vSpeed;
        const char* m_sFall;   // GetFallSpeed, "" where it is null
        const char* m_sHeard;  // each handler call with its count
    };
    const CVector3 still = {0, 0, 0};
    const SCase cases[] = {
        {"creeping walker 3", 3, {-900, 500, 0}, "", {-900, 500, 10}, 0.01f, {0, 0, 1}, "", ""},
        {"held walker 3", 3, {-800, 500, 0}, "still", {-800, 500, 0}, 0.0f, still, "", ""},
        {"falling walker 5", 5, {-700, 500, 0}, "still", {-700, 400, 0}, 0.01f, still, "0 0 0", "OnChangeMovement 0 x1"},
        {"heavy walker 5", 5, {-600, 500, 0}, "still mass2", {-600, 300, 0}, 0.01f, still, "0 0 0",
         "OnChangeMovement 0 x1"},
        {"walker 5 falling faster", 5, {-500, 2000, 0}, "still faster", {-500, 1396.875f, 0}, 0.05f, still,
         "0 -100 0", "OnChangeMovement 0 x1"},
        {"walker 1 in the air", 1, {-400, 500, 0}, "along", {-400, 400, 0}, 0.01f, {0, 0, 10}, "",
         "OnChangeMovement 0 x1"},
        {"walker 1 on the ground", 1, {-300, 0.2f, 0}, "along", {-300, 0.2f, 99.375f}, 0.01f, {0, 0, 10}, "",
         "OnCollisionObject floor x160"},
        {"creeping walker 5", 5, {-200, 0.2f, 0}, "", {-200, 0.2f, 10}, 0.01f, {0, 0, 1}, "0 0 0",
         "OnCollisionObject floor x160"},
        {"ball 4 from rest", 4, {-100, 2000, 0}, "still", {-100, 1496.875f, 0}, 0.05f, {0, -100, 0}, "", ""},
        {"creeping ball 4", 4, {0, 2000, 0}, "", {0, 1496.875f, 10}, 0.05f, {0, -100, 1}, "", ""},
        {"ball 4 landing", 4, {100, 50, 0}, "still", {100, 0.1f, 0}, 0.11f, {0, -100, 0}, "", ""},
        {"kicked ball 4", 4, {300, 0.2f, -500}, "still kicked", {300, 0.1f, 0}, 0.11f, {0, -100, 50}, "", ""},
        {"ball 4 a tenth in", 4, {400, -2, 0}, "still", {400, 0.1f, 0}, 0.11f, {0, -100, 0}, "", ""},
        {"ball 4 round its position", 4, {500, 0, 0}, "still centred", {500, -503.125f, 0}, 0.05f, {0, -100, 0}, "",
         ""},
        {"walker 5 a tenth in", 5, {600, -2, 0}, "still", {600, 0.2f, 0}, 0.01f, still, "0 0 0",
         "OnCollisionObject floor x160"},
        {"walker 5 three tenths in", 5, {700, -6, 0}, "still", {700, -106, 0}, 0.01f, still, "0 0 0",
         "OnChangeMovement 0 x1"},
        {"walker 5 on the post", 5, {800, 40.2f, 0}, "still", {800, 40.02f, 0}, 0.01f, still, "0 0 0",
         "OnCollisionObject post x160"},
        {"walker 3 in the post", 3, {800, 5, 0}, "along", {800, 5, 100}, 0.01f, {0, 0, 10}, "", ""},
        {"walker 3 against the post", 3, {800, 5, -100.3f}, "along", {800, 5, -60}, 0.05f, {0, 0, 10}, "",
         "OnCollisionObject post x96"},
        {"ball laid as the guide lays it", 4, {950, 10, 0}, "still centred", {950, 10.1f, 0}, 0.11f, {0, -100, 0}, "",
         ""},
        {"walker 5 on the plain floor", 5, {3000, 50, 0}, "still", {3000, 0.2f, 0}, 0.01f, still, "0 0 0",
         "OnChangeMovement 0 x1, OnChangeMovement 1 x1"},
        {"walker 5 without a mesh", 5, {3100, 0.2f, 0}, "still plain", {3100, -99.8f, 0}, 0.01f, still, "0 0 0", ""},
    };
    const char* bouncer = "bouncing ball 4";

    auto place = [&](const char* name, int type, const CVector3& at, const char* words) {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 16);
        CallStaticVoid("MovementTable", "Mover", "(LModule;Ljava/lang/String;IFFFLjava/lang/String;)V",
                       m_pLevel->GetPeer(), Utf8ToJavaString(env, name), type, at.x, at.y, at.z,
                       Utf8ToJavaString(env, words));
    };
    CallStaticVoid("MovementTable", "Lay", "(LModule;)V", m_pLevel->GetPeer());
    for (const SCase& c : cases)
        place(c.m_sName, c.m_iType, c.m_vAt, c.m_sWords);
    place(bouncer, 4, {200, 50, 0}, "still bouncing");
    ViewFromTheOrigin();

    // 160 frames of 1/16 s.
    float bouncerLow = 1e9f, bouncerHighAfter = -1e9f;
    CHeard heard = CountHeard(RunFrames(160, [&] {
        float x, y, z;
        ASSERT_EQ(std::sscanf(Report(bouncer).c_str(), "%f %f %f", &x, &y, &z), 3);
        bouncerLow = std::min(bouncerLow, y);
        if (bouncerLow < 0.5f)
            bouncerHighAfter = std::max(bouncerHighAfter, y);
    }));
    auto heardBy = [&](const std::string& name) { return HeardBy(heard, name); };

    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_sName);
        const std::string got = Report(c.m_sName);
        CVector3 at, speed, fall;
        const int read = std::sscanf(got.c_str(), "%f %f %f, speed %f %f %f, fall %f %f %f", &at.x, &at.y, &at.z,
                                     &speed.x, &speed.y, &speed.z, &fall.x, &fall.y, &fall.z);
        ASSERT_GE(read, 6) << got;
        EXPECT_NEAR(at.x, c.m_vAfter.x, c.m_fTolerance) << got;
        EXPECT_NEAR(at.y, c.m_vAfter.y, c.m_fTolerance) << got;
        EXPECT_NEAR(at.z, c.m_vAfter.z, c.m_fTolerance) << got;
        EXPECT_TRUE(speed.Subtract(c.m_vSpeed).Length() < 0.01f) << got;
        if (*c.m_sFall)
        {
            CVector3 expected;
            ASSERT_EQ(std::sscanf(c.m_sFall, "%f %f %f", &expected.x, &expected.y, &expected.z), 3);
            ASSERT_EQ(read, 9) << got;
            EXPECT_TRUE(fall.Subtract(expected).Length() < 0.01f) << got;
        }
        else
            EXPECT_EQ(read, 6) << got;
        EXPECT_EQ(heardBy(c.m_sName), c.m_sHeard);
    }
    // The floor and the post hear each walker resting on them as often as the walker hears them.
    for (const char* walker : {"walker 1 on the ground", "creeping walker 5", "walker 5 a tenth in"})
        EXPECT_EQ(heard["floor"]["OnCollisionObject " + std::string(walker)], 160) << walker;
    EXPECT_EQ(heard["post"]["OnCollisionObject walker 5 on the post"], 160);
    EXPECT_EQ(heard["post"]["OnCollisionObject walker 3 against the post"], 96);
    EXPECT_EQ(heard["post"].count("OnCollisionObject walker 3 in the post"), 0u);
    EXPECT_EQ(heard["plain"].size(), 0u);
    // The bounce response throws the ball back up to where it fell from (50), losing nothing.
    EXPECT_LT(bouncerLow, 0.5f);
    EXPECT_GT(bouncerHighAfter, 49.0f);
    EXPECT_EQ(heardBy(bouncer), "OnCollisionObject floor x2");
}

// Movers that touch a post (a cylinder) or a floor of triangles exactly as a step begins, for
// 160 frames of 1/16 s, each beside its own post: one whose step ends exactly on the surface, or
// begins a hair (0.005) inside it, and which moves on into it, is stopped there and hears of it
// at every frame from then on, as one that meets it mid-step does; one touching it that moves away
// or along it goes free; one placed deeper inside passes out. Into a post, the first two used to
// pass through it unheard: the step ending on the surface was no contact (its time is 1), and
// from the surface the next step's contact (at time 0) was taken for an overlap.
TEST_F(CPhysicsVmTest, AMoverTouchingWhatItMovesIntoIsStoppedThere)
{
    struct SCase
    {
        const char* m_sName;
        int m_iType;      // 3 a walker without gravity, 4 a ball under gravity
        CVector3 m_vAt;   // from its post's foot, or its place on the floor
        CVector3 m_vSpeed;
        const char* m_sWords;  // "stop" the stop response, "trigger" a trigger post, "floor" no post
        CVector3 m_vAfter;     // from the post's foot
        int m_iContacts;       // the mover's OnCollisionObject, and its post's
    };
    // The post is 50 round and 40 high, the mover 10 round and 20 high above its position; at
    // 10 a second a mover's step is 0.625.
    const SCase cases[] = {
        {"into the side, the step ending on it", 3, {-100, 5, 0}, {10, 0, 0}, "", {-60.02f, 5, 0}, 96},
        {"into the side, meeting it mid-step", 3, {-100.3f, 5, 0}, {10, 0, 0}, "", {-60.02f, 5, 0}, 96},
        {"into the side, stopping", 3, {-100, 5, 0}, {10, 0, 0}, "stop", {-60.02f, 5, 0}, 96},
        {"a hair into the side, moving in", 3, {-59.995f, 5, 0}, {10, 0, 0}, "", {-60.02f, 5, 0}, 160},
        {"onto the top, the step ending on it", 3, {0, 100, 0}, {0, -10, 0}, "", {0, 40.02f, 0}, 64},
        {"onto the top, meeting it mid-step", 3, {0, 100.3f, 0}, {0, -10, 0}, "", {0, 40.02f, 0}, 64},
        {"a ball falling exactly onto the top", 4, {0, 72.03125f, 0}, {0, 0, 0}, "", {0, 40.02f, 0}, 120},
        {"into a trigger, the step ending on it", 3, {-100, 5, 0}, {10, 0, 0}, "trigger", {0.02f, 5, 0}, 1},
        {"off the side it touches", 3, {-60, 5, 0}, {-10, 0, 0}, "", {-160, 5, 0}, 0},
        {"up off the top it touches", 3, {0, 40, 0}, {0, 10, 0}, "", {0, 140, 0}, 0},
        {"along the side it touches", 3, {-60, 5, 0}, {0, 0, 10}, "", {-60, 5, 100}, 0},
        {"across the top it touches", 3, {-20, 40, -30}, {0, 0, 10}, "", {-20, 40, 70}, 0},
        {"inside, out through the far side", 3, {-40, 5, 0}, {10, 0, 0}, "", {60, 5, 0}, 0},
        {"onto triangles, the step ending on them", 3, {0, 60, 0}, {0, -10, 0}, "floor stop", {0, 0.2f, 0}, 64},
        {"onto triangles, meeting them mid-step", 3, {0, 60.3f, 0}, {0, -10, 0}, "floor stop", {0, 0.2f, 0}, 64},
    };

    // The posts stand 600 apart along x; the floor spans x -1000 to 1000 and z 2000 to 4000, its
    // movers 200 apart along x.
    JNIEnv* env = Env();
    CallStaticVoid("ExactContacts", "Floor", "(LModule;FF)V", m_pLevel->GetPeer(), 0.0f, 3000.0f);
    std::vector<CVector3> feet;
    int posts = 0, floorSpots = 0;
    for (const SCase& c : cases)
    {
        const bool onFloor = std::strstr(c.m_sWords, "floor") != nullptr;
        const CVector3 foot = onFloor ? CVector3{-800.0f + 200.0f * float(floorSpots++), 0, 3000}
                                      : CVector3{-4500.0f + 600.0f * float(posts++), 0, 0};
        feet.push_back(foot);
        if (!onFloor)
            CallStaticVoid("ExactContacts", "Post", "(LModule;FFZ)V", m_pLevel->GetPeer(), foot.x, foot.z,
                           jboolean(std::strstr(c.m_sWords, "trigger") != nullptr));
        CJavaLocalFrame frame(env, 16);
        const CVector3 at = foot.Add(c.m_vAt);
        CallStaticVoid("ExactContacts", "Mover", "(LModule;Ljava/lang/String;IFFFFFFZ)V", m_pLevel->GetPeer(),
                       Utf8ToJavaString(env, c.m_sName), c.m_iType, at.x, at.y, at.z, c.m_vSpeed.x, c.m_vSpeed.y,
                       c.m_vSpeed.z, jboolean(std::strstr(c.m_sWords, "stop") != nullptr));
    }
    ViewFromTheOrigin();
    CHeard heard = CountHeard(RunFrames(160));

    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const SCase& c = cases[i];
        SCOPED_TRACE(c.m_sName);
        const std::string got = Report(c.m_sName);
        CVector3 at;
        ASSERT_EQ(std::sscanf(got.c_str(), "%f %f %f", &at.x, &at.y, &at.z), 3) << got;
        const CVector3 after = feet[i].Add(c.m_vAfter);
        EXPECT_NEAR(at.x, after.x, 0.005f) << got;
        EXPECT_NEAR(at.y, after.y, 0.005f) << got;
        EXPECT_NEAR(at.z, after.z, 0.005f) << got;
        const char* obstacle = std::strstr(c.m_sWords, "floor") ? "floor" : "post";
        const std::string contact = std::string("OnCollisionObject ") + obstacle;
        EXPECT_EQ(HeardBy(heard, c.m_sName),
                  c.m_iContacts ? contact + " x" + std::to_string(c.m_iContacts) : std::string());
        EXPECT_EQ(heard[obstacle]["OnCollisionObject " + std::string(c.m_sName)], c.m_iContacts);
    }
}

// The demo's floor in a level without InitGrid, its mesh named between CreateObjectNoInit and
// InitObject, and the demo's car dropped 200 from 100 above it, at the points and in the order
// game code asked: over the floor's cylinder (its default collision type) every drop stops on
// its top, the first as well; off it every drop goes free. The first drop used to go through:
// the first car loaded Car.3da before its own collision type squared the mesh's box, and kept the
// unsquared box (a radius of 61 across where every later car has 100), which at 3099 from the
// floor's axis falls short of the cylinder's rim at 3000.
TEST_F(CPhysicsVmTest, EveryDropOntoAFloorMeetsItWhateverCameBefore)
{
    for (const char* mesh : {"Ground.3da", "Car.3da"})
    {
        std::ifstream file(BinaryDir() + "/demo/data/Meshes/" + mesh, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        ASSERT_FALSE(bytes.str().empty()) << mesh;
        m_Folder.WriteFile(std::string("data/Meshes/") + mesh, bytes.str());
    }
    CLevel* level = NewLevel();
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 8);
    jclass sweeps = env->FindClass("FloorSweeps");
    jmethodID drop = env->GetStaticMethodID(sweeps, "Drop", "(LModule;Ljava/lang/String;)Ljava/lang/String;");
    auto text = static_cast<jstring>(env->CallStaticObjectMethod(
        sweeps, drop, level->GetPeer(), Utf8ToJavaString(env, "2351 2020 2351 1900 2351 2020 2700 2100 0 0 2700 2100")));
    Manager().CheckJavaException();
    EXPECT_EQ(JavaStringToUtf8(env, text), "2351,2020 stopped -84.98; 2351,1900 stopped -84.98; "
                                           "2351,2020 stopped -84.98; 2700,2100 free -200.0; 0,0 stopped -84.98; "
                                           "2700,2100 free -200.0");
    delete level;
}

// A number as FlatTraces writes it: rounded to hundredths, as Java prints a double.
std::string JavaNumber(float v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", double(std::lround(double(v) * 100.0)) / 100.0);
    std::string out = text;
    if (out == "-0.00")
        out = "0.00";
    while (out.back() == '0' && out[out.size() - 2] != '.')
        out.pop_back();
    return out;
}

std::string JavaPoint(float x, float y, float z)
{
    return JavaNumber(x) + "," + JavaNumber(y) + "," + JavaNumber(z);
}

// The demo's own Ground.3da (a 6000 x 6000 square at y 0 of 10 x 10 quads, one node, no collision
// map) and Walker.3da (60 x 100 x 60 standing on its origin), laid out from Java in a level with
// InitGrid, and traced from Java with TraceObjects and CheckTraceAbsolute by every trace type:
// segments from 100 above to 100 below the ground and back up at interior points, at its edges and
// corners, a level segment onto its edge, and the walker through its centre from above and from
// the side. The grid starts at the origin (the three-number InitGrid, cells of 500 or 20,000) or
// is centred on it, and the ground stands at the origin or elsewhere, placed before it joins the
// level or moved there after. A box (types 1, 3 and 6) is met wherever the segment crosses it, the
// flat ground's ellipsoid (2 and 4) is the disc inside the square; type 0 traces nothing, nor
// type 5 on meshes without a collision map, such as these. A mesh object traces by type 1 until
// the game sets another. The ground used to be missed wherever the grid did not cover it all: it
// was listed only among the objects outside the grid, which only a query reaching outside reads,
// so the points past the grid's far side met it and those inside (or less than a cell below its
// start, which count as its first cell) did not, whatever the cells' size.
TEST_F(CPhysicsVmTest, SegmentsFromJavaMeetTheDemosFlatGroundAndItsWalkerByEveryTraceType)
{
    for (const char* mesh : {"Ground.3da", "Walker.3da"})
    {
        std::ifstream file(BinaryDir() + "/demo/data/Meshes/" + mesh, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        ASSERT_FALSE(bytes.str().empty()) << mesh;
        m_Folder.WriteFile(std::string("data/Meshes/") + mesh, bytes.str());
    }
    struct SGrid
    {
        float m_fCell, m_fLow, m_fHigh;
    };
    const SGrid grids[] = {{0, 0, 10000}, {500, 0, 10000}, {20000, 0, 40000}, {500, -5000, 5000}};
    struct SPlace
    {
        CVector3 m_vAt;
        bool m_bMoved;
    };
    const SPlace places[] = {{{0, 0, 0}, false}, {{250, 40, -730}, false}, {{-1800, -25, 2600}, true}};
    // Vertical segments at points of the ground (relative to its origin).
    const float points[][2] = {{0, 0},      {100, 37},       {500, 500},     {500, -500}, {-1234.5f, 1234.5f},
                               {0.001f, 0}, {3000, 3000},    {2999.99f, 0},  {0, -3000},  {-3000, -3000},
                               {3000, -3000}, {-2999, 2999}, {2121, 2121}};
    for (const SGrid& grid : grids)
        for (const SPlace& place : places)
            for (int setType = -1; setType <= 6; ++setType)
            {
                const int type = setType < 0 ? 1 : setType;
                const CVector3& g = place.m_vAt;
                const bool box = type == 1 || type == 3 || type == 6, disc = type == 2 || type == 4;
                std::string segments, expected;
                auto add = [&](CVector3 a, CVector3 b, bool hit, const char* who, CVector3 at, const char* normal) {
                    char text[160];
                    std::snprintf(text, sizeof text, "%s%.3f %.3f %.3f %.3f %.3f %.3f", segments.empty() ? "" : ";",
                                  double(a.x), double(a.y), double(a.z), double(b.x), double(b.y), double(b.z));
                    segments += text;
                    expected += expected.empty() ? "" : "|";
                    expected += hit ? std::string(who) + "@" + JavaPoint(at.x, at.y, at.z) + " n" + normal + " los:" +
                                          (std::string(who) == "ground" ? "g" : "w")
                                    : std::string("- los:");
                };
                for (const auto& p : points)
                {
                    const float x = g.x + p[0], z = g.z + p[1];
                    const bool inside = std::fabs(p[0]) <= 3000 && std::fabs(p[1]) <= 3000;
                    const bool hit = box ? inside : disc && double(p[0]) * p[0] + double(p[1]) * p[1] <= 3000.0 * 3000.0;
                    add({x, g.y + 100, z}, {x, g.y - 100, z}, hit, "ground", {x, g.y, z}, "0.0,1.0,0.0");
                    add({x, g.y - 100, z}, {x, g.y + 100, z}, hit, "ground", {x, g.y, z}, "0.0,-1.0,0.0");
                }
                // Level with the ground, onto its edge at +x: the box's side, or the disc's rim with
                // its normal out from the centre, (2998.33, 0, 100) / 3000.
                const float rim = box ? 3000.0f : std::sqrt(3000.0f * 3000.0f - 100.0f * 100.0f);
                add({g.x + 3100, g.y, g.z + 100}, {g.x + 2000, g.y, g.z + 100}, box || disc, "ground",
                    {g.x + rim, g.y, g.z + 100}, box ? "1.0,0.0,0.0" : "1.0,0.0,0.03");
                // The walker through its centre, from above and from the side.
                const CVector3 w = {g.x + 1500, g.y, g.z + 1500};
                add({w.x, w.y + 200, w.z}, {w.x, w.y - 100, w.z}, box || disc, "walker", {w.x, w.y + 100, w.z},
                    "0.0,1.0,0.0");
                add({w.x - 100, w.y + 50, w.z}, {w.x + 100, w.y + 50, w.z}, box || disc, "walker",
                    {w.x - 30, w.y + 50, w.z}, "-1.0,0.0,0.0");
                char setup[160];
                std::snprintf(setup, sizeof setup, "%g %g %g %g %g %g %d %d", double(grid.m_fCell), double(grid.m_fLow),
                              double(grid.m_fHigh), double(g.x), double(g.y), double(g.z), setType, place.m_bMoved ? 1 : 0);
                JNIEnv* env = Env();
                CJavaLocalFrame frame(env, 8);
                jclass traces = env->FindClass("FlatTraces");
                jmethodID trace = env->GetStaticMethodID(traces, "Trace",
                                                         "(LModule;Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
                auto text = static_cast<jstring>(env->CallStaticObjectMethod(
                    traces, trace, m_pLevel->GetPeer(), Utf8ToJavaString(env, setup), Utf8ToJavaString(env, segments.c_str())));
                Manager().CheckJavaException();
                const std::string got = JavaStringToUtf8(env, text);
                EXPECT_EQ(got, expected) << setup;
            }
}
} // namespace
