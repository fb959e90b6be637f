// What effects cost in memory: a piece mesh (a plate of about 400 KB cut 16 x 16), and a running
// particle emitter's frames. This program counts the blocks and bytes that operator new hands out
// and takes back, so it holds these tests alone.
#include "MeshFixtures.h"
#include "TestEngine.h"
#include "TestSupport.h"
#include "fx/FXManagers.h"
#include "fx/FXMeshElement.h"
#include "fx/FXParticleSystemDefinition.h"
#include "fx/FXQuadElement.h"
#include "fx/FXTexture.h"
#include "render/Render.h"
#include "render/RenderStateCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<int64_t> g_iLiveBytes {0};
std::atomic<int64_t> g_iAllocations {0};
// Each block carries its size in front of it.
constexpr size_t Header = 16;

void* Allocate(std::size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + Header));
    if (!block)
        return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    g_iLiveBytes += int64_t(size);
    ++g_iAllocations;
    return block + Header;
}

void Free(void* data)
{
    if (!data)
        return;
    unsigned char* block = static_cast<unsigned char*>(data) - Header;
    g_iLiveBytes -= int64_t(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}
}  // namespace

void* operator new(std::size_t size)
{
    if (void* data = Allocate(size))
        return data;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void operator delete(void* data) noexcept
{
    Free(data);
}
void operator delete[](void* data) noexcept
{
    Free(data);
}
void operator delete(void* data, std::size_t) noexcept
{
    Free(data);
}
void operator delete[](void* data, std::size_t) noexcept
{
    Free(data);
}
void operator delete(void* data, const std::nothrow_t&) noexcept
{
    Free(data);
}
void operator delete[](void* data, const std::nothrow_t&) noexcept
{
    Free(data);
}

namespace
{
// A flat plate of n x n quads in the xy plane, one unit a quad.
CFixtureMesh Plate(int n)
{
    CFixtureNode node;
    node.m_sName = "Plate";
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            node.m_aPositions.push_back({float(x), float(y), 0.0f});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const auto v = [n](int i, int j) { return uint16_t(j * (n + 1) + i); };
            node.m_aTriangles.push_back({v(x, y), v(x + 1, y), v(x + 1, y + 1)});
            node.m_aTriangles.push_back({v(x, y), v(x + 1, y + 1), v(x, y + 1)});
        }
    CFixtureMesh mesh;
    mesh.m_aNodes.push_back(node);
    return mesh;
}

TEST(FXPieceMemory, TheCellsOfAPieceMeshShareTheWholeMeshsVertices)
{
    CTestFolder folder;
    const std::vector<uint8_t> image = WriteMesh3DA(Plate(100));
    ASSERT_GT(image.size(), 380u * 1024u);
    ASSERT_LT(image.size(), 440u * 1024u);
    folder.WriteFile("plate.3da", image);

    // The whole mesh loaded once.
    int64_t before = g_iLiveBytes;
    CMesh3DA* whole = CreateEffectMesh(image, "plate.3da");
    ASSERT_NE(whole, nullptr);
    const int64_t wholeBytes = g_iLiveBytes - before;
    DeleteEffectMesh(whole);

    // The definition holds the whole mesh and its 256 pieces.
    before = g_iLiveBytes;
    {
        CFXMeshDefinition pieces;
        pieces.m_sMeshFile = "plate.3da";
        pieces.m_afGrid[0] = pieces.m_afGrid[1] = 16;
        ASSERT_TRUE(pieces.LoadPieces());
        ASSERT_EQ(pieces.m_iPieceCount, 256);
        int triangles = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                std::vector<float> corners;
                ASSERT_NE(pieces.GetPiece(x, y, 0), nullptr);
                CollectMeshTriangles(*pieces.GetPiece(x, y, 0), corners);
                triangles += int(corners.size() / 9);
            }
        EXPECT_EQ(triangles, 2 * 100 * 100);  // every triangle in one piece
        const int64_t pieceBytes = g_iLiveBytes - before - wholeBytes;
        EXPECT_LT(pieceBytes, 2 * wholeBytes) << "256 pieces: " << pieceBytes << " bytes, the whole mesh "
                                               << wholeBytes;
    }
}

