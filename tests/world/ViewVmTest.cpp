#include "WorldVmTestSupport.h"

#include "platform/HandleTable.h"
#include "sound/Sound.h"

#include <gtest/gtest.h>

#include <cmath>

// Views and cameras as Java drives them: the view natives, overlaps, cameras Java deletes while a
// view shows them, the obsolete ActivateCamera, the listener count, and the camera's projection.
namespace
{
class CViewVmTest : public CWorldVmTest
{
protected:
    int32_t AddView(CLevel* level, CCamera* camera, float x, float y, float w, float h)
    {
        return CallInt(level->GetPeer(), "AddView", "(LCamera;FFFF)I", camera ? camera->GetPeer() : nullptr, x, y, w,
                       h);
    }

    int32_t AddViewPixels(CLevel* level, CCamera* camera, int x, int y, int w, int h)
    {
        return CallInt(level->GetPeer(), "AddView", "(LCamera;IIII)I", camera ? camera->GetPeer() : nullptr, x, y, w,
                       h);
    }

    struct SRect
    {
        int x, y, w, h;
        bool operator==(const SRect&) const = default;
    };

    static SRect RectOf(const CView* view) { return {view->GetX(), view->GetY(), view->GetWidth(), view->GetHeight()}; }
};

TEST_F(CViewVmTest, ViewNativesPlaceOrderAndRemoveViews)
{
    CLevel* level = NewLevel();
    auto* camera = Create<CCamera>("WorldCamera", level, "cam");
    CViewList& views = level->GetViews();
    TakeJavaCalls();

    const int32_t half = AddView(level, camera, 0.5f, 0.0f, 0.5f, 1.0f);
    CView* right = views.FindView(half);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(RectOf(right), (SRect {400, 0, 400, 600}));
    EXPECT_TRUE(right->IsActive());
    EXPECT_EQ(TakeJavaCalls(), "Camera.OnActivate cam");
    EXPECT_EQ(AddView(level, nullptr, 0, 0, 1, 1), 0);
    // Handles of other levels' views, or of none, are ignored.
    CLevel* other = NewLevel();
    const int32_t foreign = AddViewPixels(other, camera, 0, 0, 10, 10);
    CallJava(level->GetPeer(), "RemoveView", "(I)V", foreign);
    CallJava(level->GetPeer(), "RemoveView", "(I)V", 12345);
    EXPECT_NE(other->GetViews().FindView(foreign), nullptr);
    TakeJavaCalls();

    // (0, 0, 400, 300) and (200, 150, 400, 300): the later one is overlapped.
    const int32_t a = AddViewPixels(level, camera, 0, 0, 400, 300);
    const int32_t b = AddViewPixels(level, camera, 200, 150, 400, 300);
    CallJava(level->GetPeer(), "RemoveView", "(I)V", half);
    EXPECT_EQ(TakeJavaCalls(), "Camera.OnActivate cam;Camera.OnActivate cam;Camera.OnDeactivate cam");
    CView* viewA = views.FindView(a);
    CView* viewB = views.FindView(b);
    EXPECT_FALSE(viewA->IsOverlapped());
    EXPECT_TRUE(viewB->IsOverlapped());
    CallJava(level->GetPeer(), "MoveViewToTop", "(I)V", a);
    EXPECT_TRUE(viewA->IsOverlapped());
    EXPECT_FALSE(viewB->IsOverlapped());
    // Touching edges do not overlap.
    CallJava(level->GetPeer(), "SetViewOrigin", "(III)V", a, 400, 0);
    CallJava(level->GetPeer(), "SetViewOrigin", "(III)V", b, 0, 0);
    EXPECT_FALSE(viewA->IsOverlapped());
    CallJava(level->GetPeer(), "SetViewSize", "(IFF)V", a, 0.25f, 0.5f);
    EXPECT_EQ(RectOf(viewA), (SRect {400, 0, 200, 300}));
    // An inactive view neither overlaps nor is overlapped.
    CallJava(level->GetPeer(), "SetViewOrigin", "(IFF)V", a, 0.0f, 0.0f);
    EXPECT_TRUE(viewA->IsOverlapped());
    CallJava(level->GetPeer(), "DeactivateView", "(I)V", b);
    EXPECT_FALSE(viewA->IsOverlapped());
    EXPECT_FALSE(viewB->IsOverlapped());
    CallJava(level->GetPeer(), "ActivateView", "(I)V", a);  // already active: no handler
    EXPECT_EQ(TakeJavaCalls(), "Camera.OnDeactivate cam");

    // Removing the current view leaves no current view behind.
    ASSERT_EQ(views.FirstActiveNoGL(), viewA);
    CallJava(level->GetPeer(), "RemoveView", "(I)V", a);
    EXPECT_EQ(views.GetCurrent(), nullptr);
    EXPECT_EQ(views.FindView(a), nullptr);
    // A level deleted with its active views deactivates none of them.
    CallJava(level->GetPeer(), "ActivateView", "(I)V", b);
    EXPECT_EQ(TakeJavaCalls(), "Camera.OnDeactivate cam;Camera.OnActivate cam");
    delete other;
    CallJava(level->GetPeer(), "delete", "()V");
    EXPECT_EQ(TakeJavaCalls(), "");
}

TEST_F(CViewVmTest, ACameraJavaDeletesLeavesItsViewsWithoutCamera)
{
    CLevel* level = NewLevel();
    auto* camera = Create<CCamera>("WorldCamera", level, "cam");
    const int32_t handle = AddViewPixels(level, camera, 0, 0, 800, 600);
    CView* view = level->GetViews().FindView(handle);
    ASSERT_EQ(view->GetCamera(), camera);
    TakeJavaCalls();

    CallJava(camera->GetPeer(), "delete", "()V");
    EXPECT_EQ(view->GetCamera(), nullptr);
    {
        CJavaLocalFrame frame(Env(), 8);
        jmethodID getActive =
            Env()->GetMethodID(Env()->GetObjectClass(level->GetPeer()), "GetActiveCamera", "()LCamera;");
        jobject active = Env()->CallObjectMethod(level->GetPeer(), getActive);
        Manager().CheckJavaException();
        EXPECT_EQ(active, nullptr);
    }
    level->Update();
    level->UpdateNearCamera();
    CallJava(level->GetPeer(), "RemoveView", "(I)V", handle);
    EXPECT_EQ(TakeJavaCalls(), "");
    delete level;
}

TEST_F(CViewVmTest, ActivateCameraTwiceLeavesOneFullScreenViewOfTheSecondCamera)
{
    CLevel* level = NewLevel();
    auto* first = Create<CCamera>("WorldCamera", level, "first");
    auto* second = Create<CCamera>("WorldCamera", level, "second");
    const int32_t inset = AddViewPixels(level, first, 10, 10, 100, 100);
    // The silent mixer keeps the listeners as every mixer does; a distance factor of 1 keeps
    // world units.
    SetSoundMixerConfig(22050, 0, false, false);
    CreateSoundMixer(nullptr, 1.0f, 8);
    ASSERT_NE(g_pSoundMixer, nullptr);
    CSoundMixer& mixer = *g_pSoundMixer;
    TakeJavaCalls();

    CallJava(level->GetPeer(), "ActivateCamera", "(LCamera;)V", first->GetPeer());
    level->GetViews().FirstActiveNoGL();
    CallJava(level->GetPeer(), "ActivateCamera", "(LCamera;)V", second->GetPeer());
    EXPECT_EQ(TakeJavaCalls(), "Camera.OnActivate first;Camera.OnDeactivate first;Camera.OnActivate second");
    EXPECT_NE(ConsoleText().find("[ActivateCamera] WARNING: Obsolete method - use viewports instead!\n"),
              std::string::npos);
    CView* firstView = level->GetViews().GetFirst();
    ASSERT_NE(firstView, nullptr);
    EXPECT_EQ(firstView->GetCamera(), second);
    EXPECT_EQ(RectOf(firstView), (SRect {0, 0, 800, 600}));
    EXPECT_EQ(firstView->GetNext(), level->GetViews().FindView(inset));
    EXPECT_EQ(firstView->GetNext()->GetNext(), nullptr);
    EXPECT_EQ(level->GetViews().GetCurrent(), nullptr);
    // One listener pushed for the view that remains.
    EXPECT_EQ(mixer.GetActiveCameraListeners(), 1);

    // The listener of each listening view, placed at its camera, looking along -direction.
    second->GetFrustum().SetAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 6, 7});
    level->RenderAllViews();
    ASSERT_EQ(mixer.GetListenerCount(), 1);
    EXPECT_FLOAT_EQ(mixer.GetListener(0).m_vPosition.z, 7.0f);
    EXPECT_FLOAT_EQ(mixer.GetListener(0).m_vFront.z, -1.0f);
    EXPECT_FLOAT_EQ(mixer.GetListener(0).m_vUp.y, -1.0f);
    delete level;
    EXPECT_EQ(mixer.GetActiveCameraListeners(), 0);
    delete g_pSoundMixer;
}

