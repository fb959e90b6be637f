// A named rain: drops in a unit box that follows the camera, wrapping at its sides.
#include "fx/FXMath.h"
#include "fx/FXRainDefinition.h"
#include "fx/FXRuntime.h"
#include "fx/FXTexture.h"

#include "core/Log.h"
#include "platform/Random.h"
#include "render/Render.h"
#include "render/ViewFrustum.h"

#include <algorithm>
#include <cmath>

// Where the camera stood at the last step. It begins at the origin, so the first step shifts the
// drops by the camera's whole position, modulo the box.
CVector3 CFXRainObject::s_vPreviousCamera = {0, 0, 0};

namespace
{
float Unit()
{
    return float(CRandom::Next()) / 32767.0f;
}

// Drops are drawn from a generator seeded with the time of the step that makes them.
void Reseed()
{
    CRandom::Seed(uint32_t(FXTruncate(FXNow())));
}
}  // namespace

CFXRainObject::CFXRainObject(CFXInstanceParams* params) : CFXObject(0.0f, params, nullptr, nullptr, -1, nullptr)
{
    const CFXRainParams& rain = *static_cast<CFXRainParams*>(params);
    m_fDropWidth = rain.GetDropSizeMin();
    m_fDropHeight = rain.GetDropSizeMax();
    // Limits the count before any array is sized by it; a negative density becomes 0.
    m_iDensity = std::clamp(FXTruncate(rain.GetDensity()), 0, MaxDensity);
    m_vDirection = rain.GetDirection();
    m_vDirVariation = rain.GetDirVariation();
    m_fSpeed = rain.GetSpeed();
    // The arrays must exist before they are filled, and ComputeVelocities reads the direction,
    // variation and speed set above.
    AllocateArrays(m_iDensity);
    FreshPositions(0, m_iDensity);
    ComputeVelocities(0, m_iDensity);
    m_fAlpha = rain.GetAlpha();
    m_vBoxScale = rain.GetBoxScale();
}

CFXRainObject::~CFXRainObject() = default;

const std::string& CFXRainObject::GetName() const
{
    return m_pParams->GetName();
}

// Each drop takes 3 floats of position, 3 of velocity, 4 corners of 3 floats and 4 pairs of
// texture coordinates. Positions and velocities are 0 until the caller fills them.
void CFXRainObject::AllocateArrays(int32_t count)
{
    const size_t n = size_t(std::max(count, 0));
    m_afPositions.assign(n * 3, 0.0f);
    m_afVelocities.assign(n * 3, 0.0f);
    m_afQuads.assign(n * 12, 0.0f);
    m_afTexCoords.assign(n * 8, 0.0f);
    AddTexCoordQuadData(0, count);
}

// Empty arrays also serve as a sign: Simulate, Render and the setters test for them and then leave
// the drops alone.
void CFXRainObject::FreeArrays()
{
    m_afPositions = {};
    m_afVelocities = {};
    m_afQuads = {};
    m_afTexCoords = {};
}

void CFXRainObject::ResetPositions()
{
    // The sizes differ once the arrays have been freed, and writing would then go past their end.
    if (m_afPositions.size() == size_t(m_iDensity) * 3)
        FreshPositions(0, m_iDensity);
}

// New drops start at the top of the unit box, y = 1, spread at random over x and z.
void CFXRainObject::FreshPositions(int32_t first, int32_t count)
{
    Reseed();
    for (int32_t i = first; i < first + count; ++i)
    {
        m_afPositions[3 * size_t(i)] = Unit();
        m_afPositions[3 * size_t(i) + 1] = 1.0f;
        m_afPositions[3 * size_t(i) + 2] = Unit();
    }
}

void CFXRainObject::ComputeVelocities(int32_t first, int32_t count)
{
    Reseed();
    for (int32_t i = first; i < first + count; ++i)
    {
        const float c = Unit() * 0.01f;
        const float ex = (Unit() - 0.5f) * 2.0f;
        const float ey = (Unit() - 0.5f) * 2.0f;
        const float ez = (Unit() - 0.5f) * 2.0f;
        const CVector3 d = FXMath::Normalised(m_vDirection.Add(
            {ex * m_vDirVariation.x, ey * m_vDirVariation.y, ez * m_vDirVariation.z}));
        const float s = std::fmod(m_fSpeed * 0.0001f + c, 1.0f);
        float* v = &m_afVelocities[3 * size_t(i)];
        v[0] = std::fmod(s * d.x, 1.0f);
        v[1] = std::fmod(s * d.y, 1.0f);
        v[2] = std::fmod(s * d.z, 1.0f);
    }
}

