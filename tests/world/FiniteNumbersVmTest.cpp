// Numbers that are not finite (NaN, +infinity, -infinity) from Java: every native refuses them
// where it places, turns, sizes or bounds something, with one warning naming it and its Java
// caller, and leaves the object or the grid as it was. The sanitized build runs these too: no
// NaN reaches an integer conversion.
#include "WorldVmTestSupport.h"

#include "physics/Physics.h"
#include "ui/Sprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const float NonFinite[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};

// The line of the world fixture source that holds text.
int LineOf(const char* className, const std::string& text)
{
    std::ifstream source(SourceDir() + "/tests/world/java/" + className + ".java");
    std::string line;
    for (int number = 1; std::getline(source, line); ++number)
        if (line.find(text) != std::string::npos)
            return number;
    return 0;
}

// Exact text of floats, NaN included: "before" and "after" compare as bytes do.
std::string Exact(const float* values, size_t count)
{
    std::string text;
    char number[32];
    for (size_t i = 0; i < count; ++i)
    {
        snprintf(number, sizeof number, "%a ", double(values[i]));
        text += number;
    }
    return text;
}

std::string Exact(const CVector3& v)
{
    const float values[] = {v.x, v.y, v.z};
    return Exact(values, 3);
}

std::string Exact(const CMatrix4& m)
{
    std::string text;
    for (int row = 0; row < 4; ++row)
        text += Exact(m.GetRow(row)) + "| ";
    return text;
}

class CFiniteNumbersTest : public CWorldVmTest
{
protected:
    void SetUp() override
    {
        CWorldVmTest::SetUp();
        m_pLevel = NewLevel();
        ASSERT_NE(m_pLevel, nullptr);
        ASSERT_TRUE(m_pLevel->GetGrid().Build(2000.0f, 2000.0f, {{-10000.0f, 0.0f, 0.0f}, {0.0f, 2000.0f, 10000.0f}}));
    }

    void TearDown() override
    {
        delete m_pLevel;
        m_pLevel = nullptr;
    }

    // An object of an engine class, in the test's level.
    CGSObject* Make(const char* className)
    {
        CGSObject* object = Create<CGSObject>(className, m_pLevel);
        EXPECT_NE(object, nullptr) << className;
        if (auto* control =
                object && object->IsKindOf(EngineTypeControlObject) ? static_cast<CControlObject*>(object) : nullptr)
        {
            m_pLevel->AddControlObject(control);
            control->SetWorldPosition({-3000.0f, 100.0f, 4000.0f});
        }
        return object;
    }

    // What the engine and Java hold of an object or grid that the probe's calls may change.
    std::string StateOf(CGSObject* object)
    {
        if (object == m_pLevel)
        {
            const CObjectGrid& grid = m_pLevel->GetGrid();
            return std::to_string(grid.GetCellsX()) + " x " + std::to_string(grid.GetCellsZ()) + " cells over " +
                   Exact(grid.GetBounds().m_vMin) + Exact(grid.GetBounds().m_vMax);
        }
        if (object->IsKindOf(EngineTypeControlObject))
        {
            auto* control = static_cast<CControlObject*>(object);
            CJavaLocalFrame frame(Env(), 4);
            return Exact(control->GetWorldMatrix()) + Exact(control->GetLocalBox().m_vMin) +
                   Exact(control->GetLocalBox().m_vMax) + " Java: " +
                   StaticText("FiniteProbe", "Placement", "(LControlObject;)Ljava/lang/String;", object->GetPeer());
        }
        if (object->IsKindOf(EngineTypeCamera))
            return Exact(static_cast<CCamera*>(object)->GetFrustum().GetWorldMatrix());
        auto* sprite = static_cast<Sprite*>(object);
        return Exact(sprite->GetPosition()) + Exact(sprite->GetSize());
    }

    CLevel* m_pLevel = nullptr;
};

// The calls of FiniteProbe: the native, what the warning says of the argument, and the object.
struct SProbeCase
{
    const char* m_sWhat;
    const char* m_sWarning;
    const char* m_sClass;  // the engine class of the target; "Module" for the test's level
};