// A camera given an up vector along its direction has no right axis and shows nothing: Java is
// told once, naming the native and its caller; an up vector across the direction gives it one.
TEST_F(CViewVmTest, ACameraWhoseUpVectorLiesAlongItsDirectionIsToldOnce)
{
    CLevel* level = NewLevel();
    auto* camera = Create<CCamera>("WorldCamera", level, "cam");
    const std::string right = StaticText("WorldScript", "TopDownCamera", "(LCamera;)Ljava/lang/String;",
                                         camera->GetPeer());
    EXPECT_EQ(right, "0.0,0.0,0.0 0.0,0.0,0.0 1.0,0.0,0.0");
    const std::string log = CrashLog();
    const std::string warning = "WARNING: Camera.FromForwardUpPos: the direction (0, -1, 0) lies along the up vector "
                                "(0, 1, 0): the camera has no right axis and shows nothing (an up vector across the "
                                "direction gives it one, as (0, 0, 1) for a camera looking straight down); called "
                                "from WorldScript.TopDownCamera::";
    EXPECT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << log;
    delete level;
}

// A control object given an up vector along its forward one has no right axis: its right and
// forward rows are (0, 0, 0). Java is told once an object, as for a camera; an up vector across the
// forward one gives it one.
TEST_F(CViewVmTest, AnObjectWhoseUpVectorLiesAlongItsForwardOneIsToldOnce)
{
    CLevel* level = NewLevel();
    auto* object = Create<CControlObject>("WorldProbe", level, "probe");
    ASSERT_NE(object, nullptr);
    const std::string rows = StaticText("WorldScript", "UpAlongForward", "(LControlObject;)Ljava/lang/String;",
                                        object->GetPeer());
    EXPECT_EQ(rows, "0.0,0.0,0.0 0.0,0.0,0.0 0.0,0.0,0.0 0.0,0.0,0.0 1.0,0.0,0.0 0.0,0.0,1.0");
    const std::string log = CrashLog();
    const std::string warning = "WARNING: ControlObject.FromUpForwardPos: the forward vector (0, 2, 0) lies along the "
                                "up vector (0, 1, 0): the object has no right axis, and its right and forward rows "
                                "are (0, 0, 0) (a forward vector across the up vector gives it one); called from "
                                "WorldScript.UpAlongForward::";
    EXPECT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << log;
    delete level;
}

