// The placement, the FX object base, the object list and the small objects (lights, blinds).
#include "fx/FXBlindDefinition.h"
#include "fx/FXMath.h"
#include "fx/FXRuntime.h"

#include "core/EngineGlobals.h"
#include "core/GameTimer.h"

#include <cmath>
#include <limits>

namespace
{
// When set, this clock takes the place of the engine timer in FXNow; null returns to the timer.
float (*s_pClock)() = nullptr;
int32_t s_iSerialCounter = 0;
// Mode 3's product, shared by all placements.
CMatrix4 s_RelativeMatrix = IdentityMatrix;
}  // namespace

// Gives the effect time in milliseconds. An installed clock wins; otherwise the timer's running
// time is multiplied by 1000, so 2.5 becomes 2500. Without an engine or timer the time stays 0.
float FXNow()
{
    if (s_pClock)
        return s_pClock();
    CGameTimer* timer = g_pEngine ? g_pEngine->m_Timer.Get() : nullptr;
    return timer ? timer->RunningTime() * 1000.0f : 0.0f;
}

void SetFXClock(float (*clock)())
{
    s_pClock = clock;
}

// Cuts toward zero, with limits, because casting a NaN or an out-of-range float to an integer is
// undefined in C++.
int32_t FXTruncate(float value)
{
    if (std::isnan(value))
        return 0;
    // 2147483520 is the largest float below 2^31, so from here up the result is pinned to the
    // integer maximum.
    if (value >= 2147483520.0f)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// --- Placement ---------------------------------------------------------------------------------

CFXPlacement::CFXPlacement(CFXParent* parent, int32_t elementIndex, const char* elementName) : m_pParent(parent)
{
    if (!parent)
        return;
    parent->AddFXPlacement(this);
    m_iElement = parent->FindFXElement(elementIndex, elementName);
}

CFXPlacement::~CFXPlacement()
{
    // After Detach the parent pointer is still set, so the flag is what keeps this destructor from
    // calling back into the parent.
    if (m_pParent && !m_bDetached)
        m_pParent->RemoveFXPlacement(this);
}

void CFXPlacement::Detach()
{
    if (m_iLinkKind == LinkNone || !m_pLinkOwner)
    {
        // Owned by a sequence that follows the same object: the parent is going, so the
        // placement forgets it (it is deleted with its sequence right after).
        m_pParent = nullptr;
        return;
    }
    // Set before Unlink, because Unlink runs the destructor, which tests the flag. No member may
    // be touched after that call.
    m_bDetached = true;
    m_pLinkOwner->Unlink(this);  // deletes this
}

void DetachFXPlacement(CFXPlacement* placement)
{
    if (placement)
        placement->Detach();
}

// The result may point into this placement, into the parent or at the matrix shared by all
// relative placements. The next relative call overwrites that last one, so copy the result before
// asking another placement.
const CMatrix4* CFXPlacement::GetWorldMatrix() const
{
    switch (m_iMode)
    {
    case ModeMatrix:
        return &m_Matrix;
    case ModeParent:
        return m_pParent ? &m_pParent->GetFXWorldMatrix(m_iElement) : nullptr;
    case ModeRelative:
        if (!m_pParent)
            return nullptr;
        // The product is built in the shared copy, so m_Matrix keeps the offset relative to the
        // parent.
        s_RelativeMatrix = m_Matrix;
        FXMath::Then(s_RelativeMatrix, m_pParent->GetFXWorldMatrix(m_iElement));
        return &s_RelativeMatrix;
    default:
        return nullptr;
    }
}

CTransformNode* CFXPlacement::GetParentTransform() const
{
    return m_pParent ? m_pParent->GetFXTransform() : nullptr;
}

CFXParent* CFXPlacement::GetParentMeshObject() const
{
    return m_pParent && m_pParent->IsFXMeshObject() ? m_pParent : nullptr;
}

bool CFXPlacement::FreezeToWorld()
{
    if (!m_pParent)
        return false;
    // The world matrix has to be read while the parent and mode are still in place. If there is
    // none, m_Matrix stays as it was.
    if (const CMatrix4* world = GetWorldMatrix())
        m_Matrix = *world;
    // Off the parent's list too: the parent must not detach (or reach) a placement that no
    // longer follows it.
    m_pParent->RemoveFXPlacement(this);
    m_pParent = nullptr;
    m_iMode = ModeMatrix;
    return true;
}

void CFXPlacement::SetMatrix(const CMatrix4& matrix)
{
    m_Matrix = matrix;
    // Plain parent mode ignores m_Matrix, so a matrix set there takes effect only by switching to
    // the relative mode.
    if (m_iMode == ModeParent)
        m_iMode = ModeRelative;
}

void CFXPlacement::SetMode(const CMatrix4* matrix)
{
    if (matrix)
        m_Matrix = *matrix;
    // The modes combine as bits: a matrix and a parent together give the relative mode 3, neither
    // gives 0.
    m_iMode = (matrix ? ModeMatrix : 0) | (m_pParent ? ModeParent : 0);
}

// --- FX object ---------------------------------------------------------------------------------

CFXObject::CFXObject(float startTime, CFXInstanceParams* params, const CMatrix4* matrix, CFXParent* parent,
                     int32_t elementIndex, const char* elementName)
    : CFXPlacement(parent, elementIndex, elementName), m_fStartTime(startTime), m_iSerial(s_iSerialCounter),
      m_pParams(params)
{
    m_iTypeId = FXTypeObject;
    // The counter wraps rather than overflow; Java sees the numbers as ids only.
    s_iSerialCounter = s_iSerialCounter == std::numeric_limits<int32_t>::max() ? 0 : s_iSerialCounter + 1;
    // Depends on m_pParent, which the placement constructor has already set.
    SetMode(matrix);
}

CFXObject::~CFXObject()
{
    if (m_bOwnsParams)
        delete m_pParams;
}

int32_t CFXObject::SerialCounter()
{
    return s_iSerialCounter;
}

void CFXObject::Clear()
{
    m_fStartTime = 0.0f;
    m_pParams = nullptr;
    // The parent's list must let go of this object before the pointer to the parent is dropped.
    if (m_pParent && !m_bDetached)
        m_pParent->RemoveFXPlacement(this);
    m_pParent = nullptr;
}

float CFXObject::NormalisedTime(float now) const
{
    const float elapsed = now - m_fStartTime;
    if (elapsed <= 0.0f || !m_pParams)
        return 0.0f;
    const float t = elapsed * m_pParams->GetInverseDuration();
    // An infinite elapsed time multiplied by a zero inverse is NaN, which counts as the end.
    // Normally, 500 ms into a 2000 ms effect gives 0.25.
    return t > 1.0f || std::isnan(t) ? 1.0f : t;
}

// The start delay extends the life here: started at 1000 with a delay of 200 and a duration of
// 500, the object is spent after 1700, but not before it has been drawn once.
bool CFXObject::IsSpent(float now) const
{
    const float start = m_pParams ? m_pParams->GetStart() : 0.0f;
    const float duration = m_pParams ? m_pParams->GetDuration() : 0.0f;
    return now - m_fStartTime - start > duration && m_iDrawCount != 0;
}

bool CFXObject::IsDrawable(float now) const
{
    const float duration = m_pParams ? m_pParams->GetDuration() : 0.0f;
    return now - m_fStartTime <= duration || m_iDrawCount == 0;
}

void CFXObjectList::DeleteAll()
{
    // The list is emptied before the first delete, so a destructor that reaches the list cannot
    // disturb this loop.
    std::vector<CFXObject*> objects;
    objects.swap(m_apObjects);
    for (CFXObject* object : objects)
        delete object;
}

// --- Light and blind ---------------------------------------------------------------------------

CFXLightObject::CFXLightObject(float startTime, CFXInstanceParams* params, const CMatrix4* matrix, CFXParent* parent)
    : CFXObject(startTime, params, matrix, parent, -1, nullptr)
{
    m_iTypeId = FXTypeLightObject;
}

void CFXLightObject::Render(CRenderStateCache&)
{
    const float duration = m_pParams ? m_pParams->GetDuration() : 0.0f;
    if (FXNow() - m_fStartTime > duration && m_iDrawCount != 0)
        return;
    // Nothing is drawn here; the count is what allows IsSpent to become true.
    ++m_iDrawCount;
}

CFXBlindObject::CFXBlindObject(float startTime, CFXInstanceParams* params)
    : CFXObject(startTime, params, nullptr, nullptr, -1, nullptr)
{
    m_iTypeId = FXTypeBlindObject;
}

bool CFXBlindObject::GetColor(float colour[4])
{
    // Needs m_pParams to be a CFXBlindParams record: the cast is unchecked, and unlike
    // NormalisedTime this call has no branch for null.
    static_cast<CFXBlindParams*>(m_pParams)->GetColour(NormalisedTime(), colour);
    ++m_iDrawCount;
    return true;
}
