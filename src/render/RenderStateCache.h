#pragma once

#include "core/EngineGlobals.h"
#include "core/Matrix4.h"
#include "render/GLFunctionTable.h"

#include <cstdint>

class CViewFrustum;

// The one object through which drawing code changes OpenGL state. It remembers what it last
// sent and sends only changes, so every mesh, terrain patch and effect may set its whole state
// before each draw. It is valid for the context that was current at its last reset: the video
// device resets it after every context change, and the game at the start of every frame.
//
// The state word (SetState), bit by bit; bits 0 to 3 switch a feature off:
//   0 no depth test, 1 no depth writes, 2 wireframe, 3 no fog;
//   4-7 alpha test: 0 off, 0x10 alpha > 0, 0x20 alpha >= 0.25, 0x30 alpha >= 0.5;
//   8-11 blend source: 1 ONE, 2 ZERO, 3 SRC_ALPHA, 4 ONE_MINUS_SRC_ALPHA, 5 DST_COLOR,
//        6 ONE_MINUS_DST_COLOR, 7 DST_ALPHA, 8 ONE_MINUS_DST_ALPHA, 9 SRC_ALPHA_SATURATE;
//   12-15 blend destination: 1 ONE, 2 ZERO, 3 SRC_COLOR, 4 ONE_MINUS_SRC_COLOR, 5 SRC_ALPHA,
//        6 ONE_MINUS_SRC_ALPHA, 7 DST_ALPHA, 8 ONE_MINUS_DST_ALPHA.
//   Bits 8 to 15 all 0: no blending.
//
// The combiner words (SetTexCombine), a nibble each from the lowest: sources 0 to 3, then
// operands 0 to 3; 0 leaves that setting alone. Sources: 1 ZERO, 2 PREVIOUS, 3 CONSTANT,
// 4 PRIMARY_COLOR, 5 TEXTURE, 6 to 9 TEXTURE0 to TEXTURE3. Operands: 1 SRC_COLOR,
// 2 ONE_MINUS_SRC_COLOR, 3 SRC_ALPHA, 4 ONE_MINUS_SRC_ALPHA. Source and operand 3 are sent only
// with GL_COMBINE4_NV.
class CRenderStateCache
{
public:
    static constexpr int MaxTextureUnits = 4;

    // The defaults, then ResetStates: needs the context current.
    CRenderStateCache();
    // Leaves the engine record's slot empty when the record was lent this cache.
    ~CRenderStateCache();
    CRenderStateCache(const CRenderStateCache&) = delete;
    CRenderStateCache& operator=(const CRenderStateCache&) = delete;

    // The engine's one cache, or null while there is none. Inline: drawing a model asks for it
    // several times.
    static CRenderStateCache* Instance() { return EngineManager(&CEngineGlobals::m_RenderStateCache); }

    // ApplyCamera, then ResetStates.
    void Reset();
    // Puts OpenGL and the cache into the reset state: depth test and writes on, depth function
    // less-or-equal, filled, no fog
    // change, no alpha test or blending, smooth shading, no culling, unit 0 active with only the
    // vertex array on, no texturing or coordinate generation on any unit, the fog parameters
    // sent again, and the projector applied again.
    void ResetStates();

    // mask 0: the word becomes value; otherwise the mask's bits are replaced by value's. The
    // forced bits are added either way.
    void SetState(int value, int mask);
    int GetState() const { return m_iState; }

    // The depth comparison (GL_LEQUAL after a reset).
    void SetDepthFunc(GLenum func);

    // 1 cull back faces, 2 front faces, 3 none; the mirror swaps the faces.
    void SetCullMode(int mode);
    int GetCullMode() const { return m_iCullMode; }
    // Culling goes off until the next SetCullMode, which sends the face in the new sense.
    void SetMirror(bool mirror);
    // 1 flat, anything else smooth.
    void SetShadeModel(int model);

