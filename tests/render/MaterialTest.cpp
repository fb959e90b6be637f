/*
 * Checks materials from their description down to the pixels they draw. The first half needs no GL
 * context: layer descriptions go to a CMaterialManager, which shares and counts materials, and
 * Animate writes texture frames and modifier values into them for a given game time. The flags
 * that a script gives to texture names are tested there too. The second half builds materials by
 * hand, draws one quad with them, and reads back pixels, cached state or GL calls. Unit count and
 * texture matrices outlive a draw, so TearDown and ResetTextureMatrices put them back.
 */
#include "TestEngine.h"
#include "render/MaterialRender.h"
#include "render/Render.h"

#include "SceneTestSupport.h"

#include <cmath>

namespace
{

// ---- Sharing and animation: no drawing, so no context ----------------------------------------

// Texture entries stand in for loaded textures: the manager only compares and hands them on.
struct CFakeTextures
{
    CTextureEntry m_aEntries[8];
    CTextureEntry* Get(int i) { return &m_aEntries[i]; }
};

// Fills in just the stage count and the texture, so two layers made from the same texture compare
// equal until a test changes one of them.
CMaterialLayer OneStage(CTextureEntry* pTexture)
{
    CMaterialLayer layer;
    layer.m_iStageCount = 1;
    layer.m_aStages[0].m_pTexture = pTexture;
    return layer;
}

TEST(MaterialManager, EqualDescriptionsShareOneMaterial)
{
    CFakeTextures textures;
    CTestEngine engine;
    CMaterialManager manager(nullptr);
    engine->m_MaterialManager.Lend(&manager);
    const CMaterialLayer layer = OneStage(textures.Get(0));
    bool bCreated = false;
    // The arguments are the layers, their count, the culling and a key. The last one is optional
    // and reports whether this call made the material or found it.
    CMaterial* pFirst = manager.Get(&layer, 1, 1, -1, &bCreated);
    EXPECT_TRUE(bCreated);
    EXPECT_EQ(manager.Get(&layer, 1, 1, -1, &bCreated), pFirst);
    EXPECT_FALSE(bCreated);
    // Each successful Get takes a reference, the one that creates the material included.
    EXPECT_EQ(manager.GetReferenceCount(pFirst), 2);

    // Another culling, another key or another state is another material.
    EXPECT_NE(manager.Get(&layer, 1, 3, -1), pFirst);
    EXPECT_NE(manager.Get(&layer, 1, 1, 7), pFirst);
    CMaterialLayer blended = layer;
    // The state word belongs to the layer, so the same texture drawn with another state must not
    // be shared.
    blended.m_iState = 0x6300;
    EXPECT_NE(manager.Get(&blended, 1, 1, -1), pFirst);
    // A running modifier value is not part of the description; its speed is.
    CMaterialLayer scrolled = layer;
    scrolled.m_aStages[0].m_iModCount = 1;
    scrolled.m_aStages[0].m_aMods[0].m_iKind = CTexCoordMod::Translate;
    CMaterial* pScrolled = manager.Get(&scrolled, 1, 1, -1);
    // Animate overwrites this value as time passes. If it counted in the comparison, an animated
    // material could not be found again by its own description.
    scrolled.m_aStages[0].m_aMods[0].m_fValue1 = 5.0f;
    EXPECT_EQ(manager.Get(&scrolled, 1, 1, -1), pScrolled);
    scrolled.m_aStages[0].m_aMods[0].m_fSpeed1 = 1.0f;
    EXPECT_NE(manager.Get(&scrolled, 1, 1, -1), pScrolled);

    // No layers match any material of those keys; more than eight is nothing.
    EXPECT_EQ(manager.Get(nullptr, 0, 1, -1), pFirst);
    CMaterialLayer nine[9];
    EXPECT_EQ(manager.Get(nine, 9, 1, -1), nullptr);

    // Taken before the releases, so the later counts show that exactly one material went away,
    // whatever number the checks above created.
    const int iCount = manager.GetMaterialCount();
    manager.Release(pFirst);
    manager.Release(pFirst);
    EXPECT_TRUE(manager.IsManaged(pFirst));
    // The third release drops the last reference and the material leaves the manager. From here on
    // pFirst may only be compared as an address, not read through.
    manager.Release(pFirst);
    EXPECT_FALSE(manager.IsManaged(pFirst));
    EXPECT_EQ(manager.GetMaterialCount(), iCount - 1);
    // A pointer the manager does not hold is left alone.
    CMaterial stranger;
    // This material lives on the stack, so a manager that tried to free it would corrupt memory.
    manager.Release(&stranger);
    manager.Release(nullptr);
    EXPECT_EQ(manager.GetMaterialCount(), iCount - 1);
}

TEST(MaterialManager, FramesAndModifiersFollowTheGameTime)
{
    CFakeTextures textures;
    CTestEngine engine;
    CMaterialManager manager(nullptr);
    engine->m_MaterialManager.Lend(&manager);

    CMaterialLayer frames = OneStage(textures.Get(0));
    CMaterialStage& flip = frames.m_aStages[0];
    flip.m_iFrameCount = 4;
    // Two frames a second over four frames gives half a second for each and a loop of two seconds.
    flip.m_fFrameRate = 2.0f;
    for (int f = 0; f < 4; ++f)
        flip.m_apFrames[f] = textures.Get(f);
    CMaterial* pFrames = manager.Get(&frames, 1, 1, -1);

    CMaterialLayer mods = OneStage(textures.Get(5));
    CMaterialStage& stage = mods.m_aStages[0];
    stage.m_iModCount = 3;
    stage.m_aMods[0].m_iKind = CTexCoordMod::Translate;
    stage.m_aMods[0].m_fSpeed2 = -0.15f;
    // The first axis has a base and no speed, so it must stay at 0.25, while the second has a
    // speed and no base and must follow the time alone.
    stage.m_aMods[0].m_fBase1 = 0.25f;
    stage.m_aMods[1].m_iKind = CTexCoordMod::Rotate;
    // Waveform 1 is a sine of time times speed, scaled by the amplitude: here sin(2t) * 10.
    stage.m_aMods[1].m_iWaveform = 1;
    stage.m_aMods[1].m_fSpeed1 = 2.0f;
    stage.m_aMods[1].m_fAmplitude1 = 10.0f;
    stage.m_aMods[2].m_iKind = CTexCoordMod::Rotate;
    stage.m_aMods[2].m_iWaveform = 7;  // unknown: 0
    // A leftover value that must not survive: the checks below expect 0 from the first Animate on.
    stage.m_aMods[2].m_fValue1 = 3.0f;
    CMaterial* pMods = manager.Get(&mods, 1, 1, -1);

    // Only an environment modifier: animated, and left as it is.
    CMaterialLayer env = OneStage(textures.Get(6));
    env.m_aStages[0].m_iModCount = 1;
    env.m_aStages[0].m_aMods[0].m_iKind = CTexCoordMod::Environment;
    env.m_aStages[0].m_aMods[0].m_fValue1 = 0.5f;
    CMaterial* pEnv = manager.Get(&env, 1, 1, -1);
    manager.Get(&frames, 0, 3, -1);  // a still material
    // Neither of these two calls passes a layer, so there is nothing in them to animate.
    manager.Get(nullptr, 0, 3, 9);
    // The three are the frame flip, the translate and rotate stage, and the environment stage. The
    // last one counts although Animate leaves its value alone.
    EXPECT_EQ(manager.GetAnimatedCount(), 3);

    struct SFrame
    {
        float m_fTime;
        int m_iFrame;
    };
    // The frame is the time times the rate, rounded down, modulo the frame count. At 3.6 seconds
    // that is 7.2, so 7, and 7 modulo 4 is frame 3. The pairs around 0.5 and 1.0 pin down the
    // moment of the switch.
    for (const SFrame& f : {SFrame {0.0f, 0}, SFrame {0.49f, 0}, SFrame {0.5f, 1}, SFrame {0.99f, 1},
                            SFrame {1.0f, 2}, SFrame {2.0f, 0}, SFrame {3.6f, 3}})
    {
        manager.Animate(f.m_fTime);
        EXPECT_EQ(pFrames->m_aLayers[0].m_aStages[0].m_pTexture, textures.Get(f.m_iFrame)) << f.m_fTime;
    }

    // Fetched once and read after each Animate, which works because the values are updated in
    // place.
    const CTexCoordMod* m = pMods->m_aLayers[0].m_aStages[0].m_aMods;
    float fLowest = 0.0f, fHighest = 0.0f;
    // Four seconds hold more than one full period of sin(2t), which is about 3.14 seconds, so both
    // extremes are passed. Steps of 0.01 come close enough to the peaks for the tolerance used
    // after the loop.
    for (int step = 0; step <= 400; ++step)
    {
        const float t = float(step) * 0.01f;
        manager.Animate(t);
        EXPECT_FLOAT_EQ(m[0].m_fValue1, 0.25f);
        EXPECT_FLOAT_EQ(m[0].m_fValue2, t * -0.15f);
        EXPECT_FLOAT_EQ(m[1].m_fValue1, std::sin(t * 2.0f) * 10.0f);
        fLowest = std::min(fLowest, m[1].m_fValue1);
        fHighest = std::max(fHighest, m[1].m_fValue1);
        EXPECT_EQ(m[2].m_fValue1, 0.0f);
    }
    EXPECT_NEAR(fLowest, -10.0f, 0.01f);
    EXPECT_NEAR(fHighest, 10.0f, 0.01f);
    EXPECT_EQ(pEnv->m_aLayers[0].m_aStages[0].m_aMods[0].m_fValue1, 0.5f);
}

TEST(MaterialFlags, AlphaAndDoubleSidedNamesComeFromTheScript)
{
    CTestFolder folder;
    LoadMaterialFlags("Data/Textures/Alpha.scr");  // missing: nothing
    EXPECT_FALSE(IsAlphaTexture("glass.png"));
    // Lines with an exclamation mark declare a command and the others use it. "Other" is declared
    // and used like the rest, to show that a command which is neither of the two known ones sets
    // no flag.
    folder.WriteFile("Data/Textures/Alpha.scr", "!Alpha(s)\r\n!DoubleSided(s)\r\n!Other(s)\r\n"
                                                "Alpha(\"Glass.PNG\")\r\nDoubleSided(\"leaf.png\")\r\n"
                                                "Other(\"water.png\")\r\nalpha(\"fence.png\")\r\n");
    // The path is written in another case than the file was created with and must still find it.
    LoadMaterialFlags("data/textures/alpha.scr");
    EXPECT_TRUE(IsAlphaTexture("glass.png"));
    // Case matters neither in the command, written "alpha" for this entry, nor in the texture
    // name.
    EXPECT_TRUE(IsAlphaTexture("FENCE.png"));
    // The extension is part of the name, so a bare stem does not match.
    EXPECT_FALSE(IsAlphaTexture("glass"));
    EXPECT_FALSE(IsAlphaTexture("leaf.png"));
    EXPECT_FALSE(IsAlphaTexture("water.png"));
    EXPECT_TRUE(IsDoubleSidedTexture("Leaf.png"));
    EXPECT_FALSE(IsDoubleSidedTexture("glass.png"));
}

// ---- Element drawing: pixels of a quad over the whole 64 x 64 frame -----------------------------

class ElementDrawTest : public CSceneTest
{
protected:
    void SetUp() override
    {
        CSceneTest::SetUp();
        // Solid colours make the result independent of filtering and of the exact texture
        // coordinates, so the expected pixels are plain products.
        m_Folder.WriteFile("brick.png", SolidPNG(4, 4, 200, 100, 240));
        m_Folder.WriteFile("grey.png", SolidPNG(4, 4, 128, 128, 128));
        m_Folder.WriteFile("half.png", SolidPNG(4, 4, 255, 128, 64));
        m_pBrick = m_pTextures->Load("brick.png", false, eTextureWorld, 0);
        m_pGrey = m_pTextures->Load("grey.png", false, eTextureWorld, 0);
        m_pHalf = m_pTextures->Load("half.png", false, eTextureWorld, 0);
        // Kept because one test lowers this global to imitate a smaller card.
        m_iUnits = GLCaps.nTextureUnits;

        m_Quad.m_pVertices = m_afVertices;
        m_Quad.m_apTexCoords[0] = m_afCoords;
        // Set 1 is the one the lightmap reads. It repeats set 0, which is enough for solid
        // textures.
        m_Quad.m_apTexCoords[1] = m_afCoords;
        m_Quad.m_iVertexCount = 4;
        m_Quad.m_iDrawCount = 4;
        m_Quad.m_iPrimitive = GL_QUADS;
        m_Quad.m_iLightmapSet = 1;
        m_Lightmap.m_iLayerCount = 1;
        // Grey 128 is about half of 255, so the lightmap roughly halves each channel.
        m_Lightmap.m_aLayers[0] = OneStage(m_pGrey);
    }

