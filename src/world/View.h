#pragma once

#include "core/PooledList.h"
#include "landscape/Landscape.h"
#include "render/ViewFrustum.h"
#include "script/ScriptTypes.h"

#include <cstdint>
#include <vector>

class CCamera;
class CControlObject;
class CLevel;
class CViewList;

// One viewport of a level: a rectangle of the window in pixels, the camera it shows, its own
// switches for what it draws, and the lists the drawing passes fill for it. Views do not own
// their camera: a view names it by its engine handle, so a camera Java deletes is simply gone
// from the view (a view without camera is skipped by the update and the passes).
class CView
{
public:
    enum ESwitch : int
    {
        SwitchTerrain,
        SwitchTrees,
        SwitchGrass,
        SwitchWater,
        SwitchSky,
        SwitchObjects,
        SwitchCount,
    };

    CView();
    // Pops the listener it drives, deletes its shadow-map texture, empties its lists.
    ~CView();
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    // The camera, or null when it has none or the camera is gone.
    CCamera* GetCamera() const;
    void SetCamera(CCamera* camera);

    // Pushes or pops the mixer's listener count when the flag changes (when a mixer exists).
    void SetListener(bool on);
    bool IsListener() const { return m_bListener; }
    bool IsActive() const { return m_bActive; }
    bool IsOverlapped() const { return m_bOverlapped; }
    bool GetSwitch(ESwitch which) const { return m_abSwitches[which]; }
    void SetSwitch(ESwitch which, bool on) { m_abSwitches[which] = on; }
    int32_t GetX() const { return m_iX; }
    int32_t GetY() const { return m_iY; }
    int32_t GetWidth() const { return m_iWidth; }
    int32_t GetHeight() const { return m_iHeight; }
    // The int Java names the view by; resolves only while the view lives.
    int32_t GetHandle() const { return m_iHandle; }
    CView* GetNext() const { return m_pNext; }
    CView* GetPrev() const { return m_pPrev; }
    CViewList* GetList() const { return m_pList; }

    // Filled by the object culling of the main pass, read by the overlay pass.
    CPooledList<CControlObject>& GetOnTopList() { return m_OnTop; }
    CPooledList<CControlObject>& GetCasterList() { return m_Casters; }
    CPooledList<CControlObject>& GetPortalStartObjects() { return m_PortalStart; }
    uint32_t m_uShadowTexture = 0;
    uint32_t m_uShadowTextureGeneration = 0;  // the context the texture was made in
    CViewFrustum m_ProjectorFrustum;
    bool m_bInPortalSystem = false;
    bool m_bOutdoor = true;
    // The water's reflection texture of this view and whether the water showed in it.
    CWaterView m_Water;

private:
    friend class CViewList;

    int32_t m_iX = 0;
    int32_t m_iY = 0;
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    CView* m_pNext = nullptr;
    CView* m_pPrev = nullptr;
    CViewList* m_pList = nullptr;
    bool m_bOverlapped = false;
    bool m_bActive = false;
    bool m_bListener = false;
    int32_t m_iCameraHandle = 0;
    bool m_abSwitches[SwitchCount] = {true, true, true, true, true, true};
    CPooledList<CControlObject> m_OnTop;
    CPooledList<CControlObject> m_Casters;
    CPooledList<CControlObject> m_PortalStart;
    int32_t m_iHandle = 0;
    // Its camera's OnActivate or OnDeactivate is running: the same switch asked again from
    // inside it does nothing (a handler removing its own view would otherwise recurse).
    bool m_bSwitching = false;
};

// A level's views in drawing order (the last is drawn on top), and the current view: the one a
// pass or native is working on. Only active views are updated and drawn; an active view that an
// earlier active view overlaps is cleared to the background before it is drawn. The list owns
// its views. Every change of membership, order, activity or rectangles recomputes the overlaps.
class CViewList
{
public:
    CViewList() = default;
    ~CViewList();
    CViewList(const CViewList&) = delete;
    CViewList& operator=(const CViewList&) = delete;

    void Init(CLevel* level) { m_pLevel = level; }
    CLevel* GetLevel() const { return m_pLevel; }

    // A new inactive view at the end of the list.
    CView* AddView(CCamera* camera, int x, int y, int width, int height);
    // Rectangle in fractions of the video mode, floored.
    CView* AddViewRel(CCamera* camera, float fx, float fy, float fw, float fh);
    // Unlinks the view (no longer current when it was) and deletes it when asked.
    void RemoveView(CView* view, bool deleteView);
    void MoveToTop(CView* view);
    void MoveToBottom(CView* view);
    // Link without recomputing overlaps.
    void Append(CView* view);
    void Prepend(CView* view);
    // Camera.OnActivate / OnDeactivate when the state changes. The handler may remove the view,
    // delete its camera or the level: nothing of the view is touched after it unless the view is
    // still this list's.
    void ActivateView(CView* view);
    void DeactivateView(CView* view);
    void SetViewOrigin(CView* view, int x, int y);
    void SetViewSize(CView* view, int width, int height);
    void SetViewOriginRel(CView* view, float fx, float fy);
    void SetViewSizeRel(CView* view, float fw, float fh);
    void UpdateOverlaps();