// The direction through a pixel is worked out for an object of a level; called on one in no level
// (as the game object is) it answers null and says so, as a native that cannot use its object does.
TEST_F(CViewVmTest, TheDirectionThroughAPixelNeedsAnObjectOfALevelAndSaysSoWithout)
{
    CLevel* level = NewLevel();
    auto* camera = Create<CCamera>("WorldCamera", level, "cam");
    CGSObject* loner = Create<CGSObject>("WorldPlain", nullptr, "loner");
    ASSERT_NE(loner, nullptr);
    ASSERT_EQ(loner->GetLevel(), nullptr);
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 16);
    jmethodID direction = env->GetMethodID(Manager().GetGameObjectJClass(), "GetOnScreenVector", "(LCamera;II)LVector;");
    ASSERT_NE(direction, nullptr);
    jobject centre = env->CallObjectMethod(level->GetPeer(), direction, camera->GetPeer(), 400, 300);
    Manager().CheckJavaException();
    ASSERT_NE(centre, nullptr);
    CVector3 through;
    Manager().GetTypeCache()->GetVector(centre, through);
    EXPECT_NEAR(through.Dot(through), 1.0f, 1e-5f);

    const size_t logBefore = CrashLog().size();
    EXPECT_EQ(env->CallObjectMethod(loner->GetPeer(), direction, camera->GetPeer(), 400, 300), nullptr);
    Manager().CheckJavaException();
    const std::string log = CrashLog().substr(logBefore);
    EXPECT_NE(log.find("WARNING: GameObject.GetOnScreenVector: the object is in no level"), std::string::npos) << log;
    loner->Destroy();
    delete loner;
}

