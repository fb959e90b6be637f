// What a piece mesh costs: a plate of about 400 KB cut 16 x 16. This program counts the bytes
// that operator new hands out and takes back, so it holds this test alone.
#include "MeshFixtures.h"
#include "TestSupport.h"
#include "fx/FXMeshElement.h"
#include "render/Render.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<int64_t> g_iLiveBytes {0};
// Each block carries its size in front of it.
constexpr size_t Header = 16;

void* Allocate(std::size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + Header));
    if (!block)
        return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    g_iLiveBytes += int64_t(size);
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
}  // namespace