void CFXRainObject::AddTexCoordQuadData(int32_t first, int32_t count)
{
    const CFXTexture* texture = m_pParams->GetTexture(0);
    if (!texture)
    {
        ConsolePrintf("CFXRainObject::AddTexCoordQuadData() pFXTexture==NULL");
        return;
    }
    const CFXTexture::SFrame* rect = texture->m_aFrames.empty() ? nullptr : (*texture)[0];
    if (!rect)
    {
        ConsolePrintf("CFXRainObject::AddTexCoordQuadData() pTextureRect==NULL");
        return;
    }
    for (int32_t i = first; i < first + count; ++i)
    {
        float* tc = &m_afTexCoords[8 * size_t(i)];
        const float values[8] = {rect->m_fLeft, rect->m_fTop, rect->m_fRight, rect->m_fTop,
                                 rect->m_fRight, rect->m_fBottom, rect->m_fLeft, rect->m_fBottom};
        std::copy(values, values + 8, tc);
    }
}

void CFXRainObject::Start()
{
    // A restart drops the old arrays so that they are made anew below. A rain that was not running
    // keeps the arrays it has.
    if (m_bRunning)
        FreeArrays();
    m_bRunning = true;
    m_fStartTime = FXNow();
    if (m_afPositions.empty())
        AllocateArrays(m_iDensity);
    FreshPositions(0, m_iDensity);
    ComputeVelocities(0, m_iDensity);
}

void CFXRainObject::Stop()
{
    m_bRunning = false;
    FreeArrays();
}

void CFXRainObject::SetDensity(float density)
{
    const int32_t n = FXTruncate(density);
    if (n == m_iDensity)
        return;
    // The old m_iDensity is kept, so a later Start makes that many drops again.
    if (n <= 0)
    {
        m_bRunning = false;
        FreeArrays();
        return;
    }
    // Counts beyond what a rain can hold are refused: the arrays take 27 floats a drop.
    if (n > MaxDensity)
    {
        CrashLogPrintf("CFXRainObject::SetDensity - density %d refused\n", n);
        return;
    }
    const bool hadDrops = m_bRunning && !m_afPositions.empty();
    // From 100 to 150 the first 100 drops go on falling and 50 are made; from 150 to 100 the last
    // 50 are dropped.
    const int32_t kept = hadDrops ? std::min(n, m_iDensity) : 0;
    // Moved aside first because AllocateArrays fills the arrays with zeros.
    std::vector<float> positions(std::move(m_afPositions)), velocities(std::move(m_afVelocities));
    AllocateArrays(n);
    if (hadDrops)
    {
        std::copy(positions.begin(), positions.begin() + 3 * kept, m_afPositions.begin());
        std::copy(velocities.begin(), velocities.begin() + 3 * kept, m_afVelocities.begin());
        if (n > kept)
        {
            FreshPositions(kept, n - kept);
            ComputeVelocities(kept, n - kept);
        }
    }
    m_iDensity = n;
    ConsolePrintf("Rain density=%d\n", n);
}

void CFXRainObject::SetSpeed(float speed)
{
    if (speed < 0.0f)
        return;
    m_fSpeed = speed;
    // Falling drops keep their positions and get new velocities. With empty arrays the speed is
    // only stored, and Start uses it.
    if (!m_afVelocities.empty())
        ComputeVelocities(0, m_iDensity);
}

void CFXRainObject::SetDirection(const CVector3& direction)
{
    m_vDirection = FXMath::Normalised(direction);
    if (!m_afVelocities.empty())
        ComputeVelocities(0, m_iDensity);
}

void CFXRainObject::SetDirVariation(const CVector3& variation)
{
    m_vDirVariation = variation;
    if (!m_afVelocities.empty())
        ComputeVelocities(0, m_iDensity);
}

