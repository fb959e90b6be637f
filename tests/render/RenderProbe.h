#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CEngineGlobals;
class CMeshModel;
class CRenderStateCache;
class CTextureEntry;
class CTextureManager;

// For tests of the layers above the renderer, which see only its contract: a render-state cache
// lent to an engine record, a texture manager of the test's own, and what OpenGL holds, read back
// without OpenGL headers. Needs a current context (CGLTestContext).
class CRenderProbe
{
public:
    // A state cache made on the current context and lent to the record until the probe goes.
    explicit CRenderProbe(CEngineGlobals& engine);
    ~CRenderProbe();
    CRenderProbe(const CRenderProbe&) = delete;
    CRenderProbe& operator=(const CRenderProbe&) = delete;

    CRenderStateCache& Cache();
    // A texture manager on the probe's cache, made at first use; not the record's.
    CTextureManager& Textures();

    // The whole window cleared to a colour, the depth too when asked.
    static void Clear(float r, float g, float b, float a, bool depth);
    // Returns once the driver has finished every command.
    static void Finish();
    static bool IsFogOn();
    // The fog mode as an EFogMode, -1 for another.
    static int FogMode();
    static float FogEnd();
    // The projection matrix OpenGL holds, column by column.
    static std::array<float, 16> ProjectionMatrix();
    // Whether the 2D texture bound on the active unit clamps in both directions.
    static bool IsBoundTextureClamped();
    // The models the engine's render queue drew at its last flush, in drawing order.
    static std::vector<const CMeshModel*> LastFlushedModels();
    static const std::string& TextureName(const CTextureEntry* texture);
    // The texture's level 0 as R, G, B bytes (top row as stored first); empty without a GL name.
    static std::vector<uint8_t> ReadTextureRGB(const CTextureEntry* texture, int& width, int& height);
    static int TextureReferences(const CTextureEntry* texture);

private:
    CEngineGlobals& m_Engine;
    std::unique_ptr<CRenderStateCache> m_pCache;
    std::unique_ptr<CTextureManager> m_pTextures;
};
