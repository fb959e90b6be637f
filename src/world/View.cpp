/*
 * Keeps a level's viewports in a doubly linked list whose order is the drawing order, and lets
 * passes walk the active ones. A view starts inactive; switching it first runs its camera's script
 * handler, which may remove the view, so it is looked up again by handle before its flag changes.
 * The First and Next calls record the view they reach as the current one, and the GL forms also
 * set its viewport and clear it where an earlier view lies beneath. UpdateListener works on that
 * current view, so it has to run while the walk stands on it.
 */
#include "world/View.h"

#include "platform/HandleTable.h"
#include "render/Render.h"
#include "sound/Sound.h"
#include "world/Camera.h"
#include "world/Level.h"
#include "world/WorldHost.h"

#include <cmath>

CView::CView() : m_OnTop(WorldNodePool()), m_Casters(WorldNodePool()), m_PortalStart(WorldNodePool())
{
    // The handle is how Java and this list find the view again; it resolves until the destructor
    // removes it.
    m_iHandle = EngineHandles().Add(this, HandleKindView);
}

CView::~CView()
{
    // Gives back the listener this view pushed, if its flag is still set, so that the mixer's
    // count stays balanced.
    SetListener(false);
    // A texture of an earlier context went with it (its name may be another texture's now).
    if (m_uShadowTexture && m_uShadowTextureGeneration == GetContextGeneration())
        DeleteTexture(m_uShadowTexture);
    EngineHandles().Remove(m_iHandle);
}

CCamera* CView::GetCamera() const
{
    // Looked up on each call, so a pointer obtained here should not be kept across a call into
    // Java, which may delete the camera.
    return EngineHandles().GetAs<CCamera>(m_iCameraHandle, HandleKindGameObject);
}

void CView::SetCamera(CCamera* camera)
{
    m_iCameraHandle = camera ? camera->GetHandle() : 0;
}

void CView::SetListener(bool on)
{
    // Only a change of the flag reaches the mixer: setting it twice pushes once, so that a single
    // pop undoes it.
    if (m_bListener != on && g_pSoundMixer)
    {
        if (on)
            g_pSoundMixer->PushListener();
        else
            g_pSoundMixer->PopListener();
    }
    m_bListener = on;
}

// --- The list ------------------------------------------------------------------------------------

CViewList::~CViewList()
{
    while (CView* view = m_pFirst)
    {
        // The head moves on before the delete, because the link to the next view goes with the
        // view.
        m_pFirst = view->m_pNext;
        delete view;
    }
    m_pCurrent = nullptr;
}

int CViewList::Scaled(float fraction, int size)
{
    // Floor and a plain cast differ below zero: -0.25 of 801 is -200.25, which becomes -201 here
    // and would be -200 by truncation.
    return int(std::floor(float(size) * fraction));
}

CView* CViewList::AddView(CCamera* camera, int x, int y, int width, int height)
{
    auto* view = new CView();
    view->SetCamera(camera);
    view->m_iX = x;
    view->m_iY = y;
    view->m_iWidth = width;
    view->m_iHeight = height;
    Append(view);
    UpdateOverlaps();
    return view;
}

CView* CViewList::AddViewRel(CCamera* camera, float fx, float fy, float fw, float fh)
{
    // The fractions are turned into pixels once and not kept, so the rectangle does not follow a
    // later change of video mode. Without a host the size counts as 0 and the rectangle is empty.
    const CWorldHost* host = CWorldHost::Instance();
    const int width = host ? host->GetVideoWidth() : 0;
    const int height = host ? host->GetVideoHeight() : 0;
    return AddView(camera, Scaled(fx, width), Scaled(fy, height), Scaled(fw, width), Scaled(fh, height));
}

void CViewList::Unlink(CView* view)
{
    // A view without a predecessor moves the head only if it is the head, so unlinking a view that
    // is in no list leaves this one intact. m_pCurrent is not touched; RemoveView takes care of
    // it.
    if (view->m_pPrev)
        view->m_pPrev->m_pNext = view->m_pNext;
    else if (m_pFirst == view)
        m_pFirst = view->m_pNext;
    if (view->m_pNext)
        view->m_pNext->m_pPrev = view->m_pPrev;
    view->m_pNext = view->m_pPrev = nullptr;
    view->m_pList = nullptr;
}

