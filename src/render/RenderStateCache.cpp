/*
 * Turns requested drawing state into OpenGL calls, skipping a call where the value remembered from
 * the last one already matches. Per-unit settings go through the active unit: a caller selects a
 * unit first, and the bind, environment, combiner and coordinate generation calls then read and
 * update that unit's record. ResetStates is the one place that sends state without looking at the
 * record, and so brings record and driver together again. The projector takes unit 0 for itself
 * and raises the base unit to 1, so ApplyProjector has to run before other code selects its units.
 */
#include "render/RenderStateCache.h"

#include "core/EngineGlobals.h"
#include "core/MathDispatch.h"
#include "render/GLCalls.h"
#include "render/ViewFrustum.h"

namespace
{


// Indexed by bits 8 to 11 of the state word. Entry 0 is used when only the destination bits are
// set, and gives GL_ONE.
constexpr GLenum BlendSources[16] = {
    GL_ONE, GL_ONE, GL_ZERO, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
    GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_ONE,
};
// Indexed by bits 12 to 15. Entry 0 is used when only the source bits are set: 0x0300 blends
// SRC_ALPHA with ZERO.
constexpr GLenum BlendDestinations[16] = {
    GL_ZERO, GL_ONE, GL_ZERO, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO,
};

// Indexed by a combiner word's nibble. Entry 0 is a filler that is never sent, because
// SendCombineWord skips nibble 0.
constexpr GLenum CombineSources[16] = {
    0, GL_ZERO, GL_PREVIOUS_EXT, GL_CONSTANT_EXT, GL_PRIMARY_COLOR_EXT, GL_TEXTURE, GL_TEXTURE0_ARB,
    GL_TEXTURE1_ARB, GL_TEXTURE2_ARB, GL_TEXTURE3_ARB, 0, 0, 0, 0, 0, 0,
};
constexpr GLenum RGBOperands[16] = {
    0, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// OpenGL takes only the two alpha operands in the alpha combiner, so the colour operands 1 and 2
// have no value here.
constexpr GLenum AlphaOperands[16] = {
    0, 0, 0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// Indexed by the nibble's position in the word: 0 to 3 name the sources, 4 to 7 the operands.
// AlphaNames must keep the same order.
constexpr GLenum RGBNames[8] = {
    GL_SOURCE0_RGB_EXT,  GL_SOURCE1_RGB_EXT,  GL_SOURCE2_RGB_EXT,  GL_SOURCE3_RGB_NV,
    GL_OPERAND0_RGB_EXT, GL_OPERAND1_RGB_EXT, GL_OPERAND2_RGB_EXT, GL_OPERAND3_RGB_NV,
};
constexpr GLenum AlphaNames[8] = {
    GL_SOURCE0_ALPHA_EXT,  GL_SOURCE1_ALPHA_EXT,  GL_SOURCE2_ALPHA_EXT,  GL_SOURCE3_ALPHA_NV,
    GL_OPERAND0_ALPHA_EXT, GL_OPERAND1_ALPHA_EXT, GL_OPERAND2_ALPHA_EXT, GL_OPERAND3_ALPHA_NV,
};

constexpr GLenum TexGenCoordinates[4] = {GL_S, GL_T, GL_R, GL_Q};
constexpr GLenum TexGenEnables[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};

// The projector's combiner: RGB = texture x previous + previous x constant, alpha = previous.
constexpr uint32_t ProjectorRGBWord = 0x11113225;
// From the lowest nibble: sources PREVIOUS, ZERO, ZERO, ZERO, operands SRC_ALPHA,
// ONE_MINUS_SRC_ALPHA, SRC_ALPHA, SRC_ALPHA. GL_ADD under GL_COMBINE4_NV gives previous x (1 - 0)
// + 0 x 0, which is the previous alpha.
constexpr uint32_t ProjectorAlphaWord = 0x33431112;

// Takes the real unit number, without the base, and leaves m_iActiveUnit alone: the caller keeps
// that in step. Both selectors move together so that array pointers and texture state reach the
// same unit.
void ActivateUnit(int unit)
{
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

} // namespace

CRenderStateCache::CRenderStateCache()
{
    m_ProjectorBias = IdentityMatrix;
    ResetStates();
}

CRenderStateCache::~CRenderStateCache()
{
    // Frustums that go later ask the record for the cache: it must not name a freed one.
    if (g_pEngine && g_pEngine->m_RenderStateCache.Get() == this)
        g_pEngine->m_RenderStateCache.Lend(nullptr);
}

// The camera goes first because it leaves the matrix mode at GL_MODELVIEW, which the matrix push
// in SetTexGen relies on when ResetStates applies the projector again.
void CRenderStateCache::Reset()
{
    ApplyCamera();
    ResetStates();
}

void CRenderStateCache::ResetStates()
{
    m_eDepthFunc = GL_LEQUAL;
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_LIGHTING);
    // Forced bits are left out here; they come back with the next SetState, which sees them as a
    // change and sends them.
    m_iState = 0;
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_ALPHA_TEST);
    m_iShadeModel = 2;
    glShadeModel(GL_SMOOTH);
    m_iCullMode = 3;
    glDisable(GL_CULL_FACE);
    m_iActiveUnit = 0;
    // The base must be 0 before the projector is applied again at the end; ApplyProjector raises
    // it to 1 if the projector is still armed and has a camera.
    m_iBaseUnit = 0;
    ActivateUnit(0);

    // Counts down so that unit 0 is handled last and stays active, matching m_iActiveUnit.
    // ActivateUnit is called directly, as SelectTextureUnit would trust the record that is being
    // rebuilt.
    for (int unit = MaxTextureUnits - 1; unit >= 1; --unit)
    {
        if (unit >= GLCaps.nTextureUnits)
            continue;
        ActivateUnit(unit);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
        for (GLenum enable : TexGenEnables)
            glDisable(enable);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    ActivateUnit(0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    glDisableClientState(GL_INDEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    for (GLenum enable : TexGenEnables)
        glDisable(enable);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    // The combiner caches are forgotten as a whole (alpha too): after a context change the
    // driver's combiner state is the default again, and a stale cached word would keep the
    // next set-up from being sent.
    for (SUnit& unit : m_aUnits)
        unit = SUnit {};

    // m_iState is 0 by now, so this switches fog on unless ForceFogOff is in effect.
    SendFogEnable();
    glFogf(GL_FOG_START, m_fFogStart);
    glFogf(GL_FOG_END, m_fFogEnd);
    glFogf(GL_FOG_DENSITY, m_fFogDensity);
    glFogfv(GL_FOG_COLOR, m_afFogColor);
    glFogi(GL_FOG_MODE, GLint(m_eFogMode));

    // Marked dirty because the loop above has just switched off the projector's texture and
    // coordinate generation; without it ApplyProjector would return early and report them as still
    // set.
    m_bProjectorDirty = true;
    ApplyProjector();
}

void CRenderStateCache::SetDepthFunc(GLenum func)
{
    if (func == m_eDepthFunc)
        return;
    m_eDepthFunc = func;
    glDepthFunc(func);
}

// Works out the new word, then sends only the groups of bits that differ from the old one. With
// the word at 0x0011, value 0x6300 and mask 0xFF00 give 0x6311: only the blend group changed, and
// it becomes SRC_ALPHA with ONE_MINUS_SRC_ALPHA.
void CRenderStateCache::SetState(int value, int mask)
{
    const int state = (mask == 0 ? value : ((m_iState & ~mask) | (value & mask))) | m_iForcedStateBits;
    const int changed = state ^ m_iState;
    // Stored before anything is sent, because SendFogEnable reads the fog bit from m_iState.
    m_iState = state;
    if (!changed)
        return;

    if (changed & 1)
    {
        if (state & 1)
            glDisable(GL_DEPTH_TEST);
        else
            glEnable(GL_DEPTH_TEST);
    }
    // Bit 1 means no depth writes, so a set bit sends GL_FALSE.
    if (changed & 2)
        glDepthMask((state & 2) ? GL_FALSE : GL_TRUE);
    if (changed & 4)
        glPolygonMode(GL_FRONT_AND_BACK, (state & 4) ? GL_LINE : GL_FILL);
    if (changed & 8)
        SendFogEnable();
    if (changed & 0xF0)
    {
        switch (state & 0xF0)
        {
        case 0x00:
            glDisable(GL_ALPHA_TEST);
            break;
        case 0x10:
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GREATER, 0.0f);
            break;
        case 0x20:
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GEQUAL, 0.25f);
            break;
        case 0x30:
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GEQUAL, 0.5f);
            break;
        default:
            break;
        }
    }
    if (changed & 0xFF00)
    {
        // One non-zero nibble is enough to switch blending on; the function is sent again whenever
        // either nibble changes.
        if (state & 0xFF00)
        {
            glEnable(GL_BLEND);
            glBlendFunc(BlendSources[(state >> 8) & 15], BlendDestinations[(state >> 12) & 15]);
        }
        else
            glDisable(GL_BLEND);
    }
}

void CRenderStateCache::SetCullMode(int mode)
{
    if (mode == m_iCullMode)
        return;
    // Culling is on in OpenGL only while the cached mode is 1 or 2.
    const bool wasCulling = m_iCullMode == 1 || m_iCullMode == 2;
    if (mode == 1 || mode == 2)
    {
        if (!wasCulling)
            glEnable(GL_CULL_FACE);
        // Mirroring reverses the winding on screen, so mode 1 culls GL_FRONT while m_bMirror is
        // set and GL_BACK otherwise.
        const bool back = (mode == 1) != m_bMirror;
        glCullFace(back ? GL_BACK : GL_FRONT);
    }
    else if (mode == 3)
        glDisable(GL_CULL_FACE);
    m_iCullMode = mode;
}

void CRenderStateCache::SetMirror(bool mirror)
{
    m_bMirror = mirror;
    // Recording mode 3 makes the next SetCullMode(1 or 2) differ from the record. Otherwise a
    // repeated mode would return early and keep the face of the old sense.
    if (m_iCullMode != 3)
    {
        glDisable(GL_CULL_FACE);
        m_iCullMode = 3;
    }
}

void CRenderStateCache::SetShadeModel(int model)
{
    if (model == m_iShadeModel)
        return;
    glShadeModel(model == 1 ? GL_FLAT : GL_SMOOTH);
    m_iShadeModel = model;
}

bool CRenderStateCache::SelectTextureUnit(int unit)
{
    // With the projector's base of 1, unit 2 selects real unit 3, while unit 3 would need real
    // unit 4 and is refused because m_aUnits has four entries.
    const int selected = m_iBaseUnit + unit;
    if (selected < 0 || selected >= GLCaps.nTextureUnits || selected >= MaxTextureUnits)
        return false;
    if (selected != m_iActiveUnit)
    {
        ActivateUnit(selected);
        m_iActiveUnit = selected;
    }
    return true;
}

void CRenderStateCache::BindTexture2D(int name)
{
    SUnit& unit = m_aUnits[m_iActiveUnit];
    if (unit.m_iBoundTexture == name)
        return;
    // Switching off leaves OpenGL's binding in place but records -1, so binding the same name
    // again sends both the enable and the bind.
    if (name == -1)
        glDisable(GL_TEXTURE_2D);
    else
    {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, GLuint(name));
    }
    unit.m_iBoundTexture = name;
}