    void TearDown() override
    {
        GLCaps.nTextureUnits = m_iUnits;
        CSceneTest::TearDown();
    }

    // The frame cleared, the quad drawn in clip space, the centre pixel read.
    CRGB Draw(CMaterial& material, const CMaterial* pLightmap, bool bAlpha = false)
    {
        Frame();
        // Set after Frame, so that the last matrices loaded before the draw are identities and the
        // vertices from -1 to 1 span the whole viewport.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        RenderElement(m_Quad, &material, bAlpha, pLightmap);
        return Pixel(32, 32);
    }

    // Puts the textures into consecutive stages of a single layer, each multiplying what came
    // before. The list must not be longer than the layer's stage array, as nothing checks it here.
    CMaterial Material(std::initializer_list<CTextureEntry*> textures, int iState = 0)
    {
        CMaterial material;
        material.m_iLayerCount = 1;
        CMaterialLayer& layer = material.m_aLayers[0];
        layer.m_iState = iState;
        for (CTextureEntry* pTexture : textures)
        {
            layer.m_aStages[layer.m_iStageCount].m_pTexture = pTexture;
            layer.m_aStages[layer.m_iStageCount].m_iEnvMode = GL_MODULATE;
            ++layer.m_iStageCount;
        }
        return material;
    }

