#include "ModelTestSupport.h"

#include "ChunkWriter.h"
#include "core/Console.h"
#include "core/Log.h"
#include "physics/Physics.h"
#include "platform/HandleTable.h"
#include "script/ChunkStream.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Mesh objects without the Java VM or a display: mesh loading and its paths, the animation table
// and its files, playback on the elements, bones, doors, portal-link chunks, reloading under
// attached children, and traces.
namespace
{
class CModelObjectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CreateSceneManagers(*m_Engine);
        WriteModelFixtures(m_Folder);
    }

    std::unique_ptr<CModelObject> Load(const char* mesh) { return std::unique_ptr<CModelObject>(NewModel(mesh)); }

    std::string CrashLog() const { return m_Folder.ReadFile("crash.log"); }

    // The table as "name first count reverse frequency" records.
    static std::string Table(const CModelObject& object)
    {
        std::string text;
        for (int i = 0; i < object.GetAnimationCount(); ++i)
        {
            const CAnimSequence& a = *object.GetAnimation(i);
            char line[128];
            std::snprintf(line, sizeof line, "%s%s %d %d%s %g", text.empty() ? "" : "; ", a.m_sName.c_str(),
                          int(a.m_iFirstFrame), int(a.m_iFrameCount), a.m_bReverse ? "r" : "", double(a.m_fFrequency));
            text += line;
        }
        return text;
    }

    float ArmX(CModelObject& object)
    {
        CVector3 position;
        object.GetElementLocalPosition(object.FindElement("Arm"), position);
        return position.x;
    }

    CTestFolder m_Folder;
    CTestEngine m_Engine;
};

TEST_F(CModelObjectTest, ANewMeshObjectHasItsFlagsAndKinds)
{
    CModelObject object(static_cast<CScriptClass*>(nullptr), true);
    EXPECT_EQ(object.GetFlags(), 0x306Du);
    EXPECT_TRUE(object.IsKindOf(0x4000));
    EXPECT_TRUE(object.IsKindOf(0x4001));
    EXPECT_FALSE(object.HasMesh());
    // Without a mesh the bone table is empty and nothing can be played.
    EXPECT_EQ(object.GetElementOfBone(5), -1);
    EXPECT_EQ(object.PlayAnimOnElement(0, 1), -1);
    EXPECT_FALSE(object.DefineAnimation("walk", 0, 0));
}

TEST_F(CModelObjectTest, AMeshPathIsReadFromItsDataFolderCaseInsensitivelyWithItsAnimationFile)
{
    m_Folder.WriteFile("data/meshes/box.3da", WriteMesh3DA(MakeAnimatedArm(40)));
    m_Folder.WriteFile("data/meshes/BOX.INI", "swing 0 40 20\n");
    auto object = Load("C:\\Game\\Data\\Meshes\\Box.3da");
    ASSERT_TRUE(object->HasMesh());
    EXPECT_EQ(object->GetMeshFileName(), "Data\\Meshes\\Box.3da");
    EXPECT_EQ(Table(*object), "swing 0 40 20");
    EXPECT_EQ(object->GetElementCount(), 3);
    // The elements hang under the object: they follow it.
    object->SetWorldPosition({100.0f, 0.0f, 0.0f});
    CVector3 body;
    ASSERT_TRUE(object->GetElementWorldPosition(0, body));
    EXPECT_FLOAT_EQ(body.x, 100.0f);
}

// What LoadedMeshes.txt lists for mesh objects, as the guide and the reference say: the names their
// models ask the mesh list for, in lower case, each followed by the next level of detail's name
// looked for beside it; for a missing file the stand-in shown in its place; a mesh held already
// not again.
TEST_F(CModelObjectTest, LoadedMeshesListsWhatMeshObjectsAskFor)
{
    m_Folder.WriteFile("data/meshes/box.3da", WriteMesh3DA(MakeAnimatedArm(40)));
    m_Folder.WriteFile("data/interface/wykrzyknik.3da", WriteMesh3DA(MakeExclamationMark()));
    SetMeshLoadLogging(true);
    Load("C:\\Game\\Data\\Meshes\\Box.3da");
    Load("Data\\Meshes\\Box.3da");
    Load("Data\\Meshes\\Missing.3da");
    SetMeshLoadLogging(false);
    EXPECT_EQ(m_Folder.ReadFile("LoadedMeshes.txt"), "data\\meshes\\box.3da\n"
                                                     "data\\meshes\\box_1.3da\n"
                                                     "data\\interface\\wykrzyknik.3da\n"
                                                     "data\\interface\\wykrzyknik_1.3da\n");
}

TEST_F(CModelObjectTest, AMeshThatYieldsNothingIsReportedAndTheFallbackShown)
{
    m_Folder.WriteFile("broken.3da", std::string("not a mesh"));
    m_Folder.WriteFile("broken.ini", "wave 0 0\n");
    {
        auto object = Load("broken.3da");
        EXPECT_FALSE(object->HasMesh());
        EXPECT_NE(CrashLog().find("Brak mesha zastępczego data\\interface\\wykrzyknik.3da !!!\n"), std::string::npos);
        // Nothing to play, draw or bind: the animation file finds no frames either.
        EXPECT_EQ(object->GetAnimationCount(), 0);
        object->Render();
    }
    m_Folder.WriteFile("data/interface/wykrzyknik.3da", WriteMesh3DA(MakeAnimatedArm(40)));
    auto object = Load("broken.3da");
    EXPECT_TRUE(object->HasMesh());
    EXPECT_NE(CrashLog().find("Nie mozna zaladowac mesha o nazwie broken.3da\n"), std::string::npos);
    // The requested mesh's animation file is read for the fallback.
    EXPECT_EQ(Table(*object), "wave 0 0 30");
}