void CRenderStateCache::ForgetTexture(int name)
{
    // Neither -1 nor a name: the next bind on that unit is always sent.
    constexpr int Unknown = -2;
    if (name == -1)
        return;
    // Looks through all units and not just the active one, since one texture may be bound on
    // several.
    for (SUnit& unit : m_aUnits)
        if (unit.m_iBoundTexture == name)
            unit.m_iBoundTexture = Unknown;
}

void CRenderStateCache::SetTexEnvMode(GLenum mode)
{
    SUnit& unit = m_aUnits[m_iActiveUnit];
    if (unit.m_eEnvMode == mode)
        return;
    // Under an active projector, unit 1 carries what unit 0 would: it must modulate the
    // projected result instead of replacing it.
    const GLenum sent = (m_bProjectorActive && m_iActiveUnit == 1) ? GL_MODULATE : mode;
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(sent));
    // Records what was sent, not what was asked for, so the record stays true to the driver when
    // unit 1 is made to modulate.
    unit.m_eEnvMode = sent;
}

// Each part is compared separately. The combiner parts keep their record while the unit is in a
// plain mode, so going back to the same combiner sends only the environment mode.
void CRenderStateCache::SetTexCombine(GLenum envMode, GLenum rgbCombine, uint32_t rgbWord, GLenum alphaCombine,
                                      uint32_t alphaWord)
{
    SUnit& unit = m_aUnits[m_iActiveUnit];
    if (unit.m_eEnvMode != envMode)
    {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(envMode));
        unit.m_eEnvMode = envMode;
    }
    if (unit.m_eRGBCombine != rgbCombine)
    {
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_EXT, GLint(rgbCombine));
        unit.m_eRGBCombine = rgbCombine;
    }
    if (unit.m_eAlphaCombine != alphaCombine)
    {
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_EXT, GLint(alphaCombine));
        unit.m_eAlphaCombine = alphaCombine;
    }
    SendCombineWord(envMode, rgbWord, unit.m_uRGBWord, false);
    SendCombineWord(envMode, alphaWord, unit.m_uAlphaWord, true);
}

