// Effects drawn by a level into a real frame under Xvfb, with the test's own FX clock: a quad
// facing the camera blends as its keys say, blinds cover the view, decals and rain show; and a
// control object that goes takes the effects following it along.
#include "AVITestSupport.h"
#include "GLTestContext.h"
#include "ImageFixtures.h"
#include "MeshFixtures.h"
#include "RenderProbe.h"
#include "TestEngine.h"
#include "TestSupport.h"
#include "WorldTestSupport.h"
#include "core/Console.h"
#include "fx/FXBlindDefinition.h"
#include "fx/FXManagers.h"
#include "fx/FXExecuteElement.h"
#include "fx/FXMeshElement.h"
#include "fx/FXMath.h"
#include "fx/FXParticleSystemDefinition.h"
#include "fx/FXQuadElement.h"
#include "fx/FXRainDefinition.h"
#include "fx/FXSequenceDefinition.h"
#include "fx/FXTexture.h"
#include "platform/Clock.h"
#include "render/Render.h"
#include "sound/Sound.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>

namespace
{
constexpr int Width = 128;
constexpr int Height = 96;

float s_fNow = 0.0f;
float TestClock()
{
    return s_fNow;
}

class CFXDisplayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Context.IsReady());
        s_fNow = 1000.0f;
        SetFXClock(TestClock);
        m_Host.m_iScreenWidth = m_Host.m_iVideoWidth = Width;
        m_Host.m_iScreenHeight = m_Host.m_iVideoHeight = Height;
        CreateSceneManagers(*m_Engine);
        CreateRenderManagers(*m_Engine);
        m_Folder.WriteFile("white.png", SolidPNG(16, 16, 255, 255, 255));
        m_pGlobal = new CFXGlobalManager;
        m_Engine->m_FXGlobalManager.Adopt(m_pGlobal);
        m_pTexture = &m_pGlobal->StartTexture("White");
        m_pTexture->SetFile("white.png");
        m_pTexture->AddFrame(0, 0, 16, 16);
        m_pLevel = std::make_unique<CLevel>(static_cast<CScriptClass*>(nullptr));
        m_pLevel->GetGrid().Build(100.0f, 100.0f, MakeBox(-1000, -1000, -1000, 1000, 1000, 1000));
        SFogRecord fog;
        fog.m_fRed = fog.m_fGreen = fog.m_fBlue = 0.0f;
        fog.m_iFlags = 0;
        m_pLevel->SetFogRecord(fog);
        m_pCamera = std::make_unique<CCamera>(static_cast<CScriptClass*>(nullptr));
        CViewList& views = m_pLevel->GetViews();
        views.ActivateView(views.AddView(m_pCamera.get(), 0, 0, Width, Height));
        m_pCamera->SetProjection(CCamera::DefaultFieldOfView, 1.0f, 10000.0f, false);
        // From (0, 0, -100) towards the origin.
        m_pCamera->GetFrustum().LookAt({0, 0, -1}, {0, 1, 0}, {0, 0, -100});
        ASSERT_TRUE(m_pLevel->InitFXSystem());
    }
    void TearDown() override
    {
        m_pLevel.reset();
        m_pCamera.reset();
        SetFXClock(nullptr);
    }
    void DrawFrame()
    {
        BeginFrame();
        SetRenderViewport(0, 0, Width, Height);
        ClearFrame();
        m_pLevel->RenderMainPass();
        CRenderProbe::Finish();
    }
    static std::array<int, 3> Pixel(int x, int y)
    {
        unsigned char rgb[3];
        ReadPixelRGB(x, y, rgb);
        return {rgb[0], rgb[1], rgb[2]};
    }
    CFXManager& Manager() { return *m_pLevel->GetFXManager(); }
    // A particle system being built, named, whose emitter and particles live five seconds.
    CFXParticleSystemDefinition& System(const char* name)
    {
        m_pGlobal->CreateElement(FXKindParticleSystem, "", 0);
        CFXParticleSystemDefinition& system = *m_pGlobal->m_pCurParticleSystem;
        system.m_sName = name;
        system.m_fParticleLifeTime = 5000.0f;
        system.m_fEmitterLifeTime = 5000.0f;
        return system;
    }
    // Starts a sequence or an emitter by name at a placement, and draws the next frame.
    void StartAndDraw(bool sequence, const char* name, const CMatrix4& at)
    {
        if (sequence)
            Manager().ExecuteSeq(name, &at, nullptr, -1, nullptr, nullptr);
        else
            Manager().ExecuteParticle(name, &at, nullptr, -1, nullptr, nullptr);
        s_fNow += 10.0f;
        DrawFrame();
    }
    // Rain of the white texture, falling through the view.
    void StartTestRain()
    {
        m_pGlobal->CreateElement(FXKindRain, "Rain", 0);
        CFXRainDefinition& rain = *m_pGlobal->m_pCurRain;
        rain.m_apTextures.push_back(m_pTexture);
        rain.m_fDensity = 2000.0f;
        rain.m_afDropSize[0] = 300.0f;  // in 1/10000 of the box: 1.5 x 5 world units
        rain.m_afDropSize[1] = 1000.0f;
        rain.m_vBoxScale = {50, 50, 50};
        // Drops start at the top of the box, above the view: this speed brings them half way down
        // in the first step.
        rain.m_fSpeed = 5000.0f;
        m_pGlobal->CloseCurrentElement();
        Manager().StartRain("Rain", nullptr);
    }

    CTestFolder m_Folder;
    CGLTestContext m_Context {Width, Height};
    CTestEngine m_Engine;
    CViewportHost m_Host;
    CFXGlobalManager* m_pGlobal = nullptr;
    CFXTexture* m_pTexture = nullptr;
    std::unique_ptr<CLevel> m_pLevel;
    std::unique_ptr<CCamera> m_pCamera;
};

