#include "render/Lightmap.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "render/GLFunctionTable.h"
#include "render/MaterialManager.h"
#include "render/Mesh3DA.h"
#include "render/Render.h"
#include "render/TextureManager.h"
#include "render/VertexLighting.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr uint32_t LightmapMagic = 0x5F504D4C;  // "LMP_"
constexpr uint32_t MaxNameLength = 256;
// Width, height, texels, three corners and the node and triangle numbers.
constexpr uint64_t PieceFixedBytes = 4 + 4 + 24 + 4 + 4;
constexpr uint32_t FirstAtlasSide = 16;

// Copies the triangle half of a piece into the rectangle; mirrored turns it by 180 degrees.
void CopyTrianglePixels(CLightmapRect& rect, const CLightmapPiece& piece, bool bEven, bool bMirrored)
{
    const int64_t W = rect.m_uWidth, H = rect.m_uHeight, w = piece.m_uWidth;
    for (int64_t r = 0; r < int64_t(piece.m_uHeight); ++r)
    {
        const int64_t first = bEven ? 0 : std::max<int64_t>(w - r - 1, 0);
        const int64_t end = bEven ? w - r : w;
        const int64_t row = bMirrored ? H - 1 - r : (bEven ? r : r + 1);
        if (row < 0 || row >= H)
            continue;
        for (int64_t j = first; j < end; ++j)
        {
            const int64_t column = bMirrored ? W - 1 - j : j;
            if (column < 0 || column >= W)
                continue;
            std::memcpy(&rect.m_aTexels[size_t((row * W + column) * 3)], piece.m_pTexels + (r * w + j) * 3, 3);
        }
    }
}

// The piece's corner coordinates in the rectangle. A half sits one row lower when it lies in
// the upper-right part: odd pieces copied as they are, and every turned piece.
void MapPieceUVs(float out[6], const CLightmapRect& rect, const CLightmapPiece& piece, bool bEven, bool bMirrored)
{
    const float w = float(piece.m_uWidth), h = float(piece.m_uHeight);
    const float fOffset = (bEven && !bMirrored) ? 0.0f : 1.0f;
    for (int c = 0; c < 3; ++c)
    {
        float u = piece.m_afUV[2 * c], v = piece.m_afUV[2 * c + 1];
        if (bMirrored)
        {
            u = (1.0f - u) * w;
            v = (1.0f - v) * h + fOffset;
        }
        else
        {
            u = w * u;
            v = h * v + fOffset;
        }
        out[2 * c] = u / float(rect.m_uWidth);
        out[2 * c + 1] = v / float(rect.m_uHeight);
    }
}

}  // namespace

bool ParseLightmapFile(std::vector<uint8_t> image, CLightmapFile& out)
{
    out = {};
    CByteReader reader(image.data(), image.size());
    const uint32_t uMagic = reader.ReadU32();
    const uint32_t uVersion = reader.ReadU32();
    const uint32_t uNameLength = reader.ReadU32();
    if (reader.Failed() || uMagic != LightmapMagic || uVersion != CLightmapFile::Version ||
        uNameLength >= MaxNameLength || !reader.Skip(uNameLength))
        return false;
    reader.ReadU32();
    const uint32_t uNodes = reader.ReadU32();
    if (reader.Failed() || uint64_t(uNodes) * 4 > reader.Remaining())
        return false;
    std::vector<uint32_t> auCounts(uNodes);
    uint64_t uTotal = 0;
    for (uint32_t& count : auCounts)
    {
        count = reader.ReadU32();
        uTotal += count;
    }
    // Every piece takes at least its fixed fields: a total the file cannot hold is refused
    // before anything is reserved for it.
    if (uTotal > reader.Remaining() / PieceFixedBytes)
        return false;

    std::vector<CLightmapPiece> aPieces(static_cast<size_t>(uTotal));
    for (CLightmapPiece& piece : aPieces)
    {
        piece.m_uWidth = reader.ReadU32();
        piece.m_uHeight = reader.ReadU32();
        const uint64_t uTexelBytes = uint64_t(piece.m_uWidth) * piece.m_uHeight * 3;
        if (reader.Failed() || piece.m_uWidth == 0 || piece.m_uHeight == 0 || uTexelBytes > reader.Remaining())
            return false;
        piece.m_pTexels = reader.ReadSpan(size_t(uTexelBytes)).data();
        for (float& value : piece.m_afUV)
            value = reader.ReadF32();
        piece.m_uNode = reader.ReadU32();
        piece.m_uTriangle = reader.ReadU32();
        if (reader.Failed())
            return false;
    }
    out.m_aImage = std::move(image);  // the pieces' views stay valid: the buffer moves, not its bytes
    out.m_auTriangleCounts = std::move(auCounts);
    out.m_aPieces = std::move(aPieces);
    return true;
}