// Sends a word nibble by nibble, sources before operands. For the projector's 0x11113225 the
// nibbles from the lowest are 5, 2, 2, 3 and four 1s: TEXTURE, PREVIOUS, PREVIOUS, CONSTANT, each
// with SRC_COLOR.
void CRenderStateCache::SendCombineWord(GLenum envMode, uint32_t word, uint32_t& cached, bool alpha)
{
    for (int i = 0; i < 8; ++i)
    {
        const int shift = 4 * i;
        const uint32_t nibble = (word >> shift) & 15;
        // A zero nibble also leaves the cached nibble as it was, because the driver keeps the
        // earlier setting.
        if (nibble == 0 || nibble == ((cached >> shift) & 15))
            continue;
        // Positions 3 and 7 are the fourth source and operand. They are skipped without being
        // cached, so a later GL_COMBINE4_NV call still sends them.
        if ((i & 3) == 3 && envMode != GL_COMBINE4_NV)
            continue;
        const GLenum value = i < 4 ? CombineSources[nibble] : (alpha ? AlphaOperands : RGBOperands)[nibble];
        glTexEnvi(GL_TEXTURE_ENV, (alpha ? AlphaNames : RGBNames)[i], GLint(value));
        // Replaces just this nibble: a cached 0x25 with nibble 4 at position 1 becomes 0x45.
        cached = (cached & ~(15u << shift)) | (nibble << shift);
    }
}