void CViewList::Append(CView* view)
{
    // No tail pointer is kept, so the end is found by walking from the head.
    CView* last = m_pFirst;
    while (last && last->m_pNext)
        last = last->m_pNext;
    view->m_pPrev = last;
    view->m_pNext = nullptr;
    if (last)
        last->m_pNext = view;
    else
        m_pFirst = view;
    view->m_pList = this;
}

void CViewList::Prepend(CView* view)
{
    view->m_pPrev = nullptr;
    view->m_pNext = m_pFirst;
    if (m_pFirst)
        m_pFirst->m_pPrev = view;
    m_pFirst = view;
    view->m_pList = this;
}

void CViewList::RemoveView(CView* view, bool deleteView)
{
    // Unlink clears m_pList, so a view already taken out, or one of another list, is turned away
    // here.
    if (!view || view->m_pList != this)
        return;
    Unlink(view);
    // The current view must never name a view that is gone.
    if (m_pCurrent == view)
        m_pCurrent = nullptr;
    if (deleteView)
        delete view;
    UpdateOverlaps();
}

void CViewList::MoveToTop(CView* view)
{
    if (!view || view->m_pList != this)
        return;
    // A move leaves the activity flag and m_pCurrent alone; only the order, and with it the
    // overlaps, changes.
    Unlink(view);
    Append(view);
    UpdateOverlaps();
}

void CViewList::MoveToBottom(CView* view)
{
    if (!view || view->m_pList != this)
        return;
    Unlink(view);
    Prepend(view);
    UpdateOverlaps();
}

void CViewList::ActivateView(CView* view)
{
    if (!view || view->m_bActive)
        return;
    // Whatever the handler deletes, this list's level included, waits for the scope.
    CDeferredDeleteScope deferDeletes;
    // The handler runs while the view still counts as inactive. Null means that the view is gone,
    // belongs to another list or is already switching, and then it must not be touched.
    view = CallSwitchHandler(view, HandlerOnCameraActivate);
    if (!view)
        return;
    view->m_bActive = true;
    UpdateOverlaps();
}

void CViewList::DeactivateView(CView* view)
{
    if (!view || !view->m_bActive)
        return;
    // Whatever the handler deletes, this list's level included, waits for the scope.
    CDeferredDeleteScope deferDeletes;
    // Here the view still counts as active while the handler runs, and the flag drops afterwards.
    view = CallSwitchHandler(view, HandlerOnCameraDeactivate);
    if (!view)
        return;
    view->m_bActive = false;
    UpdateOverlaps();
}

CView* CViewList::CallSwitchHandler(CView* view, int handlerId)
{
    if (view->m_bSwitching || view->m_pList != this)
        return nullptr;
    CCamera* camera = view->GetCamera();
    // Without a camera there is no handler to run, and the switch goes ahead.
    if (!camera)
        return view;
    // The view goes at once when Java removes it: it is found again by its handle.
    const int32_t handle = view->m_iHandle;
    view->m_bSwitching = true;
    camera->CallHandler(handlerId);
    view = FindView(handle);
    if (view)
        view->m_bSwitching = false;
    return view;
}

void CViewList::SetViewOrigin(CView* view, int x, int y)
{
    // Unlike the calls that move or remove a view, the rectangle setters do not test for null, so
    // the caller must pass a live view.
    view->m_iX = x;
    view->m_iY = y;
    UpdateOverlaps();
}

void CViewList::SetViewSize(CView* view, int width, int height)
{
    view->m_iWidth = width;
    view->m_iHeight = height;
    UpdateOverlaps();
}

void CViewList::SetViewOriginRel(CView* view, float fx, float fy)
{
    const CWorldHost* host = CWorldHost::Instance();
    SetViewOrigin(view, Scaled(fx, host ? host->GetVideoWidth() : 0), Scaled(fy, host ? host->GetVideoHeight() : 0));
}