bool ReadLightmapFile(std::string_view path, CLightmapFile& out)
{
    std::vector<uint8_t> image;
    if (!CFileSystem::ReadWholeFile(path, image))
        return false;
    return ParseLightmapFile(std::move(image), out);
}

void CombineLightmapPieces(CLightmapRect& rect, const CLightmapPiece& first, bool bFirstEven,
                           const CLightmapPiece* pSecond, bool bSecondEven)
{
    rect.m_uWidth = first.m_uWidth;
    rect.m_uHeight = first.m_uHeight + 1;
    rect.m_uBitsPerPixel = 24;
    rect.m_aTexels.resize(size_t(rect.m_uWidth) * rect.m_uHeight * 3);
    // Texels no triangle covers keep a pattern that shows in the atlas.
    for (size_t i = 0; i < rect.m_aTexels.size(); ++i)
        rect.m_aTexels[i] = uint8_t(i);

    CopyTrianglePixels(rect, first, bFirstEven, false);
    MapPieceUVs(rect.m_aafPieceUV[0], rect, first, bFirstEven, false);
    if (pSecond)
    {
        const bool bMirrored = bFirstEven == bSecondEven;
        CopyTrianglePixels(rect, *pSecond, bSecondEven, bMirrored);
        MapPieceUVs(rect.m_aafPieceUV[1], rect, *pSecond, bSecondEven, bMirrored);
    }
}

namespace
{

// A node of the level-0 mesh that carries a lightmap, and where its pieces start in the file.
struct SLightmappedNode
{
    int m_iElement;
    const CMeshNode* m_pNode;
    size_t m_uFirstPiece;
};

// Where each triangle's picture went: its rectangle, and whether it is the rectangle's second.
struct SPlacement
{
    int m_iRect = -1;
    bool m_bSecond = false;
};

// Pairs the pieces of one node (pieces first .. first + n - 1) into rectangles: narrowest
// first, each with the next unused piece of the same size.
void PairNodePieces(const CLightmapFile& file, size_t first, size_t n, std::vector<CLightmapRect>& aRects,
                    std::vector<SPlacement>& aPlacements, std::vector<size_t>& aOrder, std::vector<bool>& aUsed)
{
    aOrder.resize(n);
    for (size_t i = 0; i < n; ++i)
        aOrder[i] = first + i;
    std::stable_sort(aOrder.begin(), aOrder.end(), [&file](size_t a, size_t b) {
        return file.m_aPieces[a].m_uWidth < file.m_aPieces[b].m_uWidth;
    });
    aUsed.assign(n, false);
    for (size_t i = 0; i < n; ++i)
    {
        if (aUsed[i])
            continue;
        aUsed[i] = true;
        const CLightmapPiece& a = file.m_aPieces[aOrder[i]];
        // Only a piece of the same size fits the rectangle made for the first.
        size_t partner = n;
        for (size_t j = i + 1; j < n && partner == n; ++j)
        {
            const CLightmapPiece& b = file.m_aPieces[aOrder[j]];
            if (!aUsed[j] && b.m_uWidth == a.m_uWidth && b.m_uHeight == a.m_uHeight)
                partner = j;
        }
        const int iRect = int(aRects.size());
        CLightmapRect& rect = aRects.emplace_back();
        aPlacements[aOrder[i]] = {iRect, false};
        if (partner < n)
        {
            aUsed[partner] = true;
            const CLightmapPiece& b = file.m_aPieces[aOrder[partner]];
            CombineLightmapPieces(rect, a, a.m_uTriangle % 2 == 0, &b, b.m_uTriangle % 2 == 0);
            aPlacements[aOrder[partner]] = {iRect, true};
        }
        else
            CombineLightmapPieces(rect, a, a.m_uTriangle % 2 == 0, nullptr, false);
    }
}

// Packs the rectangles into a square atlas that doubles from 16 x 16 until they fit; false
// when they would need a side above maxSide.
bool PackAtlas(CImage& atlas, std::vector<CLightmapRect>& aRects, std::string_view path, uint32_t maxSide)
{
    uint32_t widest = 0, tallest = 0;
    uint64_t area = 0;
    for (const CLightmapRect& rect : aRects)
    {
        widest = std::max(widest, rect.m_uWidth);
        tallest = std::max(tallest, rect.m_uHeight);
        area += uint64_t(rect.m_uWidth) * rect.m_uHeight;
    }
    CLightmapPacker packer;
    for (uint64_t uSide = FirstAtlasSide;; uSide *= 2)
    {
        if (uSide > maxSide)
        {
            CrashLogPrintf("Lightmap [%.*s] does not fit a %u x %u atlas!\n", int(path.size()), path.data(), maxSide,
                           maxSide);
            return false;
        }
        if (uSide > 256)
            CrashLogPrintf("Warning: lightmap packing: lightmap size [%d]\n", int(uSide));
        if (uSide > 1024)
            CrashLogPrintf("Warning: lightmap packing: lightmap size [%d]\n", int(uSide));
        // A side that cannot hold the widest, the tallest or all of them together is passed over
        // without making its image.
        if (widest > uSide || tallest > uSide || area > uSide * uSide)
            continue;
        atlas.m_uWidth = atlas.m_uHeight = uint32_t(uSide);
        atlas.m_uBitsPerPixel = 24;
        atlas.m_aPixels.assign(size_t(uSide) * size_t(uSide) * 3, 0);
        int iUsed = 0;
        if (packer.Pack(&atlas, 1, &iUsed, aRects.data(), int(aRects.size())))
            return true;
    }
}

}  // namespace