TEST_F(CFXDisplayTest, ACameraFacingQuadShowsTheBlendItsKeysGive)
{
    m_pGlobal->StartSequence("Glow");
    m_pGlobal->CreateElement(FXKindExpl, "", 0);
    CFXQuadElement& quad = *m_pGlobal->m_pCurQuad;
    quad.m_Width.Append(40.0f);
    quad.m_Height.Append(40.0f);
    quad.m_Alpha.Append(0.0f);
    quad.m_Alpha.Append(1.0f);
    quad.SetDuration(1000.0f);
    quad.m_apTextures.push_back(m_pTexture);
    m_pGlobal->CloseCurrentElement();
    m_pGlobal->m_pCurSequence->ComputeBounds();
    const CMatrix4 at = IdentityMatrix;
    Manager().ExecuteSeq("Glow", &at, nullptr, -1, nullptr, nullptr);
    // The first frame starts the quad (t = 0, transparent); later frames follow the alpha keys.
    const struct
    {
        float m_fTime;
        float m_fAlpha;
    } frames[] = {{1010, 0.0f}, {1010 + 250, 0.25f}, {1010 + 750, 0.75f}};
    for (const auto& frame : frames)
    {
        s_fNow = frame.m_fTime;
        DrawFrame();
        const auto centre = Pixel(Width / 2, Height / 2);
        const int expected = int(std::lround(frame.m_fAlpha * 255.0f));
        EXPECT_NEAR(centre[0], expected, 3) << frame.m_fTime;
        EXPECT_NEAR(centre[2], expected, 3) << frame.m_fTime;
        EXPECT_EQ(Pixel(2, 2)[1], 0) << "the quad covers only the middle";
    }
}

TEST_F(CFXDisplayTest, CameraFacingQuadsUnderAScaledTurnedPlacementKeepItsProportions)
{
    // Square quads of 20 under W = scale (2, 1, 1) then a quarter turn about y: the placement's
    // axes are 2, 1 and 1 long, so each quad shows twice as wide as it is high, alone in a
    // sequence and as the particle of an emitter (drawn in one array).
    CMatrix4 placement = FXMath::Scale(2, 1, 1);
    FXMath::Then(placement, FXMath::Rotation(90, 0, 1, 0));
    auto square = [this](CFXQuadElement& quad) {
        quad.m_Width.Append(20.0f);
        quad.m_Height.Append(20.0f);
        quad.m_apTextures.push_back(m_pTexture);
    };
    m_pGlobal->StartSequence("Glow");
    m_pGlobal->CreateElement(FXKindExpl, "", 0);
    square(*m_pGlobal->m_pCurQuad);
    m_pGlobal->CloseCurrentElement();
    m_pGlobal->m_pCurSequence->ComputeBounds();
    CFXParticleSystemDefinition& system = System("Dot");
    system.m_iParticleCount = 1;
    system.m_afEmitterSize[0] = system.m_afEmitterSize[1] = 0.0f;
    auto* quad = new CFXQuadElement;
    square(*quad);
    system.SetParticle(CFXParticleSystemDefinition::ParticleQuad, quad);
    m_pGlobal->CloseCurrentElement();

    for (const char* what : {"sequence", "emitter"})
    {
        const bool sequence = what[0] == 's';
        StartAndDraw(sequence, sequence ? "Glow" : "Dot", placement);
        int wide = 0, high = 0;
        for (int x = 0; x < Width; ++x)
            wide += Pixel(x, Height / 2)[0] > 128;
        for (int y = 0; y < Height; ++y)
            high += Pixel(Width / 2, y)[0] > 128;
        EXPECT_GT(high, 4) << what;
        EXPECT_NEAR(float(wide) / float(high), 2.0f, 0.25f) << what << ": " << wide << " x " << high;
        s_fNow += 2000.0f;  // the sequence's quad has had its second
        DrawFrame();
    }
}

