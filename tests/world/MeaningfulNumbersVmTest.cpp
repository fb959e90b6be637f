// Numbers that are not finite where a native's own rule gives them a meaning: a game's calls
// through MeaningProbe reach the rule without a warning and do what it says (a negative or NaN
// range taken as 0, a range or a time without end, a time already past, a radius that reaches
// everything, a number not used), and every object stays finite. The natives that give such a
// number no meaning refuse it (FiniteNumbersVmTest).
#include "WorldVmTestSupport.h"

#include "ChunkWriter.h"
#include "ModelTestSupport.h"
#include "physics/Physics.h"
#include "world/TrackCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
using namespace LevelFixtures;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

std::string Number(float value)
{
    char text[32];
    snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// The Recorder's segments in order of their text: the grid answers in its own order.
std::string Sorted(const std::string& calls)
{
    std::vector<std::string> parts;
    std::stringstream in(calls);
    for (std::string part; std::getline(in, part, ';');)
        parts.push_back(part);
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : ";") + part;
    return out;
}

bool IsFinite(const CMatrix4& m)
{
    for (int row = 0; row < 4; ++row)
        if (!std::isfinite(m.GetRow(row).LengthSquared()))
            return false;
    return true;
}

class CMeaningfulNumbersTest : public CWorldVmTest
{
protected:
    void SetUp() override
    {
        CWorldVmTest::SetUp();
        CreateSceneManagers(*m_Engine);
        WriteModelFixtures(m_Folder);
        m_Folder.WriteFile("figure.3da", WriteMesh3DA(MakeRagdollFigure("", "")));
        std::ifstream file(SourceDir() + "/demo/data/Meshes/physics.scr", std::ios::binary);
        std::stringstream definitions;
        definitions << file.rdbuf();
        m_Folder.WriteFile("Data/Meshes/physics.scr", definitions.str());
        m_pLevel = NewLevel();
        ASSERT_NE(m_pLevel, nullptr);
        ASSERT_TRUE(m_pLevel->GetGrid().Build(1000, 1000, MakeBox(-5000, -1000, -5000, 5000, 1000, 5000)));
        TakeJavaCalls();
    }

    void TearDown() override { delete m_pLevel; }

    // An object of the level that its update leaves alone (no place in the grid).
    template <class T> T* Standing(const char* className, const char* name, const char* mesh = nullptr)
    {
        auto* object = Create<T>(className, m_pLevel, name);
        EXPECT_NE(object, nullptr) << className;
        if constexpr (std::is_base_of_v<CModelObject, T>)
            if (object && mesh)
            {
                object->SetStringFieldByName("MeshName", mesh);
                object->LoadMesh();
            }
        return object;
    }

    CControlObject* Actor(const char* name, const CVector3& at)
    {
        auto* actor = Create<CControlObject>("EventActor", m_pLevel, name);
        m_pLevel->AddControlObject(actor);
        actor->SetWorldPosition(at);
        return actor;
    }

    // Level updates a second, a thousand seconds and a million seconds of game time on.
    void RunForLong()
    {
        for (float step : {1.0f, 1000.0f, 1000000.0f})
        {
            m_fClock += step;
            m_Host.m_fTime = m_fClock;
            m_pLevel->Update();
        }
    }

    // The ragdoll stepped for a time, as the object's update steps it.
    void Step(CModelObject* figure, float seconds)
    {
        for (float done = 0.0f; done < seconds; done += 0.02f)
            figure->AdvanceAnimations(0.02f);
    }

    CVector3 Head(CModelObject* figure)
    {
        CVector3 head = {NaN, NaN, NaN};
        figure->GetElementWorldPosition(figure->GetElementOfBone(5), head);
        return head;
    }

    CLevel* m_pLevel = nullptr;
    float m_fClock = 10.0f;
};