// One shared lightmap texture: models' atlases placed on shelves, each with a border of its
// edge texels so that filtering never reaches a neighbour's. Its material is shared by every
// model on it; the page goes when its last model does.
struct CLightmapPage
{
    CImage m_Image;
    uint32_t m_uShelfX = 0, m_uShelfY = 0, m_uShelfHeight = 0;
    bool m_bOwn = false;    // holds one atlas too large for a shared page
    bool m_bDirty = true;   // took atlases since its last upload
    int m_iSets = 0;
    CTextureEntry* m_pTexture = nullptr;
};

namespace
{
std::vector<std::unique_ptr<CLightmapPage>>& LightmapPages()
{
    static std::vector<std::unique_ptr<CLightmapPage>> pages;
    return pages;
}

// A free rectangle of w x h on the page's shelves; false when it does not fit any more.
bool AllocateOnPage(CLightmapPage& page, uint32_t w, uint32_t h, uint32_t& x, uint32_t& y)
{
    const uint32_t side = page.m_Image.m_uWidth;
    if (page.m_uShelfX + w > side)
    {
        page.m_uShelfY += page.m_uShelfHeight;
        page.m_uShelfX = 0;
        page.m_uShelfHeight = 0;
    }
    if (w > side || page.m_uShelfY + h > side)
        return false;
    x = page.m_uShelfX;
    y = page.m_uShelfY;
    page.m_uShelfX += w;
    page.m_uShelfHeight = std::max(page.m_uShelfHeight, h);
    return true;
}

// A page of side x side texels: black, or the texels given (side x side x 3 of them).
CLightmapPage* NewPage(uint32_t side, bool own, CTextureManager& textures, std::vector<uint8_t> texels = {})
{
    auto page = std::make_unique<CLightmapPage>();
    page->m_bOwn = own;
    page->m_Image.m_uWidth = page->m_Image.m_uHeight = side;
    page->m_Image.m_uBitsPerPixel = 24;
    if (texels.size() == size_t(side) * side * 3)
        page->m_Image.m_aPixels = std::move(texels);
    else
        page->m_Image.m_aPixels.assign(size_t(side) * side * 3, 0);
    page->m_pTexture =
        textures.LoadTexture(UploadLightmapAtlas, page.get(), false, eTextureInterface, eFilterBilinearNoMipmaps);
    LightmapPages().push_back(std::move(page));
    return LightmapPages().back().get();
}

// Places the atlas (with a one-texel border) on a page; transform gets the scale and offset that
// turn atlas coordinates into the page's.
CLightmapPage* PlaceOnPage(CImage& atlas, float (&transform)[4], CTextureManager& textures)
{
    const uint32_t w = atlas.m_uWidth + 2, h = atlas.m_uHeight + 2;
    CLightmapPage* page = nullptr;
    uint32_t x = 0, y = 0;
    if (w > LightmapPageSide || h > LightmapPageSide)
    {
        // An atlas too large to share is its own page, as large as it and no larger (it may be
        // as large as the context allows); its edges are clamped instead of bordered.
        page = NewPage(atlas.m_uWidth, true, textures, std::move(atlas.m_aPixels));
        atlas.m_aPixels.clear();
        std::fill(std::begin(transform), std::end(transform), 0.0f);
        transform[0] = transform[1] = 1.0f;
        ++page->m_iSets;
        return page;
    }
    else
    {
        for (const std::unique_ptr<CLightmapPage>& candidate : LightmapPages())
            if (!candidate->m_bOwn && AllocateOnPage(*candidate, w, h, x, y))
            {
                page = candidate.get();
                break;
            }
        if (!page)
        {
            page = NewPage(LightmapPageSide, false, textures);
            AllocateOnPage(*page, w, h, x, y);
        }
    }
    // The atlas inside, each border texel a copy of the nearest edge texel.
    const uint32_t side = page->m_Image.m_uWidth;
    for (uint32_t row = 0; row < h; ++row)
    {
        const uint32_t sourceRow = std::min(std::max(row, 1u) - 1, atlas.m_uHeight - 1);
        for (uint32_t column = 0; column < w; ++column)
        {
            const uint32_t sourceColumn = std::min(std::max(column, 1u) - 1, atlas.m_uWidth - 1);
            std::memcpy(&page->m_Image.m_aPixels[((size_t(y) + row) * side + x + column) * 3],
                        &atlas.m_aPixels[(size_t(sourceRow) * atlas.m_uWidth + sourceColumn) * 3], 3);
        }
    }
    const float fSide = float(side);
    transform[0] = float(atlas.m_uWidth) / fSide;
    transform[1] = float(atlas.m_uHeight) / fSide;
    transform[2] = float(x + 1) / fSide;
    transform[3] = float(y + 1) / fSide;
    page->m_bDirty = true;
    ++page->m_iSets;
    return page;
}
}  // namespace