TEST_F(CFXDisplayTest, AMeshElementAndThePiecesOfAPieceMeshShow)
{
    // An untextured wall of 20 facing the camera, and a floor of 20 cut in two along x whose
    // pieces, each stood up (a quarter turn about x) and centred on its particle at the origin,
    // cover the middle of the view; nothing reaches the corners.
    m_Folder.WriteFile("wall.3da", WriteMesh3DA(MakeFloor(10.0f, true)));
    m_Folder.WriteFile("floor.3da", WriteMesh3DA(MakeFloor(10.0f, false)));
    m_pGlobal->StartSequence("Panel");
    m_pGlobal->CreateElement(FXKindMesh, "", 0);
    m_pGlobal->m_pCurMesh->m_sMeshFile = "wall.3da";
    m_pGlobal->CloseCurrentElement();
    m_pGlobal->m_pCurSequence->ComputeBounds();
    CFXParticleSystemDefinition& system = System("Shatter");
    auto* pieces = new CFXMeshDefinition;
    pieces->m_sMeshFile = "floor.3da";
    pieces->m_afGrid[0] = 2;
    ASSERT_TRUE(system.SetParticle(CFXParticleSystemDefinition::ParticlePieceMesh, pieces));
    m_pGlobal->CloseCurrentElement();

    const CMatrix4 at = IdentityMatrix;
    for (const char* what : {"mesh", "pieces"})
    {
        const bool sequence = what[0] == 'm';
        StartAndDraw(sequence, sequence ? "Panel" : "Shatter", at);
        EXPECT_EQ(Pixel(Width / 2, Height / 2), (std::array<int, 3>{255, 255, 255})) << what;
        EXPECT_EQ(Pixel(2, 2), (std::array<int, 3>{0, 0, 0})) << what;
        s_fNow += 2000.0f;  // the sequence's mesh has had its second
        DrawFrame();
    }
}

TEST_F(CFXDisplayTest, FXVisualisationShowsEmittersAxesRectanglesAndParticlesAndTheBoxesOfQuads)
{
    // An emitter at the origin 20 by 10 large with one particle in it, and on its own an invisible
    // quad of 20 stood up to face the camera (a quarter turn about x).
    CFXParticleSystemDefinition& system = System("Sparks");
    system.m_iParticleCount = 1;
    system.m_afEmitterSize[0] = 20.0f;
    system.m_afEmitterSize[1] = 10.0f;
    m_pGlobal->CloseCurrentElement();
    m_pGlobal->StartSequence("Ghost");
    m_pGlobal->CreateElement(FXKindExpl, "", 0);
    CFXQuadElement& quad = *m_pGlobal->m_pCurQuad;
    quad.m_Width.Append(20.0f);
    quad.m_Height.Append(20.0f);
    quad.m_Alpha.Append(0.0f);
    quad.m_bTowardsCamera = false;
    quad.m_apTextures.push_back(m_pTexture);
    m_pGlobal->CloseCurrentElement();
    m_pGlobal->m_pCurSequence->ComputeBounds();

    // Pixels of a colour; white ones in a block of 5 x 5 (a particle: lines are one pixel wide).
    auto count = [](int r, int g, int b) {
        int n = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                n += Pixel(x, y) == std::array<int, 3>{r, g, b};
        return n;
    };
    auto whiteBlocks = [] {
        int n = 0;
        for (int y = 2; y + 2 < Height; ++y)
            for (int x = 2; x + 2 < Width; ++x)
            {
                bool all = true;
                for (int dy = -2; dy <= 2 && all; ++dy)
                    for (int dx = -2; dx <= 2 && all; ++dx)
                        all = Pixel(x + dx, y + dy) == std::array<int, 3>{255, 255, 255};
                n += all;
            }
        return n;
    };
    // The next frame with the drawings on or off.
    auto drawFrame = [this](bool on) {
        CConsole::Instance().Execute(on ? "FXVisualisation 1" : "FXVisualisation 0");
        s_fNow += 10.0f;
        DrawFrame();
    };
    const CMatrix4 at = IdentityMatrix;
    Manager().ExecuteParticle("Sparks", &at, nullptr, -1, nullptr, nullptr);
    for (bool on : {false, true})
    {
        drawFrame(on);
        EXPECT_EQ(count(255, 0, 0) > 10, on) << "the x axis, 20 long";
        EXPECT_EQ(count(0, 255, 0) > 5, on) << "the y axis, 10 long";
        EXPECT_EQ(count(255, 255, 255) > 60, on) << "the rectangle";
        EXPECT_EQ(whiteBlocks() > 0, on) << "the particle";
    }
    s_fNow += 6000.0f;  // the emitter's life is over
    DrawFrame();

    CMatrix4 standing = FXMath::Rotation(90, 1, 0, 0);
    Manager().ExecuteSeq("Ghost", &standing, nullptr, -1, nullptr, nullptr);
    for (bool on : {false, true})
    {
        drawFrame(on);
        EXPECT_EQ(count(255, 255, 255) > 40, on) << "the quad's box";
        EXPECT_EQ(Pixel(Width / 2, Height / 2), (std::array<int, 3>{0, 0, 0})) << "the box is hollow, the quad clear";
    }
    CConsole::Instance().Execute("FXVisualisation 0");
}