// One call of the probe: the native as MeaningProbe names it, the number, the object it is
// called on, what is made ready first, and what the game and the engine see afterwards.
struct SMeaningCase
{
    const char* m_sWhat;
    float m_fValue;
    const char* m_sTarget;
    const char* m_sExpected;
};

const SMeaningCase MeaningCases[] = {
    // "(near, far): each negative or not-a-number value becomes 0; near = the smaller of the two"
    {"GameObject.SetObjectsVisibilityRange near", NaN, "level", "near 0 far 500"},
    {"GameObject.SetObjectsVisibilityRange near", -Inf, "level", "near 0 far 500"},
    {"GameObject.SetObjectsVisibilityRange near", Inf, "level", "near 500 far 500"},
    {"GameObject.SetObjectsVisibilityRange far", NaN, "level", "near 0 far 0"},
    {"GameObject.SetObjectsVisibilityRange far", -Inf, "level", "near 0 far 0"},
    {"GameObject.SetObjectsVisibilityRange far", Inf, "level", "near 100 far inf"},
    {"GameObject.SetObjectsVisibilityRange both", Inf, "level", "near inf far inf"},
    // "physics step = value when value > 0; otherwise ignored"
    {"Module.SetPhUpdateGranularity", NaN, "level", "step 0.1"},
    {"Module.SetPhUpdateGranularity", -Inf, "level", "step 0.1"},
    {"Module.SetPhUpdateGranularity", Inf, "level", "step inf"},
    // "builds the ragdoll; the number is not used"
    {"MeshObject.PhysicsCreate", NaN, "figure", "ragdoll"},
    {"MeshObject.PhysicsCreate", Inf, "figure", "ragdoll"},
    {"MeshObject.PhysicsCreate", -Inf, "figure", "ragdoll"},
    // "ragdoll time = seconds when seconds >= 0, else 12"; a timer that never runs out
    {"MeshObject.PhysicsHit", -Inf, "figure", "time 12"},
    {"MeshObject.PhysicsHit", Inf, "figure", "time 3.40282e+38, running after a minute"},
    // f = 1 - |d| / radius: 1 everywhere for +infinity; a radius below 0 pushes nothing
    {"MeshObject.PhysicsExplosion radius", Inf, "figure", "pushed along +z"},
    {"MeshObject.PhysicsExplosion radius", -Inf, "figure", "not pushed"},
    {"MeshObject.PhysicsDirExplosion radius", Inf, "figure", "pushed along +z"},
    {"MeshObject.PhysicsDirExplosion radius", -Inf, "figure", "not pushed"},
    // a push lasts while its time is below the duration
    {"MeshObject.PhysicsExplosion duration", Inf, "figure", "1 push after 2 s"},
    {"MeshObject.PhysicsExplosion duration", -Inf, "figure", "0 pushes after 2 s"},
    {"MeshObject.PhysicsDirExplosion duration", Inf, "figure", "1 push after 2 s"},
    {"MeshObject.PhysicsDirExplosion duration", -Inf, "figure", "0 pushes after 2 s"},
    // "rate = 1 / seconds when seconds > 0.001, else 1e30 (instant)"
    {"MeshObject.SetAnimMorphTime", Inf, "arm", "rate 0, no morph after a minute"},
    {"MeshObject.SetAnimMorphTime", NaN, "arm", "rate 1e+30, morphed"},
    {"MeshObject.SetAnimMorphTime", -Inf, "arm", "rate 1e+30, morphed"},
    {"MeshObject.SetAnimMorphTime index", Inf, "arm", "rate 0, no morph after a minute"},
    {"MeshObject.SetAnimMorphTime index", NaN, "arm", "rate 1e+30, morphed"},
    // "values of 0 or less are ignored"
    {"TrackCamera.SetFPS", -Inf, "track", "fps 25"},
    // due when now >= start + interval: never for +infinity; at once for an interval of 0 or less
    {"GameObject.CallMethodIn", Inf, "timed", ""},
    {"GameObject.CallMethodIn", -Inf, "timed", "Tick timed"},
    {"GameObject.CallMethodEvery", Inf, "timed", ""},
    {"GameObject.CallMethodEvery", -Inf, "timed", "Tick timed;Tick timed;Tick timed"},
    {"GameObject.CallMethodIn handle", Inf, "timed", ""},
    {"GameObject.CallMethodIn handle", -Inf, "timed", "Tick timed"},
    {"GameObject.CallMethodEvery handle", Inf, "timed", ""},
    {"GameObject.CallMethodEvery handle", -Inf, "timed", "Tick timed;Tick timed;Tick timed"},
    // "the squared distance ... strictly less than the squared radius" (the box sorted)
    {"ControlObject.GetObjectsInRadiusOfClass", Inf, "source", "far,near"},
    {"ControlObject.GetObjectsInRadiusOfClass", -Inf, "source", "far,near"},
    {"ControlObject.GetObjectsInRadiusFromClass", Inf, "source", "far,near"},
    {"GameObject.GetObjectsInRadiusOfClass", Inf, "timed", "far,near,source"},
    {"GameObject.GetObjectsInRadiusFromClass", -Inf, "timed", "far,near,source"},
    // "every actor whose world box overlaps the search box hears the noise"
    {"Actor.MakeNoise", Inf, "source", "far hears source at 400000.0 value 3;near hears source at 10.0 value 3"},
    {"GameObject.MakeNoise", Inf, "timed",
     "far hears null at 400000.0 value 4;near hears null at 10.0 value 4;source hears null at 0.0 value 4"},
};