CLightmapSet::~CLightmapSet()
{
    if (CMaterialManager* pMaterials = CMaterialManager::Instance())
        pMaterials->Release(m_pMaterial);
    // The page's texture went with its material's last reference: the page goes with its last set.
    if (m_pPage && --m_pPage->m_iSets == 0)
        std::erase_if(LightmapPages(), [this](const std::unique_ptr<CLightmapPage>& page) { return page.get() == m_pPage; });
}

void UploadLightmapAtlas(CTextureEntry* pEntry, void* pPage)
{
    CMaterialManager* pMaterials = CMaterialManager::Instance();
    auto* page = static_cast<CLightmapPage*>(pPage);
    if (pMaterials && pMaterials->GetTextureManager() &&
        pMaterials->GetTextureManager()->UploadImage(pEntry, page->m_Image))
    {
        page->m_bDirty = false;
        // Still bound: an atlas alone on its page has no border to filter into at its edges.
        if (page->m_bOwn)
            ClampBoundTexture();
    }
}

void UploadLightmapPages()
{
    for (const std::unique_ptr<CLightmapPage>& page : LightmapPages())
        if (page->m_bDirty)
            UploadLightmapAtlas(page->m_pTexture, page.get());
}

int GetLightmapPageCount()
{
    return int(LightmapPages().size());
}