const SProbeCase ProbeCases[] = {
    {"ControlObject.SetPosition",
     "ControlObject.SetPosition: argument 1 (Vector) has a component that is not a finite number", "ControlObject"},
    {"ControlObject.Move", "ControlObject.Move: argument 1 (Vector) has a component that is not a finite number",
     "ControlObject"},
    {"ControlObject.SetDir", "ControlObject.SetDir: argument 1 (Vector) has a component that is not a finite number",
     "ControlObject"},
    {"ControlObject.SetDirLocal",
     "ControlObject.SetDirLocal: argument 1 (Vector) has a component that is not a finite number", "ControlObject"},
    {"ControlObject.SetScale",
     "ControlObject.SetScale: argument 1 (Vector) has a component that is not a finite number", "ControlObject"},
    {"ControlObject.RotateLocal", "ControlObject.RotateLocal: argument 2 (", "ControlObject"},
    {"ControlObject.FromUpForwardPos",
     "ControlObject.FromUpForwardPos: argument 3 (Vector) has a component that is not a finite number",
     "ControlObject"},
    {"MeshObject.SetEllipsoid", "MeshObject.SetEllipsoid: argument 1 (", "MeshObject"},
    {"Module.InitGrid", "Module.InitGrid: argument 1 (", "Module"},
    {"Module.InitGrid sized", "Module.InitGrid: argument 6 (", "Module"},
    {"Camera.SetPosition", "Camera.SetPosition: argument 1 (Vector) has a component that is not a finite number",
     "Camera"},
    {"Camera.Rotate", "Camera.Rotate: argument 1 (", "Camera"},
    {"Sprite.SetPos", "Sprite.SetPos: argument 1 (Vector) has a component that is not a finite number", "Sprite"},
    {"Sprite.SetSize", "Sprite.SetSize: argument 1 (Vector) has a component that is not a finite number", "Sprite"},
};

// A game's calls with NaN, +infinity and -infinity: one warning each, naming the native, the
// argument and the Java line; the object (position, forward vector, box) or the grid (cells and
// bounds) as it was, in the engine and as Java reads it back.
TEST_F(CFiniteNumbersTest, PlacingTurningSizingAndBoundingRefuseNumbersThatAreNotFinite)
{
    std::map<std::string, CGSObject*> targets = {{"Module", m_pLevel}};
    for (const char* className : {"ControlObject", "MeshObject", "Camera", "Sprite"})
        targets[className] = Make(className);

    JNIEnv* env = Env();
    jclass probe = env->FindClass("FiniteProbe");
    ASSERT_NE(probe, nullptr);
    jmethodID call = env->GetStaticMethodID(probe, "Call", "(Ljava/lang/String;LGameObject;F)V");
    ASSERT_NE(call, nullptr);
    for (const SProbeCase& each : ProbeCases)
        for (float value : NonFinite)
        {
            CJavaLocalFrame frame(env, 8);
            CGSObject* target = targets[each.m_sClass];
            const std::string label = std::string(each.m_sWhat) + " with " + std::to_string(value);
            const int line = LineOf("FiniteProbe", "case \"" + std::string(each.m_sWhat) + "\"");
            ASSERT_GT(line, 0) << each.m_sWhat;
            const std::string before = StateOf(target);
            const std::string logBefore = CrashLog();

            env->CallStaticVoidMethod(probe, call, env->NewStringUTF(each.m_sWhat), target->GetPeer(), value);
            const bool thrown = env->ExceptionCheck();
            Manager().CheckJavaException();
            ASSERT_FALSE(thrown) << label;

            const std::string logged = CrashLog().substr(logBefore.size());
            EXPECT_EQ(CountOf(logged, "WARNING: "), 1u) << label << "\n" << logged;
            EXPECT_NE(logged.find("WARNING: " + std::string(each.m_sWarning)), std::string::npos) << label << "\n"
                                                                                                  << logged;
            // A case spans one line, or two where the call is on the next.
            const bool namesLine =
                logged.find("; called from FiniteProbe.Call::" + std::to_string(line) + "\n") != std::string::npos ||
                logged.find("; called from FiniteProbe.Call::" + std::to_string(line + 1) + "\n") != std::string::npos;
            EXPECT_TRUE(namesLine) << label << "\n" << logged;
            EXPECT_EQ(StateOf(target), before) << label;
        }

    // The grid is still the one built, and finite numbers still rebuild it.
    EXPECT_EQ(m_pLevel->GetGrid().GetCellsX(), 6);
    EXPECT_EQ(m_pLevel->GetGrid().GetCellsZ(), 6);
    CJavaLocalFrame frame(env, 4);
    env->CallVoidMethod(m_pLevel->GetPeer(),
                        env->GetMethodID(env->GetObjectClass(m_pLevel->GetPeer()), "InitGrid", "(FFF)V"), 4000.0f,
                        100.0f, 4000.0f);
    Manager().CheckJavaException();
    EXPECT_EQ(m_pLevel->GetGrid().GetCellsX(), 3);
    EXPECT_EQ(m_pLevel->GetGrid().GetCellsZ(), 3);
}