    float m_afVertices[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    float m_afCoords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    CElementArrays m_Quad;
    CMaterial m_Lightmap;
    CTextureEntry* m_pBrick = nullptr;
    CTextureEntry* m_pGrey = nullptr;
    CTextureEntry* m_pHalf = nullptr;
    int m_iUnits = 0;
};

TEST_F(ElementDrawTest, StagesAndTheLightmapCombineOnConsecutiveUnits)
{
    // Two stages and the lightmap take one unit each.
    ASSERT_GE(GLCaps.nTextureUnits, 3);
    CMaterial one = Material({m_pBrick});
    CMaterial two = Material({m_pBrick, m_pHalf});
    ExpectColour(Draw(one, nullptr), {200, 100, 240}, 1, "one stage");
    ExpectColour(Draw(one, &m_Lightmap), {100, 50, 120}, 2, "one stage and the lightmap");
    // Each factor is a channel divided by 255. Green goes 100 x 128 / 255 = 50 through the second
    // stage, then 50 x 128 / 255 = 25 through the lightmap.
    ExpectColour(Draw(two, &m_Lightmap), {100, 25, 30}, 2, "two stages and the lightmap");

    // A card of two units: the lightmap goes where the second stage is not. (The units above
    // are switched off first: this driver does have them.)
    Frame();
    GLCaps.nTextureUnits = 2;
    ExpectColour(Draw(one, &m_Lightmap), {100, 50, 120}, 2, "two units, one stage");
    // Both units are taken by the stages, so the lightmap is dropped and the colours stay twice as
    // bright as with three units.
    ExpectColour(Draw(two, &m_Lightmap), {200, 50, 60}, 2, "two units, two stages: no lightmap");
}

TEST_F(ElementDrawTest, AnElementWithoutLightmapCoordinatesFreesTheLightmapUnit)
{
    CMaterial one = Material({m_pBrick});
    CMaterial two = Material({m_pBrick, m_pHalf});
    // Leaves a texture on unit 1, so that the next draw has something to clear away.
    Draw(two, nullptr);
    EXPECT_EQ(m_pCache->GetBoundTexture(1), m_pHalf->m_iGLName);
    // A set of -1 means the element has no lightmap coordinates. The lightmap passed in is then
    // ignored and the brick keeps its full colour.
    m_Quad.m_iLightmapSet = -1;
    ExpectColour(Draw(one, &m_Lightmap), {200, 100, 240}, 1, "no lightmap set");
    EXPECT_EQ(m_pCache->GetBoundTexture(1), -1);
    // Unit 0 must be active again, since later texture calls act on whichever unit is active.
    EXPECT_EQ(m_pCache->GetActiveTextureUnit(), 0);

    // A coordinate set the element does not carry draws with one coordinate, never from null.
    one.m_aLayers[0].m_aStages[0].m_iTexCoordSet = 3;
    ExpectColour(Draw(one, nullptr), {200, 100, 240}, 1, "missing set");
}

TEST_F(ElementDrawTest, EveryLayerIsOnePassWithItsOwnState)
{
    CMaterial material = Material({m_pGrey});
    material.m_iLayerCount = 2;
    material.m_aLayers[1] = OneStage(m_pGrey);
    material.m_aLayers[1].m_iState = 0x2500;  // source x destination, as lightmaps blend
    {
        CGLCallCounter calls;
        Draw(material, nullptr);
        // One draw call for each layer.
        EXPECT_EQ(calls.Count("glDrawArrays"), 2);
    }
    // The cache shows the state of the pass drawn last.
    EXPECT_EQ(m_pCache->GetState(), 0x2500);
    // 128 drawn, then 128 x 128 / 255 blended over it.
    ExpectColour(Pixel(32, 32), {64, 64, 64}, 2, "two passes");

    // The alpha flag blends every pass with source alpha.
    CMaterial single = Material({m_pGrey}, 0x30);
    Draw(single, nullptr, true);
    // The alpha flag adds the blend bits 0x6300 to the material's own 0x30 and keeps the latter.
    EXPECT_EQ(m_pCache->GetState(), 0x6330);
    // Without a material: plain white, nothing culled.
    Frame();
    glColor4f(1, 1, 1, 1);
    RenderElement(m_Quad, nullptr, false, nullptr);
    EXPECT_EQ(m_pCache->GetCullMode(), 3);
}

TEST_F(ElementDrawTest, ModifiersMoveTheTextureMatrixUntilItIsReset)
{
    CMaterial material = Material({m_pBrick});
    CMaterialStage& stage = material.m_aLayers[0].m_aStages[0];
    stage.m_iModCount = 1;
    stage.m_aMods[0].m_iKind = CTexCoordMod::Translate;
    stage.m_aMods[0].m_fValue1 = 0.5f;
    stage.m_aMods[0].m_fValue2 = 0.25f;
    Draw(material, nullptr);

    float afMatrix[16];
    glGetFloatv(GL_TEXTURE_MATRIX, afMatrix);
    // Elements 12 and 13 hold the x and y translation of a column-major GL matrix.
    EXPECT_FLOAT_EQ(afMatrix[12], 0.5f);
    EXPECT_FLOAT_EQ(afMatrix[13], 0.25f);
    ResetTextureMatrices();
    glGetFloatv(GL_TEXTURE_MATRIX, afMatrix);
    EXPECT_FLOAT_EQ(afMatrix[12], 0.0f);
    EXPECT_FLOAT_EQ(afMatrix[13], 0.0f);
    {
        CGLCallCounter calls;
        // The matrices are already reset, so a second call must cost no GL calls at all.
        ResetTextureMatrices();
        EXPECT_EQ(calls.Total(), 0);
    }

    // Environment mapping takes the normals as coordinates, when the element has them.
    stage.m_aMods[0] = {};
    stage.m_aMods[0].m_iKind = CTexCoordMod::Environment;
    Draw(material, nullptr);
    void* pPointer = nullptr;
    glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pPointer);
    // Without normals the element falls back to its ordinary coordinates.
    EXPECT_EQ(pPointer, m_afCoords);
    const float afNormals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    // The quad now points at a local array, so it must not be drawn again once this test returns.
    m_Quad.m_pNormals = afNormals;
    Draw(material, nullptr);
    glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pPointer);
    EXPECT_EQ(pPointer, afNormals);
    GLint iSize = 0;
    glGetIntegerv(GL_TEXTURE_COORD_ARRAY_SIZE, &iSize);
    // Three components show that the array is bound as normals and not as pairs of coordinates.
    EXPECT_EQ(iSize, 3);
    ResetTextureMatrices();
}