// --- Particle emitters ----------------------------------------------------------------------------

float s_fNow = 0.0f;
float TestClock()
{
    return s_fNow;
}

// The managers pass the state cache through to the objects, which draw through the renderer's
// contract and never touch it: without a display there is none to give.
CRenderStateCache& NoCache()
{
    alignas(64) static unsigned char storage[sizeof(CRenderStateCache)];
    return *reinterpret_cast<CRenderStateCache*>(storage);
}

// A continuous emitter that holds its count replaces the particles that die every frame: once
// it holds the count, its frames (update, emission, death, the camera-facing quads gathered for
// drawing) allocate nothing, whatever the count; quads facing the camera and flat ones alike.
TEST(FXEmitterMemory, AContinuousEmitterHoldingItsCountAllocatesNothingInItsFrames)
{
    struct SCase
    {
        int32_t m_iCount;
        float m_fLifeMs;
        bool m_bTowardsCamera;
    };
    for (const SCase& c : {SCase {300, 1000.0f, true}, SCase {5000, 500.0f, true}, SCase {300, 1000.0f, false}})
    {
        SCOPED_TRACE(testing::Message() << c.m_iCount << " alive, facing the camera " << c.m_bTowardsCamera);
        s_fNow = 1000.0f;
        SetFXClock(TestClock);
        CTestEngine engine;
        auto* global = new CFXGlobalManager;
        engine->m_FXGlobalManager.Adopt(global);
        CFXTexture& texture = global->StartTexture("Dot");
        texture.m_iWidth = texture.m_iHeight = 16;
        texture.AddFrame(0, 0, 16, 16);
        global->CreateElement(FXKindParticleSystem, "", 0);
        CFXParticleSystemDefinition& system = *global->m_pCurParticleSystem;
        system.m_sName = "Sparks";
        system.m_iParticleCount = c.m_iCount;
        system.m_bContinuous = true;
        system.m_fParticleLifeTime = c.m_fLifeMs;
        system.m_fEmitterLifeTime = FLT_MAX;
        system.m_fParticleVelocity = 50.0f;
        system.m_afDirVariation[0] = system.m_afDirVariation[1] = 60.0f;
        auto* quad = new CFXQuadElement;
        quad->m_Width.Append(4.0f);
        quad->m_Height.Append(4.0f);
        quad->m_bTowardsCamera = c.m_bTowardsCamera;
        quad->m_apTextures.push_back(&texture);
        system.SetParticle(CFXParticleSystemDefinition::ParticleQuad, quad);
        {
            CFXManager effects;
            const CMatrix4 placement = IdentityMatrix;
            effects.ExecuteParticle("Sparks", &placement, nullptr, -1, nullptr, nullptr);
            ASSERT_EQ(effects.Particles().Emitters().size(), 1u);
            const CElementArray& emitter = *effects.Particles().Emitters()[0];
            const auto frame = [&] {
                s_fNow += 16.0f;
                effects.UpdateManagers(NoCache());
                effects.Update(NoCache());
                effects.Render(NoCache());
            };
            // Twice a life time: the first particles have died and been replaced.
            for (float start = s_fNow; s_fNow < start + 2.0f * c.m_fLifeMs;)
                frame();
            ASSERT_GE(emitter.GetUsedCount(), c.m_iCount * 95 / 100);
            const int64_t before = g_iAllocations;
            int32_t fewest = c.m_iCount;
            for (int k = 0; k < 120; ++k)
            {
                frame();
                fewest = std::min(fewest, emitter.GetUsedCount());
            }
            EXPECT_EQ(g_iAllocations - before, 0) << "blocks allocated in 120 frames";
            EXPECT_GE(fewest, c.m_iCount * 95 / 100) << "the emitter kept emitting";
        }
        SetFXClock(nullptr);
    }
}
}  // namespace