void CRenderStateCache::SetTexGen(GLenum mode, int mask, const CMatrix4* planes, bool eyeSpace)
{
    SUnit& unit = m_aUnits[m_iActiveUnit];
    if (mode == 0)
    {
        // Only the coordinates recorded as enabled are switched off. The mode stays recorded, so
        // turning the same mode on again does not send it again.
        for (int i = 0; i < 4; ++i)
            if (unit.m_iTexGenMask & (1 << i))
                glDisable(TexGenEnables[i]);
        unit.m_iTexGenMask = 0;
        return;
    }
    // OpenGL keeps a generation mode per coordinate, so a new mode goes to all four, enabled or
    // not.
    if (mode != unit.m_eTexGenMode)
        for (GLenum coordinate : TexGenCoordinates)
            glTexGeni(coordinate, GL_TEXTURE_GEN_MODE, GLint(mode));
    if (planes && (mode == GL_EYE_LINEAR || mode == GL_OBJECT_LINEAR))
    {
        const GLenum plane = mode == GL_EYE_LINEAR ? GL_EYE_PLANE : GL_OBJECT_PLANE;
        // OpenGL multiplies eye planes by the inverse of the modelview matrix current at this
        // call. Under the identity they stay as given; the caller's matrix is put back afterwards.
        // The planes are not cached and are sent on every call.
        if (eyeSpace)
        {
            glPushMatrix();
            glLoadIdentity();
        }
        for (int i = 0; i < 4; ++i)
            glTexGenfv(TexGenCoordinates[i], plane, &planes->m_af[4 * i]);
        if (eyeSpace)
            glPopMatrix();
    }
    if (mask != unit.m_iTexGenMask)
        for (int i = 0; i < 4; ++i)
        {
            if (mask & (1 << i))
                glEnable(TexGenEnables[i]);
            else
                glDisable(TexGenEnables[i]);
        }
    unit.m_eTexGenMode = mode;
    unit.m_iTexGenMask = mask;
}