// A world point's pixel is counted over the whole window whatever view shows the camera, and a
// point behind the camera is not marked: it lands on the mirrored pixel, here the centre itself.
TEST_F(CViewVmTest, PointToScreenCountsTheWholeWindowAndDoesNotMarkAPointBehindTheCamera)
{
    CLevel* level = NewLevel();
    auto* camera = Create<CCamera>("WorldCamera", level, "cam");
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 32);
    // At the origin, direction row +z: it looks along -z.
    CallJava(camera->GetPeer(), "FromForwardUpPos", "(LVector;LVector;LVector;)V", NewVector(0, 0, 1),
             NewVector(0, 1, 0), NewVector(0, 0, 0));
    // Its view covers only the window's right half.
    ASSERT_GE(AddView(level, camera, 0.5f, 0.0f, 0.5f, 1.0f), 0);
    jmethodID toScreen = env->GetMethodID(Manager().GetGameObjectJClass(), "PointToScreen", "(LCamera;LVector;)LVector;");
    ASSERT_NE(toScreen, nullptr);
    auto pixel = [&](float x, float y, float z) {
        jobject answer = env->CallObjectMethod(level->GetPeer(), toScreen, camera->GetPeer(), NewVector(x, y, z));
        Manager().CheckJavaException();
        CVector3 out;
        EXPECT_NE(answer, nullptr);
        if (answer)
            Manager().GetTypeCache()->GetVector(answer, out);
        return out;
    };
    const CVector3 ahead = pixel(0.0f, 0.0f, -1000.0f);
    EXPECT_NEAR(ahead.x, 400.0f, 1e-2f);
    EXPECT_NEAR(ahead.y, 300.0f, 1e-2f);
    EXPECT_EQ(ahead.z, 0.0f);
    const CVector3 right = pixel(300.0f, 0.0f, -1000.0f);
    EXPECT_GT(right.x, 400.0f);
    EXPECT_NEAR(right.y, 300.0f, 1e-2f);
    const CVector3 behind = pixel(0.0f, 0.0f, 1000.0f);
    EXPECT_NEAR(behind.x, 400.0f, 1e-2f);
    EXPECT_NEAR(behind.y, 300.0f, 1e-2f);
    // The reference's test for in front: below 0 with the forward vector.
    CVector3 forward;
    jobject row = env->CallObjectMethod(camera->GetPeer(),
                                        env->GetMethodID(env->GetObjectClass(camera->GetPeer()), "GetForwardVector",
                                                         "()LVector;"));
    Manager().CheckJavaException();
    ASSERT_NE(row, nullptr);
    Manager().GetTypeCache()->GetVector(row, forward);
    const CVector3 aheadPoint {0.0f, 0.0f, -1000.0f};
    const CVector3 behindPoint {0.0f, 0.0f, 1000.0f};
    EXPECT_LT(aheadPoint.Dot(forward), 0.0f);
    EXPECT_GT(behindPoint.Dot(forward), 0.0f);
    delete level;
}