    // Active views in list order; each becomes the current view (null after the last) and, in
    // the GL forms, sets the viewport and clears itself when overlapped and clear is set.
    CView* FirstActive(bool clear);
    CView* NextActive(CView* view, bool clear);
    CView* FirstActiveNoGL();
    CView* NextActiveNoGL(CView* view);
    // The walk for work that calls Java: visit(view) for each view active as the walk begins, in
    // list order, each made current in turn (none after the last). A view that Java removes or
    // deactivates meanwhile is not reached after that, one it moves is reached at most once, and
    // views it adds wait for the next walk; nothing of a removed view is read again. Walks nest.
    // The level must outlive the walk (a CDeferredDeleteScope is open).
    template <class FVisit> void ForEachActive(FVisit&& visit);
    void ApplyViewport(CView* view, bool clear);
    // The listener of the current view, when it drives one and a mixer exists.
    void UpdateListener();

    CView* GetFirst() const { return m_pFirst; }
    CView* GetCurrent() const { return m_pCurrent; }
    void SetCurrent(CView* view) { m_pCurrent = view; }
    // The view of a handle when it is one of this list's, else null.
    CView* FindView(int32_t handle) const;

    // The view natives of Module (ViewNatives.cpp).
    static void RegisterNatives();

private:
    void Unlink(CView* view);
    // Runs the camera's activation handler of a view not already switching; the view when it is
    // still this list's afterwards (at once when it has no camera), else null. The caller keeps
    // a CDeferredDeleteScope open.
    CView* CallSwitchHandler(CView* view, int handlerId);
    void ClearOverlapped(CView* view);
    static int Scaled(float fraction, int size);

    CLevel* m_pLevel = nullptr;
    CView* m_pFirst = nullptr;
    CView* m_pCurrent = nullptr;
    // The handles of the views each walk in progress set out to visit, the outermost walk's
    // first; kept, so that walks allocate nothing once it has grown.
    std::vector<int32_t> m_aiWalkHandles;

    // The view natives of Module (ViewNatives.cpp).
    static void JAVA_ViewRenderTerrain(JNIEnv* env, jobject self, int32_t view, uint8_t on);
    static void JAVA_ViewRenderTrees(JNIEnv* env, jobject self, int32_t view, uint8_t on);
    static void JAVA_ViewRenderSky(JNIEnv* env, jobject self, int32_t view, uint8_t on);
    static void JAVA_ViewRenderWater(JNIEnv* env, jobject self, int32_t view, uint8_t on);
    static void JAVA_ViewRenderObjects(JNIEnv* env, jobject self, int32_t view, uint8_t on);
    static void JAVA_ViewRenderGrass(JNIEnv* env, jobject self, int32_t view, uint8_t on);
    static int32_t JAVA_AddView(JNIEnv* env, jobject self, jobject cameraObject, int32_t x, int32_t y, int32_t width,
                                int32_t height);
    static int32_t JAVA_AddViewRel(JNIEnv* env, jobject self, jobject cameraObject, float x, float y, float width,
                                   float height);
    static void JAVA_RemoveView(JNIEnv* env, jobject self, int32_t handle);
    static void JAVA_ActivateView(JNIEnv* env, jobject self, int32_t handle);
    static void JAVA_DeactivateView(JNIEnv* env, jobject self, int32_t handle);
    static void JAVA_MoveViewToTop(JNIEnv* env, jobject self, int32_t handle);
    static void JAVA_MoveViewToBottom(JNIEnv* env, jobject self, int32_t handle);
    static void JAVA_SetViewOrigin(JNIEnv* env, jobject self, int32_t handle, int32_t x, int32_t y);
    static void JAVA_SetViewOriginRel(JNIEnv* env, jobject self, int32_t handle, float x, float y);
    static void JAVA_SetViewSize(JNIEnv* env, jobject self, int32_t handle, int32_t width, int32_t height);
    static void JAVA_SetViewSizeRel(JNIEnv* env, jobject self, int32_t handle, float width, float height);
    static void JAVA_ListenerOnViewActive(JNIEnv* env, jobject self, int32_t handle, uint8_t on);
};

template <class FVisit> void CViewList::ForEachActive(FVisit&& visit)
{
    // Handles, not views: one Java removes resolves to nothing. A nested walk puts its own after
    // these and takes them off again; the indices stay good however the array grows.
    const size_t begin = m_aiWalkHandles.size();
    for (CView* view = m_pFirst; view; view = view->m_pNext)
        if (view->m_bActive)
            m_aiWalkHandles.push_back(view->m_iHandle);
    const size_t end = m_aiWalkHandles.size();
    for (size_t i = begin; i < end; ++i)
    {
        CView* view = FindView(m_aiWalkHandles[i]);
        if (!view || !view->m_bActive)
            continue;
        m_pCurrent = view;
        visit(view);
    }
    m_aiWalkHandles.resize(begin);
    m_pCurrent = nullptr;
}