void CRenderStateCache::SetTexGen(GLenum mode, int mask)
{
    SetTexGen(mode, mask, &IdentityMatrix, false);
}

void CRenderStateCache::SetFogMode(GLenum mode)
{
    if (mode == m_eFogMode)
        return;
    glFogi(GL_FOG_MODE, GLint(mode));
    m_eFogMode = mode;
}

void CRenderStateCache::SetFogStart(float start)
{
    if (start == m_fFogStart)
        return;
    glFogf(GL_FOG_START, start);
    m_fFogStart = start;
}

void CRenderStateCache::SetFogEnd(float end)
{
    if (end == m_fFogEnd)
        return;
    glFogf(GL_FOG_END, end);
    m_fFogEnd = end;
}

void CRenderStateCache::SetFogDensity(float density)
{
    if (density == m_fFogDensity)
        return;
    glFogf(GL_FOG_DENSITY, density);
    m_fFogDensity = density;
}

// The colour is kept in m_afFogColor because ResetStates sends it again after a context change.
void CRenderStateCache::SetFogColor(float r, float g, float b)
{
    m_afFogColor[0] = r;
    m_afFogColor[1] = g;
    m_afFogColor[2] = b;
    m_afFogColor[3] = 1.0f;
    glFogfv(GL_FOG_COLOR, m_afFogColor);
    glClearColor(r, g, b, 0.0f);
}

void CRenderStateCache::ForceFogOff()
{
    // Read before the flag is set, since FogEnabled takes the flag into account and would then
    // answer false.
    const bool wasOn = FogEnabled();
    m_bFogForcedOff = true;
    if (wasOn)
        glDisable(GL_FOG);
}

// Goes back to what fog bit 3 of the state word says, including changes made to it while fog was
// forced off.
void CRenderStateCache::RefreshFog()
{
    m_bFogForcedOff = false;
    SendFogEnable();
}

void CRenderStateCache::SendFogEnable()
{
    if (FogEnabled())
        glEnable(GL_FOG);
    else
        glDisable(GL_FOG);
}

void CRenderStateCache::ApplyCamera()
{
    if (const CViewFrustum* camera = m_pCurrentCamera)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(camera->GetProjectionMatrix().m_af);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(camera->GetCurrentViewMatrix().m_af);
        if (camera->IsMirrored())
        {
            // glClipPlane transforms the plane by the inverse of the current modelview matrix, so
            // the view matrix has to be loaded first; the plane is thereby read in world space.
            const float* clip = camera->GetClipPlane();
            const GLdouble plane[4] = {clip[0], clip[1], clip[2], clip[3]};
            glClipPlane(GL_CLIP_PLANE0, plane);
            glEnable(GL_CLIP_PLANE0);
        }
        else
            glDisable(GL_CLIP_PLANE0);
    }
    else
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The near window is 12 by 9 units at distance 100, a 4:3 view reaching to 40000.
        glFrustum(-6.0, 6.0, -4.5, 4.5, 100.0, 40000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
}