std::unique_ptr<CLightmapSet> LoadLightmaps(CMesh3DA* const* apLevels, int iLevelCount, std::string_view path,
                                            std::vector<const float*>& aElementCoords,
                                            std::unique_ptr<CVertexLighting>* apVertexLighting)
{
    if (iLevelCount <= 0 || !apLevels[0])
        return nullptr;
    CMesh3DA& mesh = *apLevels[0];
    aElementCoords.assign(size_t(mesh.GetElementCount()), nullptr);
    AddVertexLightingFile(apLevels, iLevelCount, path, apVertexLighting);

    CLightmapFile file;
    if (!ReadLightmapFile(path, file))
        return nullptr;

    // Static, visible nodes of the level-0 mesh, each with as many pieces as it has triangles,
    // numbered in order: anything else is another mesh's lightmap.
    auto mismatch = [path]() {
        CrashLogPrintf("Lightmap [%.*s] doesnt match object structure!\n", int(path.size()), path.data());
        return nullptr;
    };
    std::vector<SLightmappedNode> aNodes;
    size_t uNextPiece = 0;
    for (int e = 0; e < mesh.GetElementCount(); ++e)
    {
        const CMeshNode* pNode = mesh.GetElements()[e].m_apNode[0];
        if (!pNode || IsHiddenNode(*pNode) || pNode->HasAnimatedTrack())
            continue;
        const size_t k = aNodes.size();
        if (k >= file.m_auTriangleCounts.size())
            return mismatch();
        const uint32_t n = file.m_auTriangleCounts[k];
        if (n != pNode->GetTriangleCount() || n > file.m_aPieces.size() - uNextPiece)
            return mismatch();
        for (uint32_t t = 0; t < n; ++t)
        {
            const CLightmapPiece& piece = file.m_aPieces[uNextPiece + t];
            if (piece.m_uNode != k || piece.m_uTriangle != t)
                return mismatch();
        }
        aNodes.push_back({e, pNode, uNextPiece});
        uNextPiece += n;
    }
    const size_t uTriangles = uNextPiece;
    if (uTriangles == 0)
        return nullptr;

    std::vector<CLightmapRect> aRects;
    std::vector<SPlacement> aPlacements(file.m_aPieces.size());
    std::vector<size_t> aOrder;
    std::vector<bool> aUsed;
    for (const SLightmappedNode& node : aNodes)
        PairNodePieces(file, node.m_uFirstPiece, node.m_pNode->GetTriangleCount(), aRects, aPlacements, aOrder, aUsed);

    // The atlas may grow as large as the context takes a texture; without a context (tools)
    // no larger than LightmapUnboundAtlasSide.
    CMaterialManager* pMaterials = CMaterialManager::Instance();
    CTextureManager* pTextures = pMaterials ? pMaterials->GetTextureManager() : nullptr;
    const uint32_t maxSide =
        pTextures ? uint32_t(std::max(pTextures->GetMaxTextureSize(), 1)) : LightmapUnboundAtlasSide;
    auto pSet = std::make_unique<CLightmapSet>();
    if (!PackAtlas(pSet->m_Atlas, aRects, path, maxSide))
        return nullptr;

    // The arrays hold the lightmapped triangles, as many as the file paired with nodes.
    pSet->m_afVertices.resize(uTriangles * 9);
    pSet->m_afCoords.resize(uTriangles * 6);
    size_t uTriangle = 0;
    for (const SLightmappedNode& node : aNodes)
    {
        CMatrix4 matrix;
        mesh.GetFile().NodeBindMatrix(node.m_pNode->GetIndex(), matrix);
        aElementCoords[size_t(node.m_iElement)] = &pSet->m_afCoords[uTriangle * 6];
        for (uint32_t t = 0; t < node.m_pNode->GetTriangleCount(); ++t, ++uTriangle)
        {
            uint16_t auCorner[3];
            node.m_pNode->GetTriangle(t, auCorner);
            for (int c = 0; c < 3; ++c)
            {
                const CVector3 local = node.m_pNode->GetPosition(auCorner[c]);
                CVector3 world;
                CMathDispatch::TransformPoint(&world, &matrix, &local);
                float* pVertex = &pSet->m_afVertices[(uTriangle * 3 + size_t(c)) * 3];
                pVertex[0] = world.x;
                pVertex[1] = world.y;
                pVertex[2] = world.z;
            }
            const SPlacement& placement = aPlacements[node.m_uFirstPiece + t];
            const float* pAtlasUV = aRects[size_t(placement.m_iRect)].m_aafAtlasUV[placement.m_bSecond ? 1 : 0];
            std::copy(pAtlasUV, pAtlasUV + 6, &pSet->m_afCoords[uTriangle * 6]);
        }
    }

    CElementArrays& arrays = pSet->m_Arrays;
    arrays.m_pVertices = pSet->m_afVertices.data();
    arrays.m_apTexCoords[0] = pSet->m_afCoords.data();
    arrays.m_iVertexCount = int32_t(uTriangles * 3);
    arrays.m_iDrawCount = int32_t(uTriangles * 3);
    arrays.m_iPrimitive = GL_TRIANGLES;
    arrays.m_iLightmapSet = -1;

    if (pTextures)
    {
        pSet->m_pPage = PlaceOnPage(pSet->m_Atlas, pSet->m_afPageTransform, *pTextures);
        pSet->m_afPageCoords.resize(pSet->m_afCoords.size());
        for (size_t i = 0; i < pSet->m_afCoords.size(); i += 2)
        {
            pSet->m_afPageCoords[i] = pSet->PageU(pSet->m_afCoords[i]);
            pSet->m_afPageCoords[i + 1] = pSet->PageV(pSet->m_afCoords[i + 1]);
        }
        arrays.m_apTexCoords[0] = pSet->m_afPageCoords.data();
        // Every model of the page draws with the same material: the first one made it, with the
        // page's texture reference; later ones take a reference of it.
        CMaterialLayer layer;
        layer.m_iState = 0x2500;
        layer.m_iStageCount = 1;
        layer.m_aStages[0].m_iEnvMode = GL_MODULATE;
        layer.m_aStages[0].m_iTexCoordSet = 0;
        layer.m_aStages[0].m_pTexture = pSet->m_pPage->m_pTexture;
        pSet->m_pMaterial = pMaterials->Get(&layer, 1, 1, -1);
    }
    return pSet;
}
