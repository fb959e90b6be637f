#pragma once

#include <cstdint>

class CTextureEntry;

// How a mesh element is drawn: culling and up to 8 layers (passes), each of up to 4 texture
// stages with a render-state word. Plain data; the material manager shares equal materials.
// Counts, state and textures come first in each record: drawing reads them for every element,
// the modifiers and frames only when a stage has them.

// One texture-matrix step of a stage.
struct CTexCoordMod
{
    enum EKind : int32_t
    {
        Rotate = 1,
        Translate = 2,
        ViewPositionEnvironment = 3,
        None = 4,
        Environment = 5,
        Generated = 6,
    };
    int32_t m_iKind = 0;
    float m_fValue1 = 0.0f, m_fValue2 = 0.0f;  // current angle (degrees) or translation
    int32_t m_iWaveform = 0;                    // 0 linear, 1 sine
    float m_fAmplitude1 = 0.0f, m_fAmplitude2 = 0.0f;
    float m_fSpeed1 = 0.0f, m_fSpeed2 = 0.0f;
    float m_fBase1 = 0.0f, m_fBase2 = 0.0f;
};

// One texture unit of a layer.
struct CMaterialStage
{
    static constexpr int MaxMods = 4;
    static constexpr int MaxFrames = 8;

    CTextureEntry* m_pTexture = nullptr;  // the texture drawn now (one of the frames when animated)
    int32_t m_iTexCoordSet = 0;  // the element's texture-coordinate set this stage reads
    int32_t m_iEnvMode = 0x2100;  // GL_MODULATE
    int32_t m_iModCount = 0;
    int32_t m_iFrameCount = 0;
    float m_fFrameRate = 0.0f;
    CTexCoordMod m_aMods[MaxMods];
    CTextureEntry* m_apFrames[MaxFrames] = {};
};

// One drawing pass.
struct CMaterialLayer
{
    static constexpr int MaxStages = 4;

    int32_t m_iStageCount = 0;
    int32_t m_iState = 0;  // render-state word: 0 opaque, 0x30 alpha-tested, 0x6300 blended
    CMaterialStage m_aStages[MaxStages];
};

struct CMaterial
{
    static constexpr int MaxLayers = 8;

    int32_t m_iCullMode = 3;  // 1 back faces culled, 3 none
    int32_t m_iVariantKey = -1;
    int32_t m_iLayerCount = 0;
    CMaterialLayer m_aLayers[MaxLayers];
};