TEST_F(ElementDrawTest, ViewPositionScrollingAddsTheMovementAlongTheViewAxes)
{
    CMaterial material = Material({m_pBrick});
    CMaterialStage& stage = material.m_aLayers[0].m_aStages[0];
    stage.m_iModCount = 1;
    stage.m_aMods[0].m_iKind = CTexCoordMod::ViewPositionEnvironment;
    stage.m_aMods[0].m_fSpeed1 = 2.0f;
    stage.m_aMods[0].m_fSpeed2 = 0.5f;
    // With an identity view the view axes are the world axes, which keeps the sums below simple.
    CMatrix4 view = IdentityMatrix;
    SetTexModViewMatrix(&view);
    SetTexModViewerPosition({1.0f, 0.0f, 4.0f});
    Draw(material, nullptr);
    Draw(material, nullptr);
    // Each drawing adds x * speed 1 and z * speed 2.
    EXPECT_FLOAT_EQ(stage.m_aMods[0].m_fValue1, 4.0f);
    // The sum lives in the material itself, so it grows with the number of draws: 1 x 2 for the
    // first value and 4 x 0.5 for the second, each taken twice.
    EXPECT_FLOAT_EQ(stage.m_aMods[0].m_fValue2, 4.0f);
    // Without a view matrix drawing adds nothing more. It also drops the pointer to the local
    // matrix before that goes out of scope.
    SetTexModViewMatrix(nullptr);
    Draw(material, nullptr);
    EXPECT_FLOAT_EQ(stage.m_aMods[0].m_fValue1, 4.0f);
    ResetTextureMatrices();
}