// The whole table through Java: no warning, what the native's rule says, every object finite.
TEST_F(CMeaningfulNumbersTest, NumbersThatAreNotFiniteReachTheRulesThatGiveThemAMeaning)
{
    auto* figure = Standing<CModelObject>("WorldMover", "figure", "figure.3da");
    auto* arm = Standing<CModelObject>("WorldMesh", "arm");
    auto* timed = Standing<CGSObject>("WorldTimed", "timed");
    auto* track = static_cast<CTrackCamera*>(m_pLevel->GetTrackCameras().Get(m_pLevel->GetTrackCameras().Create()));
    ASSERT_TRUE(figure && arm && timed && track);
    ASSERT_TRUE(figure->HasMesh());
    ASSERT_TRUE(arm->HasMesh());
    figure->EnableRendering(true);  // and animation, the ragdoll's step with it
    arm->EnableRendering(true);
    CControlObject* source = Actor("source", {0, 0, 0});
    Actor("near", {10, 0, 0});
    Actor("far", {400000, 0, 0});
    arm->DefineAnimation("swing", 0, 20);
    arm->DefineAnimation("wave", 20, 40);
    std::map<std::string, CGSObject*> targets = {
        {"level", m_pLevel}, {"figure", figure}, {"arm", arm}, {"timed", timed}, {"track", track}, {"source", source}};

    JNIEnv* env = Env();
    jclass probe = env->FindClass("MeaningProbe");
    ASSERT_NE(probe, nullptr);
    jmethodID call = env->GetStaticMethodID(probe, "Call", "(Ljava/lang/String;LGameObject;F)V");
    ASSERT_NE(call, nullptr);
    for (const SMeaningCase& each : MeaningCases)
    {
        const std::string what = each.m_sWhat;
        const std::string label = what + " with " + Number(each.m_fValue);
        CJavaLocalFrame frame(env, 8);

        // What each kind of case starts from.
        m_pLevel->SetObjectsVisibilityRange(20000.0f, 30000.0f);
        m_pLevel->SetPhysicsStep(0.1f);
        track->SetFramesPerSecond(25.0f);
        m_pLevel->GetTimeHandlers()->RemoveOwner(timed);
        if (what.starts_with("MeshObject.Physics"))
        {
            figure->LoadMesh();  // no ragdoll
            figure->EnableRendering(true);
            figure->SetWorldPosition({0, 0, 0});
            if (what != "MeshObject.PhysicsCreate")
                figure->PhysicsCreate();
            Step(figure, 0.04f);  // the pose taken, the simulation running
        }
        if (what.starts_with("MeshObject.SetAnimMorphTime"))
        {
            arm->SetAnimMorphTime(1, 0.0f, false);
            arm->PlayAnim("Arm", "swing", 0);
            arm->AdvanceAnimations(0.1f);
        }
        TakeJavaCalls();
        const std::string logBefore = CrashLog();

        env->CallStaticVoidMethod(probe, call, env->NewStringUTF(each.m_sWhat), targets[each.m_sTarget]->GetPeer(),
                                  each.m_fValue);
        const bool thrown = env->ExceptionCheck();
        Manager().CheckJavaException();
        ASSERT_FALSE(thrown) << label;
        std::string seen = TakeJavaCalls();

        if (what.starts_with("GameObject.SetObjectsVisibilityRange"))
            seen = "near " + Number(m_pLevel->GetObjectNearRange()) + " far " + Number(m_pLevel->GetObjectFarRange());
        else if (what == "Module.SetPhUpdateGranularity")
        {
            seen = "step " + Number(m_pLevel->GetPhysicsStep());
            RunForLong();  // a physics update of any length in one step, or in steps of 0.1
        }
        else if (what == "MeshObject.PhysicsCreate")
            seen = figure->HasRagdoll() ? "ragdoll" : "no ragdoll";
        else if (what == "MeshObject.PhysicsHit")
        {
            seen = "time " + Number(figure->GetRagdollTime());
            if (each.m_fValue > 0)
            {
                Step(figure, 60.0f);
                seen += figure->GetRagdollTime() > 0.0f ? ", running after a minute" : ", stopped";
            }
        }
        else if (what.ends_with("radius"))
        {
            Step(figure, 0.5f);
            seen = Head(figure).z > 1.0f ? "pushed along +z" : "not pushed";
        }
        else if (what.ends_with("duration"))
        {
            Step(figure, 2.0f);
            const int pushes = figure->HasRagdoll() ? figure->GetRagdoll()->GetGeneratorCount() : -1;
            seen = std::to_string(pushes) + (pushes == 1 ? " push" : " pushes") + " after 2 s";
        }
        else if (what.starts_with("MeshObject.SetAnimMorphTime"))
        {
            seen = "rate " + Number(arm->GetElementAnimation(1)->m_fMorphRate);
            arm->PlayAnim("Arm", "wave", 0);
            for (int second = 0; second < 60; ++second)
                arm->AdvanceAnimations(1.0f);
            seen += arm->GetElementAnimation(1)->m_fMorphProgress >= 1.0f ? ", morphed" : ", no morph after a minute";
        }
        else if (what == "TrackCamera.SetFPS")
            seen = "fps " + Number(track->GetFramesPerSecond());
        else if (what.starts_with("GameObject.CallMethod"))
        {
            RunForLong();
            seen = TakeJavaCalls();
        }
        else if (what.ends_with("MakeNoise"))
            seen = Sorted(seen);

        const std::string logged = CrashLog().substr(logBefore.size());
        EXPECT_EQ(logged.find("WARNING"), std::string::npos) << label << "\n" << logged;
        EXPECT_EQ(seen, each.m_sExpected) << label;
        for (CGSObject* object : {static_cast<CGSObject*>(figure), static_cast<CGSObject*>(arm),
                                  static_cast<CGSObject*>(source)})
            EXPECT_TRUE(IsFinite(static_cast<CControlObject*>(object)->GetWorldMatrix())) << label;
        const CVector3 head = Head(figure);
        EXPECT_TRUE(std::isfinite(head.x) && std::isfinite(head.y) && std::isfinite(head.z)) << label;
    }
}
}  // namespace