// Camera-facing quad particles are drawn together: each fills its whole quad, however many
// share the draw (a later, larger draw included).
TEST_F(CFXDisplayTest, CameraFacingParticlesFillTheirWholeQuadsAsTheirNumberGrows)
{
    // "Beyond one draw": the batch is drawn in pieces of SQuadBatch::MaxQuads.
    const std::pair<const char*, int> systems[] = {
        {"Few", 2}, {"Many", 300}, {"Beyond one draw", SQuadBatch::MaxQuads + 1}};
    for (const auto& [name, count] : systems)
    {
        m_pGlobal->CreateElement(FXKindParticleSystem, "", 0);
        CFXParticleSystemDefinition& system = *m_pGlobal->m_pCurParticleSystem;
        system.m_sName = name;
        system.m_iParticleCount = count;
        system.m_fParticleLifeTime = 5000.0f;
        system.m_fEmitterLifeTime = 5000.0f;
        auto* quad = new CFXQuadElement;
        quad->m_Width.Append(30.0f);
        quad->m_Height.Append(30.0f);
        quad->m_apTextures.push_back(m_pTexture);
        system.SetParticle(CFXParticleSystemDefinition::ParticleQuad, quad);
        m_pGlobal->CloseCurrentElement();
    }
    const CMatrix4 at = IdentityMatrix;
    for (const auto& entry : systems)
    {
        const char* name = entry.first;
        SCOPED_TRACE(name);
        Manager().ExecuteParticle(name, &at, nullptr, -1, nullptr, nullptr);
        s_fNow += 20.0f;
        DrawFrame();
        // The lit pixels make one filled rectangle around the middle: no half of a quad is missing.
        int left = Width, right = -1, bottom = Height, top = -1, lit = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                if (Pixel(x, y)[0] > 128)
                {
                    ++lit;
                    left = std::min(left, x), right = std::max(right, x);
                    bottom = std::min(bottom, y), top = std::max(top, y);
                }
        ASSERT_GT(lit, 100);
        EXPECT_EQ(lit, (right - left + 1) * (top - bottom + 1));
        EXPECT_LT(left, Width / 2);
        EXPECT_GT(right, Width / 2);
        EXPECT_LT(bottom, Height / 2);
        EXPECT_GT(top, Height / 2);
        EXPECT_GT(left, 0) << "the quads cover only the middle";
    }
}