TEST_F(CViewVmTest, ANewCameraHasTheDefaultProjectionAndJavaSetsItsFieldOfView)
{
    CLevel* level = NewLevel();
    auto* camera = Create<CCamera>("WorldCamera", level, "cam");
    const CViewFrustum& frustum = camera->GetFrustum();
    EXPECT_FLOAT_EQ(camera->GetFieldOfView(), 1.3089969f);
    EXPECT_FLOAT_EQ(frustum.GetNear(), 100.0f);
    EXPECT_FLOAT_EQ(frustum.GetFar(), 50000.0f);
    EXPECT_NEAR(frustum.GetRight(), std::tan(1.3089969f / 2) * 100.0f, 1e-3f);
    EXPECT_NEAR(frustum.GetTop(), 0.75f * frustum.GetRight(), 1e-3f);
    EXPECT_TRUE(camera->IsKindOf(0x2000));
    EXPECT_TRUE(camera->IsKindOf(0xFFFF));
    EXPECT_FALSE(camera->IsKindOf(1));
    EXPECT_FALSE(camera->IsKindOf(0));

    CallJava(camera->GetPeer(), "SetFOV", "(F)V", 90.0f);
    EXPECT_NEAR(frustum.GetRight(), frustum.GetNear(), 1e-3f);
    CallJava(camera->GetPeer(), "SetClipFar", "(F)V", 900.0f);
    CallJava(camera->GetPeer(), "SetPosition", "(LVector;)V", NewVector(1, 2, 3));
    CallJava(camera->GetPeer(), "Rotate", "(FFFF)V", 90.0f, 0.0f, 1.0f, 0.0f);
    // A quarter turn about the world y axis, in place.
    const CMatrix4& world = frustum.GetWorldMatrix();
    EXPECT_NEAR(world.GetRow(2).x, 1.0f, 1e-5f);
    EXPECT_NEAR(world.GetRow(0).z, -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(world.GetPosition().y, 2.0f);
    // The viewport's aspect from the next update on.
    m_Host.m_iScreenWidth = 1000;
    m_Host.m_iScreenHeight = 500;
    camera->Update();
    EXPECT_FLOAT_EQ(frustum.GetFar(), 900.0f);
    EXPECT_NEAR(frustum.GetTop(), 0.5f * frustum.GetRight(), 1e-3f);

    // Base field of view 37.5 and a camera at 75: objects are culled at half the range.
    CallJava(camera->GetPeer(), "SetBaseFOV", "(F)V", 37.5f);
    CallJava(camera->GetPeer(), "SetFOV", "(F)V", 75.0f);
    EXPECT_NEAR(CCamera::GetBaseFieldOfView() / camera->GetFieldOfView(), 0.5f, 1e-5f);

    // The camera record round trip.
    FILE* file = fopen("camera.rec", "w+b");
    camera->WriteRecord(file);
    EXPECT_EQ(ftell(file), long(CCamera::RecordSize));
    fseek(file, 0, SEEK_SET);
    auto* copy = Create<CCamera>("WorldCamera", level, "copy");
    ASSERT_TRUE(copy->ReadRecord(file));
    fclose(file);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(copy->GetFrustum().GetWorldMatrix()[i], world[i], 1e-4f) << i;
    EXPECT_FLOAT_EQ(copy->GetFieldOfView(), camera->GetFieldOfView());
    EXPECT_FLOAT_EQ(copy->GetFrustum().GetFar(), 900.0f);
    delete level;
}
}  // namespace