void CViewList::SetViewSizeRel(CView* view, float fw, float fh)
{
    const CWorldHost* host = CWorldHost::Instance();
    SetViewSize(view, Scaled(fw, host ? host->GetVideoWidth() : 0), Scaled(fh, host ? host->GetVideoHeight() : 0));
}

void CViewList::UpdateOverlaps()
{
    for (CView* view = m_pFirst; view; view = view->m_pNext)
    {
        view->m_bOverlapped = false;
        if (!view->m_bActive)
            continue;
        // Only views drawn earlier matter, since a view has to be cleared just where something
        // already lies under it. The strict comparisons let edges touch: with x 0 and width 400
        // beside x 400, the test 400 < 0 + 400 fails and there is no overlap.
        for (CView* earlier = m_pFirst; earlier != view; earlier = earlier->m_pNext)
            if (earlier->m_bActive && earlier->m_iX < view->m_iX + view->m_iWidth &&
                earlier->m_iY < view->m_iY + view->m_iHeight && view->m_iX < earlier->m_iX + earlier->m_iWidth &&
                view->m_iY < earlier->m_iY + earlier->m_iHeight)
            {
                view->m_bOverlapped = true;
                break;
            }
    }
}

CView* CViewList::FirstActiveNoGL()
{
    CView* view = m_pFirst;
    while (view && !view->m_bActive)
        view = view->m_pNext;
    m_pCurrent = view;
    return view;
}

CView* CViewList::NextActiveNoGL(CView* view)
{
    // Reads the link of the view passed in, so that view must still be in the list; work that may
    // remove views uses ForEachActive instead. A null view ends the walk and leaves no current
    // view.
    view = view ? view->m_pNext : nullptr;
    while (view && !view->m_bActive)
        view = view->m_pNext;
    m_pCurrent = view;
    return view;
}

CView* CViewList::FirstActive(bool clear)
{
    CView* view = FirstActiveNoGL();
    if (view)
        ApplyViewport(view, clear);
    return view;
}

CView* CViewList::NextActive(CView* view, bool clear)
{
    view = NextActiveNoGL(view);
    if (view)
        ApplyViewport(view, clear);
    return view;
}

void CViewList::ApplyViewport(CView* view, bool clear)
{
    // The viewport is set before the clear, which is given no rectangle of its own.
    if (CWorldHost* host = CWorldHost::Instance())
        host->SetViewport(view->m_iX, view->m_iY, view->m_iWidth, view->m_iHeight);
    if (clear && view->m_bOverlapped)
        ClearOverlapped(view);
}

void CViewList::ClearOverlapped(CView*)
{
    // The view starts from the background colour and a depth just in front of the far plane,
    // instead of what earlier views drew under it.
    if (!m_pLevel)
        return;
    const SFogRecord& fog = m_pLevel->GetFogRecord();
    ClearViewport(fog.m_fRed, fog.m_fGreen, fog.m_fBlue, 0.9999f);
}

void CViewList::UpdateListener()
{
    CView* view = m_pCurrent;
    CCamera* camera = view ? view->GetCamera() : nullptr;
    if (!camera || !view->m_bListener || !g_pSoundMixer)
        return;
    const CMatrix4& matrix = camera->GetFrustum().GetWorldMatrix();
    // Front and top are the negated third and second axes of the camera's world matrix. An
    // identity matrix gives front (0, 0, -1) and top (0, -1, 0).
    const CVector3 front = {-matrix[8], -matrix[9], -matrix[10]};
    const CVector3 top = {-matrix[4], -matrix[5], -matrix[6]};
    g_pSoundMixer->AddListener();
    g_pSoundMixer->SetListenerPosition(matrix.GetPosition());
    g_pSoundMixer->SetListenerOrientation(front, top);
}

CView* CViewList::FindView(int32_t handle) const
{
    // The kind check rejects handles of other objects, and the list check rejects views of another
    // level or views already unlinked.
    CView* view = EngineHandles().GetAs<CView>(handle, HandleKindView);
    return view && view->m_pList == this ? view : nullptr;
}