// A mesh that is not there: after the engine's own line, whose mesh it was, where it was looked
// for and what the folder lacks (or, for one that is no file, what it is); the stand-in shows, or
// nothing when it is missing too.
TEST_F(CModelObjectTest, AMissingMeshSaysWhoseItWasAndWhereItWasLookedFor)
{
    m_Folder.WriteFile("data/Meshes/Ground.3da", WriteMesh3DA(MakeFloor(100.0f, false)));
    const std::string here = std::filesystem::current_path().string();
    CScriptClass record;
    record.m_sName = "MyWalker";
    auto load = [&](const char* mesh) {
        ReopenCrashLog();
        auto object = std::make_unique<CModelObject>(&record, true);
        object->SetName("walker");
        object->SetMeshName(mesh);
        object->LoadMesh();
        return object;
    };

    // Without the stand-in nothing shows, and that is said too.
    EXPECT_FALSE(load("data\\Meshes\\Walker.3da")->HasMesh());
    std::string log = CrashLog();
    EXPECT_NE(log.find("WARNING: MeshObject \"walker\" of class MyWalker shows nothing: its mesh "
                       "data\\Meshes\\Walker.3da was not found"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Brak mesha zastępczego data\\interface\\wykrzyknik.3da !!!\n"), std::string::npos) << log;
    // The missing file once, lower-cased, by the mesh's own load: the stand-in it tried is not
    // tried again.
    EXPECT_EQ(log.find("Nie mozna zaladowac mesha o nazwie "), log.find("Nie mozna zaladowac mesha o nazwie "
                                                                        "data\\meshes\\walker.3da\n"))
        << log;
    EXPECT_EQ(log.find("Nie mozna", log.find("Nie mozna") + 1), std::string::npos) << log;

    m_Folder.WriteFile("data/interface/wykrzyknik.3da", WriteMesh3DA(MakeExclamationMark()));
    m_Folder.WriteFile("Pipes/keep", "");
    MakeFifo(here + "/Pipes/Pipe.3da");
    m_Folder.WriteFile("Junk/Junk.3da", "no mesh");
    const std::string standIn = "WARNING: MeshObject \"walker\" of class MyWalker shows the stand-in mesh "
                                "data\\interface\\wykrzyknik.3da: ";
    const std::string rule = " (MeshName is read from its first data\\ on, and names are matched without regard to "
                             "case)\n";
    struct SCase
    {
        const char* m_sMesh;
        std::string m_sLog;
    };
    const SCase cases[] = {
        {"C:\\Game\\Data\\Meshes\\Walker.3da",
         "Nie mozna zaladowac mesha o nazwie data\\meshes\\walker.3da\n" + standIn +
             "its mesh Data\\Meshes\\Walker.3da was not found: looked for data/Meshes/Walker.3da in the game folder, and " +
             here + "/data/Meshes has no Walker.3da" + rule},
        {"Models\\Walker.3da",
         "Nie mozna zaladowac mesha o nazwie models\\walker.3da\n" + standIn +
             "its mesh Models\\Walker.3da was not found: looked for Models/Walker.3da in the game folder, and " + here +
             " has no Models" + rule},
        // One that is there but is no file is no missing one.
        {"Pipes\\Pipe.3da", "Nie mozna zaladowac mesha o nazwie pipes\\pipe.3da\n" + standIn +
                                "its mesh Pipes\\Pipe.3da (Pipes/Pipe.3da in the game folder) is there, but it is a "
                                "FIFO\n"},
        // One that opens but is no mesh: the mesh's own lines say why.
        {"Junk\\Junk.3da",
         "[MeshList] mesh junk\\junk.3da not loaded!\n[MeshList] junk\\junk.3da: file shorter than its header\n"
         "Nie mozna zaladowac mesha o nazwie Junk\\Junk.3da\n" +
             standIn +
             "its mesh Junk\\Junk.3da (Junk/Junk.3da in the game folder) holds no mesh the engine can read (see the "
             "lines above)\n"},
        {"", "Nie mozna zaladowac mesha o nazwie \n" + standIn +
                 "its MeshName is empty (null): set MeshName before the mesh loads (in its class's constructor or "
                 "SetDefaultAttributes, or between CreateObjectNoInit and InitObject), or set it and call LoadMesh()\n"},
    };
    for (const SCase& test : cases)
    {
        EXPECT_TRUE(load(test.m_sMesh)->HasMesh()) << test.m_sMesh;
        EXPECT_EQ(CrashLog(), test.m_sLog) << test.m_sMesh;
    }
}

TEST_F(CModelObjectTest, AnimationFilesDefineWhatTheirLinesSay)
{
    const std::string longName(40, 'n');
    struct SCase
    {
        std::string m_sText;
        bool m_bRead;
        std::string m_sTable;
    };
    const SCase cases[] = {
        // Comments and a leading space are not read; a last line without its line feed is.
        {"# walk 0 5\n walk 0 5\nrun 10 20\nwalk 0 5", true, "run 10 10 30; walk 0 5 30"},
        {"turn 0 40 30\r\nhalf 0 20", true, "turn 0 40 30; half 0 20 30"},
        {"run 1 2\r", true, "run 1 1 30"},
        {"run 1 2\n# walk 0 5", true, "run 1 1 30"},
        {"run 1 2\nwalk 0 99", false, "run 1 1 30"},
        {"run 20 10\n", true, "run 20 10r 30"},
        {"walk 0 24 25\nrun(0,24)\n", true, "walk 0 24 25; run 0 24 30"},
        // ".5" does not start with a digit: no frame rate; "0.5" is one.
        {"walk 0 24 .5\nrun 0 24 0.5\n", true, "walk 0 24 30; run 0 24 0.5"},
        // A line that starts with a tab names the empty animation and sets every frame rate.
        {"walk 0 5\nrun 0 5\n\t0 0 25\n", true, "walk 0 5 25; run 0 5 25;  0 0 25"},
        {longName + " 0 5\n", true, std::string(31, 'n') + " 0 5 30"},
        {"run 1 2\r\nwalk 3 4\r\n", true, "run 1 1 30; walk 3 1 30"},
        // The last frame of the timeline is a frame; one more is not, and reading stops there.
        {"walk 0 40\nrun 0 41\njump 0 1\n", false, "walk 0 40 30"},
        {"walk -1 5\n", false, ""},
        {"walk 99999999999999999999 5\n", false, ""},
        // A frame rate of 0 holds the animation on its frame.
        {"walk 0 5 0\n", true, "walk 0 5 0"},
        {"", true, ""},
    };
    for (const SCase& c : cases)
    {
        auto object = Load("arm.3da");
        EXPECT_EQ(object->ParseAnimationFile(c.m_sText, "test.ini"), c.m_bRead) << c.m_sText;
        EXPECT_EQ(Table(*object), c.m_sTable) << c.m_sText;
    }
    EXPECT_NE(CrashLog().find("test.ini, line 2: frames 0 to 41"), std::string::npos) << CrashLog();
    EXPECT_EQ(CrashLog().find("frame rate 0 is refused"), std::string::npos) << CrashLog();
}

TEST_F(CModelObjectTest, TheTextFormTakesTriplesAndLengthsNeverDivideByZero)
{
    auto object = Load("arm.3da");
    EXPECT_TRUE(object->ParseAnimationText("walk 0 10 run,20,(10) jump 5"));
    EXPECT_EQ(Table(*object), "walk 0 10 30; run 20 10r 30; jump 5 5r 30");
    EXPECT_FALSE(object->ParseAnimationText("fly 0 99 swim 0 1"));
    EXPECT_EQ(object->FindAnimation("swim"), nullptr);
    EXPECT_TRUE(object->ParseAnimationText(""));

    // Redefining keeps the index and the frame rate.
    object->SetAnimFreq("walk", 15.0f);
    EXPECT_TRUE(object->DefineAnimation("walk", 2, 4));
    EXPECT_EQ(object->FindAnimationIndex("walk"), 0);
    EXPECT_FLOAT_EQ(object->GetAnimFreq("walk"), 15.0f);

    object->SetAnimLength("walk", 0.0f);
    object->SetAnimLength("walk", -1.0f);
    object->SetAnimFreq("walk", -3.0f);
    EXPECT_FLOAT_EQ(object->GetAnimFreq("walk"), 15.0f);
    // A frame rate of 0 holds the frame: a cycle never ends; an animation without frames has none.
    object->SetAnimFreq("walk", -0.0f);
    EXPECT_FALSE(std::signbit(object->GetAnimFreq("walk")));
    EXPECT_EQ(object->GetAnimFreq("walk"), 0.0f);
    EXPECT_EQ(object->GetAnimLength(std::string_view("walk")), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(object->DefineAnimation("still", 3, 3));
    object->SetAnimFreq("still", 0.0f);
    EXPECT_EQ(object->GetAnimLength(std::string_view("still")), 0.0f);
    object->SetAnimLength("walk", 0.5f);
    EXPECT_FLOAT_EQ(object->GetAnimFreq("walk"), 4.0f);
    EXPECT_FLOAT_EQ(object->GetAnimLength(std::string_view("walk")), 0.5f);
    EXPECT_FLOAT_EQ(object->GetAnimLength(std::string_view("none")), -1.0f);
    EXPECT_FLOAT_EQ(object->GetAnimFreq("none"), 0.0f);
    object->SetAnimFreq("", 12.0f);
    EXPECT_EQ(Table(*object), "walk 2 2 12; run 20 10r 12; jump 5 5r 12; still 3 0 12");
    // No frames over any length: 0 frames a second. A length too short to divide by changes nothing.
    object->SetAnimLength("still", 2.0f);
    EXPECT_EQ(object->GetAnimFreq("still"), 0.0f);
    object->SetAnimLength("walk", 1e-40f);
    EXPECT_FLOAT_EQ(object->GetAnimFreq("walk"), 12.0f);
}

TEST_F(CModelObjectTest, PlaybackCyclesEndsAndPosesTheElements)
{
    auto object = Load("arm.3da");
    ASSERT_TRUE(object->DefineAnimation("swing", 0, 20));
    // A new mesh object takes no animation step until drawing is switched on.
    const int32_t handle = object->PlayAnim("Arm", "swing", 2);
    EXPECT_EQ(handle, 1 + 0 * 3);
    object->AdvanceAnimations(10.0f / 30.0f);
    EXPECT_FLOAT_EQ(ArmX(*object), 0.0f);

    object->EnableRendering(true);
    object->AdvanceAnimations(10.0f / 30.0f);
    EXPECT_NEAR(ArmX(*object), 10.0f, 1e-3f);
    // The running animation is not restarted by playing it again.
    EXPECT_EQ(object->PlayAnimOnElement(handle, 2), handle);
    object->AdvanceAnimations(15.0f / 30.0f);
    const SElementAnimation& arm = *object->GetElementAnimation(1);
    EXPECT_EQ(arm.m_iLoopsDone, 1);
    EXPECT_NEAR(arm.m_fFrame, 5.0f, 1e-3f);
    object->AdvanceAnimations(15.0f / 30.0f);
    EXPECT_FALSE(arm.m_bPlaying);
    EXPECT_EQ(arm.m_iLoopsDone, 2);
    EXPECT_NEAR(arm.m_fFrame, 20.0f, 1e-3f);
    EXPECT_NEAR(ArmX(*object), 20.0f, 1e-3f);
    // StartAnim resumes only after a completed cycle.
    object->StartAnim("Arm");
    EXPECT_TRUE(object->IsPlaying("Arm"));
    EXPECT_TRUE(object->IsPlaying(handle));

    // The hand plays nothing of its own: it follows the arm's frame; a blocked one does not.
    EXPECT_NEAR(object->GetElementAnimation(2)->m_fFrame, 20.0f, 1e-3f);
    object->StopAnim("Arm");
    object->SetAnimBlock("Hand", true);
    object->SetFrame(7.0f, 1);
    EXPECT_NEAR(ArmX(*object), 7.0f, 1e-3f);
    EXPECT_NEAR(object->GetElementAnimation(2)->m_fFrame, 20.0f, 1e-3f);

    // With 0x02 time runs and nothing is posed.
    object->PlayAnim("Arm", "swing", 0);
    object->SetFlags(object->GetFlags() | CModelObject::FlagNoPose);
    object->AdvanceAnimations(5.0f / 30.0f);
    EXPECT_NEAR(object->GetElementAnimation(1)->m_fFrame, 5.0f, 1e-3f);
    EXPECT_NEAR(ArmX(*object), 7.0f, 1e-3f);

    // At a frame rate of 0 the animation holds its frame, and goes on from there at another.
    object->SetFlags(object->GetFlags() & ~CModelObject::FlagNoPose);
    object->SetAnimFreq("swing", 0.0f);
    object->AdvanceAnimations(5.0f / 30.0f);
    EXPECT_NEAR(object->GetElementAnimation(1)->m_fFrame, 5.0f, 1e-3f);
    EXPECT_NEAR(ArmX(*object), 5.0f, 1e-3f);
    EXPECT_TRUE(object->IsPlaying("Arm"));
    object->SetAnimFreq("swing", 30.0f);
    object->AdvanceAnimations(2.0f / 30.0f);
    EXPECT_NEAR(object->GetElementAnimation(1)->m_fFrame, 7.0f, 1e-3f);
}

// Counts its updates and changes other objects from inside them, as a Java handler may during the
// level's walks.
class CMeddlingObject : public CBoxObject
{
public:
    void Update(float dt) override
    {
        ++m_iUpdates;
        if (m_Change)
            m_Change();
        CBoxObject::Update(dt);
    }

    int m_iUpdates = 0;
    std::function<void()> m_Change;
};

// Objects with nothing to update are passed over; what an earlier object of the same walk changes
// on them is still stepped in that walk.
TEST_F(CModelObjectTest, AWalkStepsWhatAnEarlierObjectOfItSwitchedOn)
{
    auto idle = Load("arm.3da");
    ASSERT_TRUE(idle->DefineAnimation("swing", 0, 20));
    idle->PlayAnim("Arm", "swing", 0);
    CMeddlingObject meddler, child;
    const float step = 10.0f / 30.0f;

    // Animation switched off: no step.
    CControlObject::UpdateSubtree(&meddler, step, true);
    CControlObject::UpdateSubtree(idle.get(), step, true);
    EXPECT_FLOAT_EQ(ArmX(*idle), 0.0f);

    meddler.m_Change = [&] {
        idle->EnableRendering(true);
        idle->AttachChild(&child, false);
    };
    CControlObject::UpdateSubtree(&meddler, step, true);
    CControlObject::UpdateSubtree(idle.get(), step, true);
    EXPECT_NEAR(ArmX(*idle), 10.0f, 1e-3f);
    EXPECT_EQ(child.m_iUpdates, 1);

    // Switched off again from the same walk: the arm stays where it was.
    meddler.m_Change = [&] { idle->EnableRendering(false); };
    CControlObject::UpdateSubtree(&meddler, step, true);
    CControlObject::UpdateSubtree(idle.get(), step, true);
    EXPECT_NEAR(ArmX(*idle), 10.0f, 1e-3f);
    // A child is walked all the same.
    EXPECT_EQ(child.m_iUpdates, 2);
    child.DetachFromParent(true);
}

TEST_F(CModelObjectTest, AMorphBlendsIntoTheNewAnimationOverItsTime)
{
    auto object = Load("arm.3da");
    object->EnableRendering(true);
    ASSERT_TRUE(object->DefineAnimation("low", 0, 0) && object->DefineAnimation("high", 39, 39));
    object->PlayAnim("Arm", "low", 0);
    object->AdvanceAnimations(0.1f);
    object->SetAnimMorphTime(1, 0.5f, false);
    object->PlayAnim("Arm", "high", 0);
    object->AdvanceAnimations(0.25f);
    EXPECT_NEAR(ArmX(*object), 19.5f, 1e-3f);
    object->AdvanceAnimations(0.25f);
    EXPECT_NEAR(ArmX(*object), 39.0f, 1e-3f);
    EXPECT_GE(object->GetElementAnimation(1)->m_fMorphProgress, 1.0f);
}

TEST_F(CModelObjectTest, BonesAreFoundByTheirBipedOrPlainNamesAndMissingOnesAreReported)
{
    auto biped = Load("biped.3da");
    ASSERT_TRUE(biped->HasSkeleton());
    EXPECT_EQ(biped->GetElementOfBone(5), biped->FindElement("Bip01 Head"));
    EXPECT_EQ(biped->GetElementOfBone(4), biped->FindElement("Neck"));
    EXPECT_EQ(biped->GetBoneOfElement(biped->FindElement("Neck")), 4);
    EXPECT_EQ(biped->GetElementOfBone(0), -1);
    // The skeleton rule: "" is the biped's root, "Head" its "Bip01 Head".
    EXPECT_EQ(biped->FindElementWithSkeleton(""), biped->FindElement("Bip01"));
    EXPECT_EQ(biped->FindElementWithSkeleton("Head"), biped->FindElement("Bip01 Head"));

    const CVector3 joint = biped->GetBoneJointPos(5);
    EXPECT_FLOAT_EQ(joint.y, 150.0f);
    const CVector3 missing = biped->GetBonePerpVector(0);
    EXPECT_EQ(missing.x, 1.0f);
    EXPECT_NE(CrashLog().find("fatal error: model: biped.3da, no bone: Pelvis\n"), std::string::npos);
    // Bytes that are no bone id give the default answers without indexing anything.
    for (int bone : {-1, 22, 127, -128})
    {
        const CVector3 direction = biped->GetBoneDirVector(bone);
        EXPECT_EQ(direction.x, 1.0f) << bone;
        EXPECT_EQ(direction.y, 0.0f) << bone;
        EXPECT_EQ(biped->GetElementOfBone(bone), -1) << bone;
        biped->BoneRotate(bone, {0, 1, 0}, 30.0f, true);
        biped->SetAnimType(bone, 1, true);
    }
    auto plain = Load("arm.3da");
    EXPECT_FALSE(plain->HasSkeleton());
    EXPECT_EQ(plain->FindElementWithSkeleton(""), 0);
    EXPECT_EQ(plain->GetElementOfBone(5), -1);
}

TEST_F(CModelObjectTest, ReloadingAMeshLeavesChildrenOfItsElementsWhereTheyAre)
{
    auto parent = Load("arm.3da");
    parent->SetWorldPosition({100.0f, 0.0f, 0.0f});
    CBoxObject onHand;
    CBoxObject onObject;
    parent->AttachChildToElement(&onHand, "Hand", false);
    parent->AttachChild(&onObject, false);
    CVector3 hand;
    ASSERT_TRUE(parent->GetElementWorldPosition(parent->FindElement("Hand"), hand));
    EXPECT_FLOAT_EQ(onHand.GetWorldPosition().y, hand.y);
    EXPECT_EQ(onHand.GetParent(), parent.get());
    const CVector3 before = onHand.GetWorldPosition();

    parent->SetMeshName("biped.3da");
    parent->LoadMesh();
    // The hand's child keeps its place in the world and points at nothing of the old mesh.
    EXPECT_EQ(onHand.GetParent(), nullptr);
    EXPECT_EQ(onHand.GetNode().m_pParent, nullptr);
    const CVector3 after = onHand.GetWorldPosition();
    EXPECT_FLOAT_EQ(after.x, before.x);
    EXPECT_FLOAT_EQ(after.y, before.y);
    // A child of the object itself stays its child.
    EXPECT_EQ(onObject.GetParent(), parent.get());
    EXPECT_FLOAT_EQ(onObject.GetWorldPosition().x, 100.0f);
    // Keeping the world position under an element.
    onHand.SetWorldPosition({5.0f, 6.0f, 7.0f});
    parent->AttachChildToElement(&onHand, "bip01 head", true);
    EXPECT_FLOAT_EQ(onHand.GetWorldPosition().z, 7.0f);
    EXPECT_EQ(onHand.GetNode().m_pParent, parent->GetElementNode(parent->FindElement("Bip01 Head")));
    parent.reset();
    EXPECT_EQ(onHand.GetNode().m_pParent, nullptr);
    EXPECT_FLOAT_EQ(onHand.GetWorldPosition().z, 7.0f);
}

// Reads a saved record's chunks into the object through a temporary file.
bool ReadChunks(CGSObject& object, const CChunkWriter& chunks)
{
    FILE* file = std::tmpfile();
    if (!file)
        return false;
    std::fwrite(chunks.Bytes().data(), 1, chunks.Bytes().size(), file);
    std::rewind(file);
    object.LoadChunks(file, int(chunks.Size()));
    std::fclose(file);
    return true;
}

TEST_F(CModelObjectTest, PortalLinksAreReadOnlyWhenTheirChunkAddsUp)
{
    auto room = Load("room.3da");
    using namespace LevelFixtures;
    ASSERT_TRUE(ReadChunks(*room, PortalLinksChunk({{"Portal01", -1}, {"", 7}})));
    ASSERT_EQ(room->GetPortalLinks().size(), 2u);
    EXPECT_EQ(room->GetPortalLinks()[0]->m_sName, "Portal01");
    EXPECT_EQ(room->GetPortalLinks()[1]->m_iDestinationId, 7);
    EXPECT_TRUE(room->GetPortalLinks()[0]->m_bOpen);

    // A count larger than the chunk could hold, a name running past the end, and bytes left
    // over: each refused whole, nothing added.
    CChunkWriter huge;
    huge.Begin(5700).S32(1000000).String("Portal02").S32(-1).End();
    CChunkWriter cut;
    cut.Begin(5700).S32(1).U16(200).Raw(std::string("Portal")).End();
    CChunkWriter extra;
    extra.Begin(5700).S32(0).U8(1).End();
    CChunkWriter negative;
    negative.Begin(5700).S32(-1).End();
    for (const CChunkWriter* damaged : {&huge, &cut, &extra, &negative})
        ASSERT_TRUE(ReadChunks(*room, *damaged));
    EXPECT_EQ(room->GetPortalLinks().size(), 2u);
    // Each refused: the line once, then its count.
    FlushCrashLogRepeats(true);
    EXPECT_EQ(CountOf(CrashLog(), "Portal links (chunk 5700)"), 2u);
    EXPECT_EQ(CountOf(CrashLog(), " (repeated 3 times)\n"), 1u) << CrashLog();
    // A name of length 0 or less is empty; a count of 0 adds nothing.
    CChunkWriter emptyName;
    emptyName.Begin(5700).S32(1).U16(0xFFFF).S32(3).End();
    ASSERT_TRUE(ReadChunks(*room, emptyName));
    ASSERT_EQ(room->GetPortalLinks().size(), 3u);
    EXPECT_EQ(room->GetPortalLinks()[2]->m_sName, "");
}

TEST_F(CModelObjectTest, ADoorFindsItsPortalAndOpensAndClosesIt)
{
    auto room = Load("room.3da");
    using namespace LevelFixtures;
    ASSERT_TRUE(ReadChunks(*room, PortalLinksChunk({{"Portal02", -1}, {"PORTAL01", -1}})));
    CConsole::Instance().Clear();
    const int32_t handle = room->FindPortalForDoor(room->FindElement("Door01"));
    ASSERT_NE(handle, 0);
    EXPECT_FALSE(room->GetPortalLinks()[1]->m_bOpen);
    room->OpenPortal(handle);
    EXPECT_TRUE(room->GetPortalLinks()[1]->m_bOpen);
    room->ClosePortal(handle);
    room->OpenPortal(0);
    room->OpenPortal(room->GetHandle());  // a handle, but of no portal link
    const std::vector<std::string> lines = CConsole::Instance().Lines();
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Linked door Door01 to portal PORTAL01 in object \n");
    EXPECT_EQ(lines[1], "Portal PORTAL01 opened\n");
    EXPECT_EQ(lines[2], "Portal PORTAL01 closed\n");
    EXPECT_EQ(room->FindPortalForDoor(room->FindElement("Room")), 0);
    EXPECT_EQ(room->FindPortalForDoor(-1), 0);
    // A link's handle goes with its object.
    room.reset();
    EXPECT_EQ(EngineHandles().Get(handle, HandleKindPortalLink), nullptr);
}

TEST_F(CModelObjectTest, TheSavedRecordHoldsTraceTypeAndFactorBeforeTheControlObjectChunks)
{
    auto object = Load("arm.3da");
    object->SetTraceCollType(3);
    object->SetLODFactor(0.5f);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    object->SaveData(file);
    const long size = std::ftell(file);
    std::rewind(file);
    std::vector<uint16_t> ids;
    for (long at = 0; at < size;)
    {
        uint16_t id;
        uint32_t chunkSize;
        ASSERT_TRUE(ReadChunkHeader(file, id, chunkSize));
        ids.push_back(id);
        at += 6 + long(chunkSize);
        std::fseek(file, at, SEEK_SET);
    }
    EXPECT_EQ(ids, (std::vector<uint16_t> {14, 24, 4, 13, 20, 22}));
    std::rewind(file);
    auto copy = Load("arm.3da");
    copy->LoadChunks(file, int(size));
    std::fclose(file);
    EXPECT_EQ(copy->GetTraceCollType(), 3);
    EXPECT_FLOAT_EQ(copy->GetLODFactor(), 0.5f);
}

TEST_F(CModelObjectTest, TracesHitByTheirTraceType)
{
    auto object = Load("arm.3da");
    object->SetWorldPosition({0.0f, 0.0f, 100.0f});
    struct SCase
    {
        int m_iType;
        bool m_bHit;
        float m_fZ;
    };
    // The segment runs down the z axis into the cube (side 2 around z 100).
    for (const SCase& c : {SCase {1, true, 99.0f}, SCase {3, true, 99.0f}, SCase {6, true, 99.0f},
                           SCase {9, false, 200.0f}})
    {
        object->SetTraceCollType(c.m_iType);
        CVector3 end = {0.0f, 0.0f, 200.0f};
        CTraceRecord record;
        EXPECT_EQ(object->Trace({0.0f, 0.0f, 0.0f}, end, &record), c.m_bHit) << c.m_iType;
        EXPECT_NEAR(end.z, c.m_fZ, 1e-3f) << c.m_iType;
        if (c.m_iType == 3)
        {
            EXPECT_EQ(record.m_iHitElement, 0);
        }
    }
}

// A node named "lip" (which has a mesh drawn node by node, lit) holds no triangles, but its box
// counts in the mesh's: a flat ground given one with the box of +-1 the demo's walker has is met
// by a trace 1 unit above its face, and measures 2 high. With a box of 0 it is met on its face,
// as it is with an empty node of any other name, whose box never counts.
TEST_F(CModelObjectTest, ALipNodesBoxWidensTheMeshThatTracesMeet)
{
    const struct
    {
        const char* m_sNode;
        std::array<float, 6> m_afBox;
        float m_fTop;  // where a trace from above meets the ground, and the top of its extents
    } cases[] = {
        {"lip", {-1, -1, -1, 1, 1, 1}, 1.0f},
        {"lip", {0, 0, 0, 0, 0, 0}, 0.0f},
        {"Empty", {-1, -1, -1, 1, 1, 1}, 0.0f},
    };
    for (const auto& test : cases)
    {
        CFixtureMesh ground = MakeFloor(1000.0f, false);
        ground.m_aNodes.push_back(MakeEmptyNode(test.m_sNode, 0, {0, 0, 0}, test.m_afBox));
        const std::string name = std::string(test.m_sNode) + std::to_string(int(test.m_afBox[3])) + ".3da";
        m_Folder.WriteFile(name, WriteMesh3DA(ground));
        auto object = Load(name.c_str());
        ASSERT_TRUE(object->HasMesh()) << name;
        object->SetTraceCollType(1);
        CVector3 end = {100.0f, -100.0f, 50.0f};
        CTraceRecord record;
        EXPECT_TRUE(object->Trace({100.0f, 100.0f, 50.0f}, end, &record)) << name;
        EXPECT_NEAR(end.y, test.m_fTop, 1e-4f) << name;
        CVector3 min, max;
        object->GetMeshExtents(min, max);
        EXPECT_NEAR(max.y, test.m_fTop, 1e-4f) << name;
        EXPECT_NEAR(max.x, 1000.0f, 1e-3f) << name;
    }
}

// A segment that crosses a mesh's face meets it there, however thin the mesh: a floor (a box of
// no height), a wall (of no depth) and a block, each with its collision map, traced through a
// level's grid by every trace type, from either side, at inner points, edges and corners, where
// the mesh stands and moved. The grid covers the meshes, has cells far larger than them, or
// starts at the origin (as Module.InitGrid's does) so that the floor reaches past its edge.
TEST_F(CModelObjectTest, ASegmentCrossingAFaceOfAFlatOrThickMeshMeetsItByEveryTraceType)
{
    auto withMap = [&](const char* name, const CFixtureMesh& mesh) {
        m_Folder.WriteFile(name, WriteMesh3DA(mesh));
        m_Folder.WriteFile(std::string(name) + ".colmap",
                           WriteCollisionMap(MakeCollisionMapNode(CollisionFaces(mesh.m_aNodes[0]))));
    };
    withMap("flat.3da", MakeFloor(3000.0f, false));
    withMap("upright.3da", MakeFloor(1000.0f, true));
    // The demo's walker: 60 wide, standing 100 tall on its origin.
    CFixtureMesh block = MakeTexturedCube("", true);
    for (CFixtureVec3& p : block.m_aNodes[0].m_aPositions)
        p = {p[0] * 30.0f, p[1] * 50.0f + 50.0f, p[2] * 30.0f};
    withMap("block.3da", block);

    // Type 1, 3 and 6 test boxes, 2 and 4 the ellipsoid inside the box (a disc for a flat mesh,
    // missing the box's corners), 5 the collision map's triangles, met only from the side they face.
    constexpr unsigned Boxes = 1u << 1 | 1u << 3 | 1u << 6, Ellipsoids = 1u << 2 | 1u << 4, Faces = 1u << 5;
    constexpr unsigned All = Boxes | Ellipsoids | Faces, WallBoxes = Boxes & ~(1u << 6);
    struct SCase
    {
        const char* m_sMesh;
        CVector3 m_vFrom, m_vTo;  // relative to the object
        CVector3 m_vHit;
        unsigned m_uHitBy;      // the trace types that meet it
        unsigned m_uUnsure = 0;  // types left alone: a triangle's edge met exactly
    } cases[] = {
        // The floor from above and from below, inside.
        {"flat.3da", {0, 100, 0}, {0, -100, 0}, {0, 0, 0}, All},
        {"flat.3da", {100, 100, 37}, {100, -100, 37}, {100, 0, 37}, All},
        {"flat.3da", {500, -100, 500}, {500, 100, 500}, {500, 0, 500}, Boxes | Ellipsoids},
        {"flat.3da", {500, 100, -500}, {500, -100, -500}, {500, 0, -500}, All},
        {"flat.3da", {-1234.5f, 100, 1234.5f}, {-1234.5f, -100, 1234.5f}, {-1234.5f, 0, 1234.5f}, All},
        {"flat.3da", {0.001f, -100, 0}, {0.001f, 100, 0}, {0.001f, 0, 0}, Boxes | Ellipsoids},
        {"flat.3da", {0.001f, 1, 0}, {0.001f, -0.01f, 0}, {0.001f, 0, 0}, All},
        {"flat.3da", {300, 60, -200}, {340, -40, -170}, {324, 0, -182}, All},
        // At its edges and corners (the disc reaches the edges' middles only).
        {"flat.3da", {2999.99f, 100, 0}, {2999.99f, -100, 0}, {2999.99f, 0, 0}, All},
        {"flat.3da", {0, -100, -2999.99f}, {0, 100, -2999.99f}, {0, 0, -2999.99f}, Boxes | Ellipsoids},
        {"flat.3da", {2999.9f, 100, 2999.9f}, {2999.9f, -100, 2999.9f}, {2999.9f, 0, 2999.9f}, Boxes | Faces},
        {"flat.3da", {3000, 100, 3000}, {3000, -100, 3000}, {3000, 0, 3000}, Boxes, Faces},
        {"flat.3da", {-3000, -100, 5}, {-3000, 100, 5}, {-3000, 0, 5}, Boxes},
        // Along the floor's plane into its edge: its triangles show no face there.
        {"flat.3da", {-3500, 0, 0}, {-2500, 0, 0}, {-3000, 0, 0}, Boxes | Ellipsoids},
        // Beside it, and above it all the way.
        {"flat.3da", {3000.5f, 100, 0}, {3000.5f, -100, 0}, {0, 0, 0}, 0},
        {"flat.3da", {0, 100, 0}, {0, 0.5f, 0}, {0, 0, 0}, 0},
        // The wall, from its front and its back, inside, at an edge and at a corner. Its local box
        // (type 6) is squared about y by its collision type 0, a column these segments start in.
        {"upright.3da", {0, 0, 100}, {0, 0, -100}, {0, 0, 0}, WallBoxes | Ellipsoids | Faces},
        {"upright.3da", {300, -700, -100}, {300, -700, 100}, {300, -700, 0}, WallBoxes | Ellipsoids},
        {"upright.3da", {999.99f, 0, 100}, {999.99f, 0, -100}, {999.99f, 0, 0}, WallBoxes | Ellipsoids | Faces},
        {"upright.3da", {1000, 1000, -100}, {1000, 1000, 100}, {1000, 1000, 0}, WallBoxes},
        // The block through its middle from above, below and the side.
        {"block.3da", {0, 200, 0}, {0, -100, 0}, {0, 100, 0}, All},
        {"block.3da", {0, -100, 0}, {0, 200, 0}, {0, 0, 0}, All},
        {"block.3da", {-100, 50, 0}, {100, 50, 0}, {-30, 50, 0}, All},
    };
    struct SGrid
    {
        float m_fCell;
        CBox m_Bounds;
    } grids[] = {
        {500, MakeBox(-4000, -1000, -4000, 4000, 1000, 4000)},
        {20000, MakeBox(-4000, -1000, -4000, 4000, 1000, 4000)},
        {2000, MakeBox(0, -1000, 0, 8000, 1000, 8000)},
    };
    const CVector3 places[] = {{0, 0, 0}, {250, 40, -400}};
    CTestWorldHost host;
    CLevel level {static_cast<CScriptClass*>(nullptr)};
    std::map<std::string, CModelObject*> objects;
    for (const char* mesh : {"flat.3da", "upright.3da", "block.3da"})
    {
        objects[mesh] = NewModel(mesh);
        ASSERT_TRUE(objects[mesh]->HasMesh()) << mesh;
    }
    for (const SGrid& grid : grids)
    {
        ASSERT_TRUE(level.GetGrid().Build(grid.m_fCell, grid.m_fCell, grid.m_Bounds));
        for (const CVector3& place : places)
            for (const SCase& c : cases)
            {
                // One mesh in the level at a time.
                for (auto& [name, object] : objects)
                    level.RemoveControlObject(object);
                CModelObject* object = objects[c.m_sMesh];
                level.AddControlObject(object);
                object->SetWorldPosition(place);
                for (int type = 1; type <= 6; ++type)
                {
                    if (c.m_uUnsure & (1u << type))
                        continue;
                    object->SetTraceCollType(type);
                    const CVector3 from = c.m_vFrom.Add(place);
                    CVector3 end = c.m_vTo.Add(place);
                    const CVector3 to = end;
                    CTraceRecord record;
                    record.m_iOptions = CTraceRecord::WantNormal;
                    const bool hit = level.TraceObjects(from, end, &record) == TraceHitObject;
                    const bool wanted = (c.m_uHitBy & (1u << type)) != 0;
                    std::ostringstream what;
                    what << c.m_sMesh << " type " << type << " from " << from.x << ", " << from.y << ", " << from.z
                         << " to " << to.x << ", " << to.y << ", " << to.z << " (cells " << grid.m_fCell << ")";
                    EXPECT_EQ(hit, wanted) << what.str();
                    if (!hit || !wanted)
                        continue;
                    const CVector3 at = c.m_vHit.Add(place);
                    EXPECT_NEAR(end.x, at.x, 0.01f) << what.str();
                    EXPECT_NEAR(end.y, at.y, 0.01f) << what.str();
                    EXPECT_NEAR(end.z, at.z, 0.01f) << what.str();
                    EXPECT_EQ(record.m_pHitObject, object) << what.str();
                    // Every face met here is square to the segment, and turned towards its start.
                    CVector3 back = from.Subtract(to);
                    back = back.Scale(1.0f / back.Length());
                    if (std::fabs(back.x) == 1.0f || std::fabs(back.y) == 1.0f || std::fabs(back.z) == 1.0f)
                        EXPECT_NEAR(record.m_vNormal.Dot(back), 1.0f, 1e-4f) << what.str();
                }
            }
    }
    // The level deletes its objects.
    for (auto& [name, object] : objects)
        level.AddControlObject(object);
}

// A floor of collision type 0 is an upright cylinder of its box's radius: 3000 about (0, 0, 500)
// here, as the demo's ground stands. A mover coming down inside it lands on its top (its bottom,
// 15 below it, stops 0.02 above y 0), one outside passes it by; the same sweep gives the same
// answer whatever was swept before, also when floor and mover come from another level whose
// queries have already visited them.
TEST_F(CModelObjectTest, ASweepOntoAFloorCylinderGivesOneAnswerWhateverCameBefore)
{
    m_Folder.WriteFile("ground.3da", WriteMesh3DA(MakeFloor(3000.0f, false)));
    CTestWorldHost host;
    CLevel first {static_cast<CScriptClass*>(nullptr)};
    CLevel second {static_cast<CScriptClass*>(nullptr)};
    for (CLevel* level : {&first, &second})
        ASSERT_TRUE(level->GetGrid().Build(2000, 2000, MakeBox(-4000, -1000, -4000, 4000, 1000, 4000)));
    CModelObject* floor = NewModel("ground.3da");
    first.AddControlObject(floor);
    floor->SetWorldPosition({0.0f, 0.0f, 500.0f});
    ASSERT_EQ(floor->GetCollisionWord() & 0x0Fu, 0u);
    CModelObject* mover = NewModel("arm.3da");
    first.AddControlObject(mover);
    mover->SetEllipsoid(15.0f, 30.0f, 0.0f);

    const float stopped = -84.98f;
    struct
    {
        CLevel* m_pLevel;
        CVector3 m_vFrom;
        float m_fMoved;  // along y
    } sweeps[] = {
        {&first, {2351, 100, 2020}, stopped},  // 2799.6 from the axis
        {&second, {2351, 100, 2020}, stopped},
        {&second, {2351, 100, 1900}, stopped},
        {&second, {2351, 100, 2020}, stopped},
        {&second, {2700, 100, 2100}, -200.0f},  // 3138.5 from the axis: beside it
        {&second, {2700, 100, 2100}, -200.0f},
        {&second, {2351, 100, 2020}, stopped},
    };
    int index = 0;
    for (const auto& sweep : sweeps)
    {
        if (floor->GetOwningLevel() != sweep.m_pLevel)
        {
            sweep.m_pLevel->AddControlObject(floor);
            sweep.m_pLevel->AddControlObject(mover);
        }
        mover->SetWorldPosition(sweep.m_vFrom);
        CVector3 at = sweep.m_vFrom;
        const bool collided = SweepCollision(at, {0.0f, -200.0f, 0.0f}, mover->GetCollisionShape(), mover, nullptr);
        EXPECT_EQ(collided, sweep.m_fMoved != -200.0f) << "sweep " << index;
        EXPECT_NEAR(at.y - sweep.m_vFrom.y, sweep.m_fMoved, 1e-3f) << "sweep " << index;
        ++index;
    }
}
}  // namespace

namespace
{
// Says when it goes.
class CCountedObject : public CBoxObject
{
public:
    explicit CCountedObject(int* gone) : m_piGone(gone) {}
    ~CCountedObject() override { ++*m_piGone; }
    int* m_piGone;
};

TEST(OwnedObjectListTest, TheRecordDeletesTheObjectsStillListedWhenItGoes)
{
    int gone = 0;
    auto* kept = new CCountedObject(&gone);
    {
        CTestEngine engine;
        engine->m_OwnedObjects.Adopt(new COwnedObjectList);
        COwnedObjectList& owned = *engine->m_OwnedObjects.Get();
        owned.Add(new CCountedObject(&gone));
        owned.Add(kept);
        owned.Add(kept);
        owned.Add(nullptr);
        EXPECT_EQ(owned.Count(), 2u);
        EXPECT_TRUE(owned.Remove(kept));
        EXPECT_FALSE(owned.Remove(kept));
    }
    EXPECT_EQ(gone, 1);
    delete kept;
    EXPECT_EQ(gone, 2);
}
}  // namespace
