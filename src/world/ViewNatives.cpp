// The view natives of the Java Module.
#include "world/Camera.h"
#include "world/Level.h"
#include "world/NativeSupport.h"
#include "world/View.h"

using namespace WorldNatives;

namespace
{
// The result can be null, so callers test it: ViewOf does so itself, and the two Add natives do so
// before they look at the camera.
CLevel* LevelOf(JNIEnv* env, jobject self)
{
    return ObjectOf<CLevel>(env, self, EngineTypeModule);
}

// The view of a handle when it is one of the level's; null otherwise.
CView* ViewOf(JNIEnv* env, jobject self, int32_t handle)
{
    CLevel* level = LevelOf(env, self);
    // A missing level and a handle unknown to its list both come out as null, and the natives
    // built on this then do nothing.
    return level ? level->GetViews().FindView(handle) : nullptr;
}

// Common body of the six ViewRender natives, which differ only in the switch they name. The Java
// boolean arrives as a byte, and every nonzero value counts as on.
void SetSwitch(JNIEnv* env, jobject self, int32_t handle, CView::ESwitch which, uint8_t on)
{
    if (CView* view = ViewOf(env, self, handle))
        view->SetSwitch(which, on != 0);
}
}  // namespace

void CViewList::JAVA_ViewRenderTerrain(JNIEnv* env, jobject self, int32_t view, uint8_t on)
{
    SetSwitch(env, self, view, CView::SwitchTerrain, on);
}

void CViewList::JAVA_ViewRenderTrees(JNIEnv* env, jobject self, int32_t view, uint8_t on)
{
    SetSwitch(env, self, view, CView::SwitchTrees, on);
}

void CViewList::JAVA_ViewRenderSky(JNIEnv* env, jobject self, int32_t view, uint8_t on)
{
    SetSwitch(env, self, view, CView::SwitchSky, on);
}

void CViewList::JAVA_ViewRenderWater(JNIEnv* env, jobject self, int32_t view, uint8_t on)
{
    SetSwitch(env, self, view, CView::SwitchWater, on);
}

void CViewList::JAVA_ViewRenderObjects(JNIEnv* env, jobject self, int32_t view, uint8_t on)
{
    SetSwitch(env, self, view, CView::SwitchObjects, on);
}

void CViewList::JAVA_ViewRenderGrass(JNIEnv* env, jobject self, int32_t view, uint8_t on)
{
    SetSwitch(env, self, view, CView::SwitchGrass, on);
}

// Pixel form of Java's AddView; JAVA_AddViewRel is the form in fractions. The handle it returns
// can already be dead, because activating the view may run a handler that removes it, so a nonzero
// result says that the view was made, not that it still exists.
int32_t CViewList::JAVA_AddView(JNIEnv* env, jobject self, jobject cameraObject, int32_t x, int32_t y, int32_t width,
                                int32_t height)
{
    CLevel* level = LevelOf(env, self);
    // Without a level the camera stays null too, so the single test below covers both failures and
    // level is known to be set after it.
    CCamera* camera = level ? NativeArgument<CCamera>(env, cameraObject, EngineTypeCamera, 1) : nullptr;
    if (!camera)
        return 0;
    // OnActivate may remove the view or delete the level: the handle is taken before it runs.
    CDeferredDeleteScope deferDeletes;
    CViewList& views = level->GetViews();
    CView* view = views.AddView(camera, x, y, width, height);
    const int32_t handle = view->GetHandle();
    views.ActivateView(view);
    return handle;
}

// Runs the same steps as JAVA_AddView with the place given in fractions: x 0.5, y 0, width 0.5 and
// height 1 ask for the right half of the screen.
int32_t CViewList::JAVA_AddViewRel(JNIEnv* env, jobject self, jobject cameraObject, float x, float y, float width,
                                   float height)
{
    CLevel* level = LevelOf(env, self);
    CCamera* camera = level ? NativeArgument<CCamera>(env, cameraObject, EngineTypeCamera, 1) : nullptr;
    if (!camera)
        return 0;
    // Must open before ActivateView: a handler may delete the level, and the list the call is
    // still working in belongs to that level.
    CDeferredDeleteScope deferDeletes;
    CViewList& views = level->GetViews();
    CView* view = views.AddViewRel(camera, x, y, width, height);
    const int32_t handle = view->GetHandle();
    views.ActivateView(view);
    return handle;
}

// Deactivates first and removes second, looking the view up again by its handle in between, since
// the first step can run Java code that removes it. An unknown handle does nothing.
void CViewList::JAVA_RemoveView(JNIEnv* env, jobject self, int32_t handle)
{
    if (CView* view = ViewOf(env, self, handle))
    {
        // The level outlives the call whatever OnDeactivate deletes.
        CDeferredDeleteScope deferDeletes;
        // Taken before DeactivateView, because view may dangle afterwards; from then on the code
        // works with the list and the handle alone.
        CViewList& views = *view->GetList();
        views.DeactivateView(view);
        // Camera.OnDeactivate may have removed the view already.
        if (CView* still = views.FindView(handle))
            views.RemoveView(still, true);
    }
}