// Every native, through FiniteWalk (made by the build from the native tables): a number that is
// not finite in any argument that must be finite, and in each field of a Vector or Rect, is
// refused with one warning naming the native, the argument and the Java caller, before the native
// runs; the natives that take any number are listed in the tables with AnyNumber or Written, and
// those whose rule gives some of them a meaning with Admits (those kinds are not tried here).
TEST_F(CFiniteNumbersTest, EveryNativeRefusesANumberThatIsNotFiniteWhereOneMustBe)
{
    fs::copy_file(BinaryDir() + "/tests/world/FiniteWalk/FiniteWalk.class", m_Folder.Path() + "/Java/FiniteWalk.class",
                  fs::copy_options::overwrite_existing);
    JNIEnv* env = Env();
    jclass walk = env->FindClass("FiniteWalk");
    ASSERT_NE(walk, nullptr);
    auto cases = static_cast<jobjectArray>(
        env->GetStaticObjectField(walk, env->GetStaticFieldID(walk, "Cases", "[Ljava/lang/String;")));
    ASSERT_NE(cases, nullptr);

    // An object for each class: a live engine object where the native needs one, else a bare peer.
    std::map<std::string, CGSObject*> objects = {{"Module", m_pLevel}, {"GameObject", m_pLevel}};
    for (const char* className : {"ControlObject", "MeshObject", "Actor", "Camera", "Sprite"})
        objects[className] = Make(className);
    objects["TrackCamera"] = m_pLevel->GetTrackCameras().Get(m_pLevel->GetTrackCameras().Create());
    ASSERT_NE(objects["TrackCamera"], nullptr);
    auto* control = static_cast<CControlObject*>(objects["ControlObject"]);
    auto* actor = static_cast<CControlObject*>(objects["Actor"]);
    control->SetPhysicsType(PhysicsFallingWalker);
    actor->SetPhysicsType(PhysicsSimpleWalker);
    std::vector<std::unique_ptr<CGSObject>> bare;
    auto objectOf = [&](const std::string& className) {
        if (!objects.count(className))
        {
            bare.push_back(std::make_unique<CGSObject>(Manager().FindClass(className.c_str())));
            objects[className] = bare.back().get();
        }
        return objects[className];
    };

    std::map<std::string, const SNativeRecord*> records;
    for (const SNativeRecord& native : Manager().GetNativeRecords())
        records[native.m_sClass + "." + native.m_sMethod + native.m_sSignature] = &native;

    const jsize caseCount = env->GetArrayLength(cases);
    size_t calls = 0;
    for (jsize k = 0; k < caseCount; ++k)
    {
        CJavaLocalFrame frame(env, 16);
        const std::string text = JavaStringToUtf8(env, static_cast<jstring>(env->GetObjectArrayElement(cases, k)));
        // "Class.Method(signature) argument type refused", refused as "NaN,+inf,-inf" or part
        std::istringstream fields(text);
        std::string native, argument, type, refused;
        fields >> native >> argument >> type >> refused;
        const size_t point = text.find('.');
        const size_t space = text.find(' ');
        const std::string className = text.substr(0, point);
        const std::string method = text.substr(point + 1, text.find('(') - point - 1);
        const int components = type == "Vector" ? 3 : type == "Rect" ? 4 : 1;
        const SNativeRecord* record = records[text.substr(0, space)];
        ASSERT_NE(record, nullptr) << text;

        const std::string name = "Call" + std::to_string(k);
        jmethodID callCase = env->GetStaticMethodID(walk, name.c_str(), "(LGameObject;FI)Ljava/lang/Object;");
        ASSERT_NE(callCase, nullptr) << text;
        jobject self = objectOf(className)->GetPeer();
        for (float value : NonFinite)
            for (int component = 0; component < components; ++component)
            {
                // The kinds the native's rule gives a meaning reach it (the table of exemptions).
                const char* kind = std::isnan(value) ? "NaN" : value > 0 ? "+inf" : "-inf";
                if (("," + refused + ",").find("," + std::string(kind) + ",") == std::string::npos)
                    continue;
                const std::string logBefore = CrashLog();
                jobject answer = env->CallStaticObjectMethod(walk, callCase, self, value, component);
                const bool thrown = env->ExceptionCheck();
                Manager().CheckJavaException();
                ASSERT_FALSE(thrown) << text;
                ++calls;
                const std::string logged = CrashLog().substr(logBefore.size());
                const std::string label =
                    text + " with " + std::to_string(value) + " in field " + std::to_string(component) + "\n" + logged;
                EXPECT_EQ(CountOf(logged, "WARNING: "), 1u) << label;
                EXPECT_EQ(CountOf(logged, "\n"), 1u) << label;
                EXPECT_NE(logged.find("WARNING: " + className + "." + method + ": argument " + argument + " ("),
                          std::string::npos)
                    << label;
                EXPECT_NE(logged.find(" is not a finite number"), std::string::npos) << label;
                EXPECT_NE(logged.find("; called from FiniteWalk." + name + "::"), std::string::npos) << label;
                // Refused: the native's refusal number, false or null (as Java boxes it).
                if (answer)
                {
                    jclass number = env->FindClass("java/lang/Number");
                    jclass boolean = env->FindClass("java/lang/Boolean");
                    if (env->IsInstanceOf(answer, number))
                    {
                        const double refused =
                            env->CallDoubleMethod(answer, env->GetMethodID(number, "doubleValue", "()D"));
                        Manager().CheckJavaException();
                        EXPECT_EQ(refused, record->m_dRefused) << label;
                    }
                    else if (env->IsInstanceOf(answer, boolean))
                    {
                        const bool refused =
                            env->CallBooleanMethod(answer, env->GetMethodID(boolean, "booleanValue", "()Z"));
                        Manager().CheckJavaException();
                        EXPECT_FALSE(refused) << label;
                    }
                    else
                        ADD_FAILURE() << "a refused call answered an object: " << label;
                }
            }
    }
    // Positions, directions and sizes of every subsystem are among them.
    EXPECT_GT(caseCount, 150);

    // The level goes on with its objects where they were: updates through a view of the camera.
    auto* camera = static_cast<CCamera*>(objects["Camera"]);
    camera->GetFrustum().SetAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-3000, 100, 3000});
    CViewList& views = m_pLevel->GetViews();
    views.ActivateView(views.AddView(camera, 0, 0, 400, 300));
    for (float time : {10.0f, 10.25f, 10.5f})
    {
        m_Host.m_fTime = time;
        m_pLevel->Update();
    }
    for (const char* className : {"ControlObject", "MeshObject", "Actor"})
    {
        const CMatrix4& world = static_cast<CControlObject*>(objects[className])->GetWorldMatrix();
        for (int row = 0; row < 4; ++row)
            EXPECT_TRUE(std::isfinite(world.GetRow(row).LengthSquared())) << className << " " << Exact(world);
    }
    printf("Natives' arguments walked: %d; calls: %zu\n", int(caseCount), calls);
}
}  // namespace