void CFXRainObject::SetSize(float width, float height)
{
    m_fDropWidth = width;
    m_fDropHeight = height;
}

// Moves each drop by its velocity, shifts it against the camera's movement, and builds the quads
// that Render draws.
void CFXRainObject::Simulate(const CMatrix4& camera)
{
    if (!m_bRunning || m_afPositions.empty())
        return;
    const CVector3 c = camera.GetPosition();
    const CVector3& p = s_vPreviousCamera;
    // Moving the drops against the camera makes them seem fixed in the world: a camera that goes
    // 100 along x in a box of 1000 shifts them by -0.1.
    const float shift[3] = {-std::fmod((c.x - p.x) / m_vBoxScale.x, 1.0f), -std::fmod((c.y - p.y) / m_vBoxScale.y, 1.0f),
                            -std::fmod((c.z - p.z) / m_vBoxScale.z, 1.0f)};
    CMatrix4 rotation = camera;
    // Without its translation the matrix only turns, so the corners face the camera around each
    // drop.
    rotation.SetRow(3, {0, 0, 0});
    static const CVector3 Unit[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    CVector3 corners[4];
    for (int k = 0; k < 4; ++k)
        corners[k] = FXMath::TransformVector(rotation, Unit[k]);
    // Half sizes in units of the box, as the corners lie at -1 and 1. A width of 10 gives 0.001,
    // which in a box of 1000 is 1 unit to each side.
    const float w = m_fDropWidth * 0.0001f, h = m_fDropHeight * 0.0001f;
    for (int32_t i = 0; i < m_iDensity; ++i)
    {
        float* position = &m_afPositions[3 * size_t(i)];
        const float* velocity = &m_afVelocities[3 * size_t(i)];
        for (int a = 0; a < 3; ++a)
        {
            // A box side of 0 makes the shift infinite or not a number. It is then left out, since
            // a position once spoiled would stay so in every later step.
            float v = std::fmod(position[a] + velocity[a] + (std::isfinite(shift[a]) ? shift[a] : 0.0f), 1.0f);
            // Wraps to the opposite side: -0.2 becomes 0.8.
            position[a] = v < 0.0f ? v + 1.0f : v;
        }
        float* quad = &m_afQuads[12 * size_t(i)];
        for (int k = 0; k < 4; ++k)
        {
            quad[3 * k] = position[0] + corners[k].x * w;
            quad[3 * k + 1] = position[1] + corners[k].y * h;
            quad[3 * k + 2] = position[2] + corners[k].z * w;
        }
    }
    // Must follow the shift, which reads the old value through p.
    s_vPreviousCamera = c;
}

void CFXRainObject::Render(CRenderStateCache&)
{
    const CViewFrustum* camera = GetCurrentCamera();
    if (!m_bRunning || m_afPositions.empty() || !camera)
        return;
    // Centres the unit box before scaling, so a side of 1000 runs from -500 to 500.
    CMatrix4 m = FXMath::Translation({-0.5f, -0.5f, -0.5f});
    FXMath::Then(m, FXMath::Scale(m_vBoxScale.x, m_vBoxScale.y, m_vBoxScale.z));
    CMatrix4 view = camera->GetViewMatrix();
    // The view keeps its rotation only, so the box stays around the camera wherever it goes; its
    // movement shows through the shift in Simulate.
    view.SetRow(3, {0, 0, 0});
    FXMath::Then(m, view);
    PushSceneMatrix(&m, nullptr, true);
    SSceneUnit unit;
    const CFXTexture* texture = m_pParams->GetTexture(0);
    unit.m_pTexture = texture ? texture->m_pTexture : nullptr;
    DisableSceneUnits(1);
    SetSceneUnit(0, unit);
    SetSceneColour(1, 1, 1, m_fAlpha);
    SSceneArrays arrays;
    arrays.m_pPositions = m_afQuads.data();
    arrays.m_apTexCoords[0] = m_afTexCoords.data();
    // Four vertices a drop, so m_iDensity must match the size of the arrays; SetDensity changes
    // both together.
    DrawSceneArrays(arrays, eSceneQuads, 0, 4 * m_iDensity);
    PopSceneMatrix();
    ++m_iDrawCount;
}