// The view is not touched after the call into its list, as a handler run by the activation may
// have removed it.
void CViewList::JAVA_ActivateView(JNIEnv* env, jobject self, int32_t handle)
{
    if (CView* view = ViewOf(env, self, handle))
        view->GetList()->ActivateView(view);
}

// Leaves out the removal that JAVA_RemoveView adds, so the same handle can be passed to
// ActivateView again unless a handler removed the view.
void CViewList::JAVA_DeactivateView(JNIEnv* env, jobject self, int32_t handle)
{
    if (CView* view = ViewOf(env, self, handle))
        view->GetList()->DeactivateView(view);
}

void CViewList::JAVA_MoveViewToTop(JNIEnv* env, jobject self, int32_t handle)
{
    if (CView* view = ViewOf(env, self, handle))
        view->GetList()->MoveToTop(view);
}

void CViewList::JAVA_MoveViewToBottom(JNIEnv* env, jobject self, int32_t handle)
{
    if (CView* view = ViewOf(env, self, handle))
        view->GetList()->MoveToBottom(view);
}

void CViewList::JAVA_SetViewOrigin(JNIEnv* env, jobject self, int32_t handle, int32_t x, int32_t y)
{
    if (CView* view = ViewOf(env, self, handle))
        view->GetList()->SetViewOrigin(view, x, y);
}

// Takes fractions of the screen, as JAVA_AddViewRel does: y counts upwards, so (0, 0.5) puts the
// view's lower edge halfway up.
void CViewList::JAVA_SetViewOriginRel(JNIEnv* env, jobject self, int32_t handle, float x, float y)
{
    if (CView* view = ViewOf(env, self, handle))
        view->GetList()->SetViewOriginRel(view, x, y);
}

void CViewList::JAVA_SetViewSize(JNIEnv* env, jobject self, int32_t handle, int32_t width, int32_t height)
{
    if (CView* view = ViewOf(env, self, handle))
        view->GetList()->SetViewSize(view, width, height);
}

void CViewList::JAVA_SetViewSizeRel(JNIEnv* env, jobject self, int32_t handle, float width, float height)
{
    if (CView* view = ViewOf(env, self, handle))
        view->GetList()->SetViewSizeRel(view, width, height);
}

void CViewList::JAVA_ListenerOnViewActive(JNIEnv* env, jobject self, int32_t handle, uint8_t on)
{
    if (CView* view = ViewOf(env, self, handle))
        view->SetListener(on != 0);
}

void CViewList::RegisterNatives()
{
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_ViewRenderTerrain>("ViewRenderTerrain", "(IZ)V", "Switches drawing of the terrain in a view"),
        Native<&JAVA_ViewRenderTrees>("ViewRenderTrees", "(IZ)V", "Switches drawing of the trees in a view"),
        Native<&JAVA_ViewRenderSky>("ViewRenderSky", "(IZ)V", "Switches drawing of the sky in a view"),
        Native<&JAVA_ViewRenderWater>("ViewRenderWater", "(IZ)V", "Switches drawing of the water in a view"),
        Native<&JAVA_ViewRenderObjects>("ViewRenderObjects", "(IZ)V", "Switches drawing of the objects in a view"),
        Native<&JAVA_ViewRenderGrass>("ViewRenderGrass", "(IZ)V", "Switches drawing of the grass in a view"),
        Native<&JAVA_AddView>("AddView", "(LCamera;IIII)I",
                "Adds and activates a view of a camera at (x, y, width, height) in pixels, its corner counted "
                "from the window's lower left-hand corner (y upwards, unlike sprites); its handle, or 0"),
        Native<&JAVA_AddViewRel>("AddView", "(LCamera;FFFF)I",
                "Adds and activates a view of a camera placed in fractions of the screen, from its lower "
                "left-hand corner (y upwards, unlike sprites); its handle, or 0"),
        Native<&JAVA_RemoveView>("RemoveView", "(I)V", "Deactivates and removes a view"),
        Native<&JAVA_ActivateView>("ActivateView", "(I)V", "Activates a view"),
        Native<&JAVA_DeactivateView>("DeactivateView", "(I)V", "Deactivates a view"),
        Native<&JAVA_MoveViewToTop>("MoveViewToTop", "(I)V", "Draws a view over the others"),
        Native<&JAVA_MoveViewToBottom>("MoveViewToBottom", "(I)V", "Draws a view under the others"),
        Native<&JAVA_SetViewOrigin>("SetViewOrigin", "(III)V", "Moves a view's lower left-hand corner to (x, y) in pixels from the window's"),
        Native<&JAVA_SetViewOriginRel>("SetViewOrigin", "(IFF)V", "Moves a view's lower left-hand corner to (x, y) in fractions of the screen from its own"),
        Native<&JAVA_SetViewSize>("SetViewSize", "(III)V", "Sizes a view in pixels"),
        Native<&JAVA_SetViewSizeRel>("SetViewSize", "(IFF)V", "Sizes a view in fractions of the screen"),
        Native<&JAVA_ListenerOnViewActive>("ListenerOnViewActive", "(IZ)V",
                "Whether the view's camera is the sound listener while the view is active; a level without "
                "such a view is heard from the origin, facing +z"),
    };
    RegisterNativeTable("Module", EngineTypeModule, Natives);
}