// Handlers that remove what the engine is walking or about to touch: a camera's OnFrame or
// OnPostUpdate during the level's update, OnActivate or OnDeactivate under ActivateCamera,
// ActivateView, DeactivateView and RemoveView, each removing a view (its own or the next one),
// deleting a camera or deleting the level. The engine never touches a removed view again (the
// sanitizer build runs these), each handler runs once, and the run goes on: the level is updated
// once more afterwards when it lives.
namespace
{
struct SViewRemovalCase
{
    const char* m_sName;
    const char* m_sCamera;  // "a", "b" or "c"
    const char* m_sHandler;  // the camera's field naming what the handler does
    const char* m_sAction;
    const char* m_sTrigger;  // "Update" or the Module native called on view a (camera c for ActivateCamera)
    const char* m_sCalls;    // the handlers run by the trigger and by one more update
    const char* m_sViews;    // the views left, first to last: camera (or none), + active; "gone" for no level
};

// The case's name stands for it in the test's name and messages.
void PrintTo(const SViewRemovalCase& test, std::ostream* stream)
{
    *stream << test.m_sName;
}

class CViewRemovalTest : public CViewVmTest, public testing::WithParamInterface<SViewRemovalCase>
{
protected:
    void SetField(CCamera* camera, const char* field, const char* signature, jobject value)
    {
        JNIEnv* env = Env();
        jclass type = env->GetObjectClass(camera->GetPeer());
        env->SetObjectField(camera->GetPeer(), env->GetFieldID(type, field, signature), value);
        env->DeleteLocalRef(type);
    }

    void SetInt(CCamera* camera, const char* field, int32_t value)
    {
        JNIEnv* env = Env();
        jclass type = env->GetObjectClass(camera->GetPeer());
        env->SetIntField(camera->GetPeer(), env->GetFieldID(type, field, "I"), value);
        env->DeleteLocalRef(type);
    }