    // Makes base + unit the active unit (server and client side); false, with nothing changed,
    // when the driver has no such unit.
    bool SelectTextureUnit(int unit);
    int GetActiveTextureUnit() const { return m_iActiveUnit; }
    int GetBaseTextureUnit() const { return m_iBaseUnit; }
    // Binds a texture on the active unit and switches 2D texturing on; -1 switches it off.
    void BindTexture2D(int name);
    int GetBoundTexture(int unit) const { return m_aUnits[unit].m_iBoundTexture; }
    // A texture name was deleted: OpenGL unbound it everywhere, so no unit may take a later
    // texture of the same name for one already bound.
    void ForgetTexture(int name);
    void SetTexEnvMode(GLenum mode);
    void SetTexCombine(GLenum envMode, GLenum rgbCombine, uint32_t rgbWord, GLenum alphaCombine, uint32_t alphaWord);
    // Coordinate generation on the active unit: mode 0 switches it off. planes (rows S, T, R, Q,
    // each applied as plane · (x, y, z, 1)) are sent for the linear modes, taken in eye space
    // as given when eyeSpace is set. The mask's bits 0 to 3 enable S, T, R, Q.
    void SetTexGen(GLenum mode, int mask, const CMatrix4* planes, bool eyeSpace);
    // The same with the identity as planes.
    void SetTexGen(GLenum mode, int mask);

    void SetFogMode(GLenum mode);
    void SetFogStart(float start);
    void SetFogEnd(float end);
    void SetFogDensity(float density);
    // Fog colour (r, g, b, 1) and the clear colour (r, g, b, 0); always sent.
    void SetFogColor(float r, float g, float b);
    // Fog stays off whatever the state word says, until RefreshFog.
    void ForceFogOff();
    void RefreshFog();

    // Loads the current camera's projection and (current) view matrices and its clip plane
    // while mirrored; without a camera a fixed frustum and the identity view.
    void ApplyCamera();
    // A frustum is going (its camera, level or view was deleted): the current camera, the
    // culling frustum and the projector's camera stop naming it, and become none.
    void ForgetFrustum(const CViewFrustum* frustum);

    // The projector casts one texture from a second camera onto everything drawn while it is
    // active, on texture unit 0, and moves all other texturing one unit up.
    void SetProjector(const CViewFrustum* camera, int texture, bool force);
    void EnableProjector();
    void DisableProjector();
    // Sets the projector up when something changed; true while it is active. Drawing code
    // calls it before it sets up its own units.
    bool ApplyProjector();
    bool IsProjectorActive() const { return m_bProjectorActive; }

    // Added to every state word: the wireframe view forces 4.
    int m_iForcedStateBits = 0;
    // The camera whose matrices ApplyCamera loads; render passes set it and set it back.
    const CViewFrustum* m_pCurrentCamera = nullptr;
    // The frustum the frustum tests read; normally the current camera.
    const CViewFrustum* m_pCullingFrustum = nullptr;

private:
    struct SUnit
    {
        GLenum m_eEnvMode = GL_MODULATE;
        GLenum m_eRGBCombine = 0;
        GLenum m_eAlphaCombine = 0;
        uint32_t m_uRGBWord = 0;
        uint32_t m_uAlphaWord = 0;
        int m_iBoundTexture = -1;
        GLenum m_eTexGenMode = 0;
        int m_iTexGenMask = 0;
    };

    void SendUnit(int unit);
    void SendFogEnable();
    void SendCombineWord(GLenum envMode, uint32_t word, uint32_t& cached, bool alpha);
    bool FogEnabled() const { return !(m_iState & 8) && !m_bFogForcedOff; }

    GLenum m_eDepthFunc = GL_LEQUAL;
    int m_iShadeModel = 2;
    int m_iCullMode = 3;
    bool m_bMirror = false;
    int m_iActiveUnit = 0;
    int m_iBaseUnit = 0;
    SUnit m_aUnits[MaxTextureUnits];

    CMatrix4 m_ProjectorBias;
    const CViewFrustum* m_pProjectorCamera = nullptr;
    int m_iProjectorTexture = -1;
    float m_fProjectorColor = 0.4f;
    bool m_bProjectorDirty = true;
    bool m_bProjectorActive = false;
    bool m_bProjectorArmed = false;
    bool m_bFogForcedOff = false;

    GLenum m_eFogMode = GL_LINEAR;
    float m_fFogStart = 0.0f;
    float m_fFogEnd = 1.0e30f;
    float m_fFogDensity = 1.0f;
    float m_afFogColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    int m_iState = 0;
};