TEST_F(CFXDisplayTest, ABlindCoversTheViewWithItsColourAtEachEndOfItsLife)
{
    m_pGlobal->CreateElement(FXKindBlind, "Fade", 0);
    CFXBlindDefinition& blind = *m_pGlobal->m_pCurBlind;
    blind.m_Colour.Append({1, 0, 0});
    blind.m_Colour.Append({0, 0, 1});
    blind.m_Alpha.Append(1.0f);
    blind.m_Alpha.Append(0.5f);
    blind.SetDuration(1000.0f);
    m_pGlobal->CloseCurrentElement();
    Manager().ExecuteBlind("Fade", 0.0, nullptr);
    DrawFrame();  // t = 0: opaque red
    EXPECT_EQ(Pixel(3, 3), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(Pixel(Width - 3, Height - 3), (std::array<int, 3>{255, 0, 0}));
    s_fNow += 1000.0f;  // t = 1: half blue over the black clear colour
    DrawFrame();
    const auto end = Pixel(Width / 2, Height / 2);
    EXPECT_EQ(end[0], 0);
    EXPECT_NEAR(end[2], 128, 2);
    s_fNow += 1.0f;  // past its life and drawn: gone
    DrawFrame();
    EXPECT_EQ(Pixel(Width / 2, Height / 2), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(CFXDisplayTest, ADecalAndRainShowInTheView)
{
    m_pGlobal->CreateElement(FXKindTrace, "Mark", 0);
    CFXTraceDefinition& trace = *m_pGlobal->m_pCurTrace;
    trace.m_bClipped = true;
    trace.m_Width.Append(10.0f);
    trace.m_Height.Append(10.0f);
    trace.m_apTextures.push_back(m_pTexture);
    m_pGlobal->CloseCurrentElement();
    // Facing the camera at the origin; nothing under it, so the whole quad (20 x 20).
    CMatrix4 at;
    at.BuildFromDirection({0, 0, -1}, {0, 1, 0}, {0, 0, 0});
    const int32_t decal = Manager().ExecuteTrace("Mark", &at, nullptr, -1, nullptr, nullptr);
    EXPECT_GE(decal, 0);
    DrawFrame();
    EXPECT_EQ(Pixel(Width / 2, Height / 2), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(Pixel(2, 2), (std::array<int, 3>{0, 0, 0}));

    StartTestRain();
    EXPECT_TRUE(Manager().DeleteTrace(decal));
    s_fNow += 20.0f;
    DrawFrame();
    int lit = 0;
    for (int y = 0; y < Height; y += 4)
        for (int x = 0; x < Width; x += 4)
            lit += Pixel(x, y)[0] > 0;
    EXPECT_GT(lit, 10) << "drops in the view";
}

// The guide's explosion at a wall: a sequence whose fireball (a white quad facing the camera,
// drawn 10 units nearer it than where it starts) starts a clipped scorch mark (red) at the same
// place. The mark lies on the surface and the fireball floats in front of it: the fireball shows
// over the mark, and the mark round it.
TEST_F(CFXDisplayTest, AFireballShowsOverTheScorchMarkItsSequenceStarts)
{
    m_Folder.WriteFile("red.png", SolidPNG(16, 16, 255, 0, 0));
    CFXTexture& red = m_pGlobal->StartTexture("Red");
    red.SetFile("red.png");
    red.AddFrame(0, 0, 16, 16);
    m_pGlobal->CreateElement(FXKindTrace, "Scorch", 0);
    CFXTraceDefinition& trace = *m_pGlobal->m_pCurTrace;
    trace.m_bClipped = true;
    trace.m_Width.Append(20.0f);
    trace.m_Height.Append(20.0f);
    trace.m_apTextures.push_back(&red);
    m_pGlobal->CloseCurrentElement();
    m_pGlobal->StartSequence("Boom");
    m_pGlobal->CreateElement(FXKindExpl, "", 0);
    CFXQuadElement& quad = *m_pGlobal->m_pCurQuad;
    quad.m_Width.Append(16.0f);
    quad.m_Height.Append(16.0f);
    quad.m_Offset.Append({0.0f, 0.0f, 10.0f});
    quad.SetDuration(1000.0f);
    quad.m_apTextures.push_back(m_pTexture);
    m_pGlobal->CloseCurrentElement();
    m_pGlobal->CreateElement(FXKindExecuteFX, "Scorch", CFXExecuteElement::StartsTrace);
    m_pGlobal->CloseCurrentElement();
    m_pGlobal->m_pCurSequence->SetDuration(2000.0f);
    m_pGlobal->m_pCurSequence->ComputeBounds();

    // At the origin, facing the camera (its normal towards it), as ExecuteFXNormal places it.
    CMatrix4 at;
    at.BuildFromDirection({0, 0, -1}, {0, 1, 0}, {0, 0, 0});
    Manager().ExecuteSeq("Boom", &at, nullptr, -1, nullptr, nullptr);
    for (float time : {1010.0f, 1100.0f, 1500.0f})
    {
        s_fNow = time;
        DrawFrame();
        EXPECT_EQ(Pixel(Width / 2, Height / 2), (std::array<int, 3> {255, 255, 255})) << "the fireball at " << time;
    }
    // Under it lies the mark: once the fireball has gone, the middle is red.
    s_fNow = 2500.0f;
    DrawFrame();
    EXPECT_EQ(Pixel(Width / 2, Height / 2), (std::array<int, 3> {255, 0, 0}));
}

// The sprite overlay drawn after the rain, as a level draws it: a movie centred on the screen
// goes on from frame to frame (shown one upload late) and ends; the one started anew in its
// place, as a looping sprite does, shows its first frame at once, never black.
TEST_F(CFXDisplayTest, AMovieOverTheRainPlaysToItsEndAndStartsAgainOnItsFirstFrame)
{
    SAVIFixture fixture;
    fixture.m_iWidth = 32;
    fixture.m_iHeight = 16;
    ASSERT_TRUE(WriteAVIFixture("three.avi", fixture));
    StartTestRain();
    constexpr int64_t Millisecond = CClock::CounterFrequency / 1000;
    CClock::UseManualTime(1000 * Millisecond);
    auto movie = std::make_unique<CMovieSpritePlayer>("three.avi", 0);
    std::vector<std::array<int, 3>> shown;
    for (int step = 0; step < 5; ++step)
    {
        if (movie->HasEnded())
            movie = std::make_unique<CMovieSpritePlayer>("three.avi", 0);
        BeginFrame();
        SetRenderViewport(0, 0, Width, Height);
        ClearFrame();
        m_pLevel->RenderMainPass();
        ASSERT_TRUE(BeginSpriteOverlay(Width, Height));
        movie->SetScreenSize(Width, Height);
        movie->Update();
        EndOverlay();
        CRenderProbe::Finish();
        shown.push_back(Pixel(Width / 2, Height / 2));
        s_fNow += 20.0f;
        CClock::AdvanceManual(100 * Millisecond);
    }
    CClock::UseRealTime();
    const std::array<int, 3> red = {255, 0, 0}, green = {0, 255, 0};
    EXPECT_EQ(shown, (std::vector<std::array<int, 3>> {red, red, green, green, red}));
    EXPECT_EQ(movie->GetCurrentFrame(), 0);
}

TEST_F(CFXDisplayTest, AGoingControlObjectTakesItsEffectsAlong)
{
    m_pGlobal->StartSequence("Halo");
    m_pGlobal->CreateElement(FXKindExpl, "", 0);
    m_pGlobal->m_pCurQuad->m_fRepeat = 50.0f;
    m_pGlobal->m_pCurQuad->m_apTextures.push_back(m_pTexture);
    m_pGlobal->CloseCurrentElement();
    m_pGlobal->m_pCurSequence->ComputeBounds();
    m_pGlobal->CreateElement(FXKindTrace, "Mark", 0);
    m_pGlobal->m_pCurTrace->m_apTextures.push_back(m_pTexture);
    m_pGlobal->CloseCurrentElement();
    m_pGlobal->CreateElement(FXKindParticleSystem, "", 0);
    CFXParticleSystemDefinition& system = *m_pGlobal->m_pCurParticleSystem;
    system.m_sName = "Trail";
    system.m_iParticleCount = 20;
    system.m_fParticleLifeTime = 5000.0f;
    system.m_fEmitterLifeTime = 5000.0f;
    m_pGlobal->CloseCurrentElement();

    auto* object = new CControlObject(static_cast<CScriptClass*>(nullptr), true);
    const CMatrix4 at = IdentityMatrix;
    Manager().ExecuteSeq("Halo", nullptr, object, -1, nullptr, nullptr);
    Manager().ExecuteParticle("Trail", nullptr, object, -1, nullptr, nullptr);
    const int32_t trace = Manager().ExecuteTrace("Mark", &at, object, -1, nullptr, nullptr);
    for (int frame = 0; frame < 4; ++frame)
    {
        s_fNow += 60.0f;
        DrawFrame();
    }
    EXPECT_GT(object->GetFXPlacementCount(), 4);
    delete object;
    EXPECT_TRUE(Manager().Sequences().Instances().empty());
    EXPECT_TRUE(Manager().Particles().Emitters().empty());
    EXPECT_FALSE(Manager().DeleteTrace(trace));
    s_fNow += 60.0f;
    DrawFrame();
}
}  // namespace