void CRenderStateCache::ForgetFrustum(const CViewFrustum* frustum)
{
    if (!frustum)
        return;
    if (m_pCurrentCamera == frustum)
        m_pCurrentCamera = nullptr;
    if (m_pCullingFrustum == frustum)
        m_pCullingFrustum = nullptr;
    // The dirty flag makes the next ApplyProjector of an armed projector find no camera, switch
    // off texturing on unit 0 and return the base unit to 0.
    if (m_pProjectorCamera == frustum)
    {
        m_pProjectorCamera = nullptr;
        m_iProjectorTexture = -1;
        m_bProjectorDirty = true;
    }
}

void CRenderStateCache::SetProjector(const CViewFrustum* camera, int texture, bool force)
{
    // Compares only the pointer and the texture name. A camera that moved in place looks unchanged
    // here, and force is what gets its matrix read again.
    if (!force && camera == m_pProjectorCamera && texture == m_iProjectorTexture)
        return;
    m_pProjectorCamera = camera;
    m_iProjectorTexture = texture;
    m_bProjectorDirty = true;
    if (!camera)
        return;
    // World to projector texture space: the projector's clip space moved from -1..1 to 0..1.
    CMatrix4 translation, scale;
    CMathDispatch::Translation(&translation, 0.5, 0.5, 0.5);
    CMathDispatch::Scale(&scale, 0.5, 0.5, 0.5);
    // A point passes the view-projection first, then the scale, then the translation: clip -1
    // becomes -0.5 and then 0, clip 1 becomes 0.5 and then 1.
    m_ProjectorBias = IdentityMatrix;
    CMathDispatch::Multiply(&m_ProjectorBias, &m_ProjectorBias, &translation);
    CMathDispatch::Multiply(&m_ProjectorBias, &m_ProjectorBias, &scale);
    CMathDispatch::Multiply(&m_ProjectorBias, &m_ProjectorBias, &camera->GetViewProjectionMatrix());
}

// Only arms it: the OpenGL set-up waits for the next ApplyProjector.
void CRenderStateCache::EnableProjector()
{
    m_bProjectorArmed = true;
}

void CRenderStateCache::DisableProjector()
{
    if (m_pProjectorCamera || m_iProjectorTexture != -1)
    {
        m_pProjectorCamera = nullptr;
        m_iProjectorTexture = -1;
        m_bProjectorDirty = true;
    }
    // Must come before the projector is disarmed, because ApplyProjector does nothing while
    // disarmed and the base unit would stay at 1.
    ApplyProjector();
    m_bProjectorArmed = false;
}

bool CRenderStateCache::ApplyProjector()
{
    if (!m_bProjectorArmed)
        return false;
    if (!m_bProjectorDirty)
        return m_bProjectorActive;
    // Cleared before the selection so that unit 0 means real unit 0; with the old base of 1 it
    // would pick the unit used by other drawing.
    m_iBaseUnit = 0;
    if (GLCaps.bMultitexture && m_iActiveUnit != 0)
        SelectTextureUnit(0);
    m_bProjectorDirty = false;
    m_bProjectorActive = false;
    if (!m_pProjectorCamera)
    {
        BindTexture2D(-1);
        return false;
    }

    // Eye space to projector texture space. Points are rows, so the generated coordinate s is
    // eye · column 0 of that matrix: the planes are its columns, handed over as rows.
    const CMatrix4& eyeToWorld = m_pCurrentCamera ? m_pCurrentCamera->GetCurrentWorldMatrix() : IdentityMatrix;
    CMatrix4 eyeToTexture, planes;
    CMathDispatch::Multiply(&eyeToTexture, &m_ProjectorBias, &eyeToWorld);
    planes.SetTransposed(eyeToTexture);
    SetTexGen(GL_EYE_LINEAR, 15, &planes, true);
    BindTexture2D(m_iProjectorTexture);
    SetTexCombine(GL_COMBINE4_NV, GL_ADD, ProjectorRGBWord, GL_ADD, ProjectorAlphaWord);
    const GLfloat colour[4] = {m_fProjectorColor, m_fProjectorColor, m_fProjectorColor, 1.0f};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    m_bProjectorActive = true;
    // Raised last, after the projector's own unit is set up. Real unit 0 is still active on
    // return, so callers select a unit before changing texture state.
    m_iBaseUnit = 1;
    return true;
}