    static std::string ViewsOf(CLevel* level)
    {
        std::string text;
        for (const CView* view = level->GetViews().GetFirst(); view; view = view->GetNext())
        {
            const CCamera* camera = view->GetCamera();
            text += (text.empty() ? "" : " ") + (camera ? camera->GetName() : std::string("none")) +
                    (view->IsActive() ? "+" : "-");
        }
        return text;
    }
};

TEST_P(CViewRemovalTest, WhatAHandlerRemovesIsNeverTouchedAgain)
{
    const SViewRemovalCase& test = GetParam();
    CLevel* level = NewLevel();
    const int32_t levelHandle = level->GetHandle();
    CCamera* cameras[3] = {Create<CCamera>("ViewRemovingCamera", level, "a"),
                           Create<CCamera>("ViewRemovingCamera", level, "b"),
                           Create<CCamera>("ViewRemovingCamera", level, "c")};
    // a fills the screen (ActivateCamera replaces it), b is an inset; c has no view yet.
    const int32_t views[2] = {AddViewPixels(level, cameras[0], 0, 0, 800, 600),
                              AddViewPixels(level, cameras[1], 0, 0, 400, 300)};
    for (int i = 0; i < 3; ++i)
    {
        SetField(cameras[i], "level", "LModule;", level->GetPeer());
        SetInt(cameras[i], "nView", i < 2 ? views[i] : 0);
        SetInt(cameras[i], "nOther", views[i == 0 ? 1 : 0]);
        SetField(cameras[i], "otherCamera", "LCamera;", cameras[2 - i]->GetPeer());
    }
    const std::string trigger = test.m_sTrigger;
    if (trigger == "ActivateView")
        CallJava(level->GetPeer(), "DeactivateView", "(I)V", views[0]);
    TakeJavaCalls();
    {
        CJavaLocalFrame frame(Env(), 4);
        SetField(cameras[test.m_sCamera[0] - 'a'], test.m_sHandler, "Ljava/lang/String;",
                 Utf8ToJavaString(Env(), test.m_sAction));
    }

    if (trigger == "Update")
        level->Update();
    else if (trigger == "ActivateCamera")
        CallJava(level->GetPeer(), "ActivateCamera", "(LCamera;)V", cameras[2]->GetPeer());
    else
        CallJava(level->GetPeer(), test.m_sTrigger, "(I)V", views[0]);
    const bool lives = EngineHandles().GetAs<CLevel>(levelHandle, HandleKindGameObject) != nullptr;
    if (lives)
        level->Update();
    EXPECT_EQ(TakeJavaCalls(), test.m_sCalls);
    EXPECT_EQ(lives ? ViewsOf(level) : "gone", test.m_sViews);
    if (lives)
        delete level;
}

const SViewRemovalCase ViewRemovalCases[] = {
    {"OnFrameRemovesItsOwnView", "a", "sOnFrame", "remove its view", "Update",
     "a.OnFrame;a.OnDeactivate;b.OnFrame;b.OnPostUpdate;b.OnFrame;b.OnPostUpdate", "b+"},
    {"OnFrameRemovesTheViewAfterIt", "a", "sOnFrame", "remove the other view", "Update",
     "a.OnFrame;b.OnDeactivate;a.OnPostUpdate;a.OnFrame;a.OnPostUpdate", "a+"},
    {"OnPostUpdateRemovesItsOwnView", "a", "sOnPostUpdate", "remove its view", "Update",
     "a.OnFrame;b.OnFrame;a.OnPostUpdate;a.OnDeactivate;b.OnPostUpdate;b.OnFrame;b.OnPostUpdate", "b+"},
    {"OnFrameDeletesItsCamera", "a", "sOnFrame", "delete the camera", "Update",
     "a.OnFrame;b.OnFrame;b.OnPostUpdate;b.OnFrame;b.OnPostUpdate", "none+ b+"},
    // Nothing of a level on its way out runs: the rest of its update passes its cameras over.
    {"OnFrameDeletesTheLevel", "a", "sOnFrame", "delete the level", "Update", "a.OnFrame", "gone"},
    {"OnDeactivateRemovesItsViewUnderActivateCamera", "a", "sOnDeactivate", "remove its view", "ActivateCamera",
     "a.OnDeactivate;c.OnActivate;c.OnFrame;b.OnFrame;c.OnPostUpdate;b.OnPostUpdate", "c+ b+"},
    {"OnDeactivateDeletesTheNewCameraUnderActivateCamera", "a", "sOnDeactivate", "delete the other camera",
     "ActivateCamera", "a.OnDeactivate;b.OnFrame;b.OnPostUpdate", "b+"},
    {"OnDeactivateDeletesTheLevelUnderActivateCamera", "a", "sOnDeactivate", "delete the level", "ActivateCamera",
     "a.OnDeactivate", "gone"},
    {"OnActivateDeletesTheLevelUnderActivateCamera", "c", "sOnActivate", "delete the level", "ActivateCamera",
     "a.OnDeactivate;c.OnActivate", "gone"},
    {"OnDeactivateRemovesItsViewUnderDeactivateView", "a", "sOnDeactivate", "remove its view", "DeactivateView",
     "a.OnDeactivate;b.OnFrame;b.OnPostUpdate", "b+"},
    {"OnDeactivateDeletesItsCameraUnderDeactivateView", "a", "sOnDeactivate", "delete the camera", "DeactivateView",
     "a.OnDeactivate;b.OnFrame;b.OnPostUpdate", "none- b+"},
    {"OnDeactivateDeletesTheLevelUnderDeactivateView", "a", "sOnDeactivate", "delete the level", "DeactivateView",
     "a.OnDeactivate", "gone"},
    {"OnDeactivateRemovesItsViewUnderRemoveView", "a", "sOnDeactivate", "remove its view", "RemoveView",
     "a.OnDeactivate;b.OnFrame;b.OnPostUpdate", "b+"},
    {"OnActivateRemovesItsViewUnderActivateView", "a", "sOnActivate", "remove its view", "ActivateView",
     "a.OnActivate;b.OnFrame;b.OnPostUpdate", "b+"},
};

INSTANTIATE_TEST_SUITE_P(Handlers, CViewRemovalTest, testing::ValuesIn(ViewRemovalCases),
                         [](const testing::TestParamInfo<SViewRemovalCase>& info) { return info.param.m_sName; });
}  // namespace