TEST_F(ElementDrawTest, ApplyMaterialReportsWhatItSetUp)
{
    CMaterial two = Material({m_pBrick, m_pHalf}, 0x30);
    two.m_aLayers[0].m_aStages[0].m_iTexCoordSet = 1;
    two.m_aLayers[0].m_aStages[1].m_iTexCoordSet = 2;
    two.m_aLayers[0].m_aStages[1].m_iModCount = 1;
    // Generated coordinates on one stage show up in the first of the two fields and leave the
    // second at 0.
    two.m_aLayers[0].m_aStages[1].m_aMods[0].m_iKind = CTexCoordMod::Generated;
    MaterialBinding binding;
    ApplyMaterial(binding, &two, true);
    EXPECT_EQ(binding.m_iCoordSet0, 1);
    EXPECT_EQ(binding.m_iCoordSet1, 2);
    EXPECT_EQ(binding.m_iGeneratedA, 1);
    EXPECT_EQ(binding.m_iGeneratedB, 0);
    EXPECT_EQ(binding.m_iStageCount, 2);
    EXPECT_EQ(binding.m_uAlpha, 1);
    EXPECT_EQ(m_pCache->GetState(), 0x6330);
    EXPECT_EQ(m_pCache->GetBoundTexture(1), m_pHalf->m_iGLName);
    EXPECT_EQ(m_pCache->GetBoundTexture(0), m_pBrick->m_iGLName);

    CMaterial one = Material({m_pGrey});
    // The binding still holds the values of the first call, so the checks show that a simpler
    // material overwrites them and also frees unit 1.
    ApplyMaterial(binding, &one, false);
    EXPECT_EQ(binding.m_iStageCount, 1);
    EXPECT_EQ(binding.m_iGeneratedA, 0);
    EXPECT_EQ(m_pCache->GetBoundTexture(1), -1);
    EXPECT_EQ(m_pCache->GetBoundTexture(0), m_pGrey->m_iGLName);
    ResetTextureMatrices();
}

}  // namespace
