#pragma once

#include "render/ElementArrays.h"
#include "render/ImageLib.h"
#include "render/LightmapPacker.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class CMesh3DA;
class CTextureEntry;
class CVertexLighting;
struct CLightmapPage;
struct CMaterial;

// Precomputed lighting of static meshes. A "LMP_" file holds one small RGB picture per
// triangle of every lightmapped node; at load the pictures of two triangles of equal size
// share one rectangle, the rectangles are packed into one square atlas that grows from
// 16 x 16 until everything fits, and every triangle gets atlas coordinates.

// One triangle's picture. Even triangle numbers fill the lower-left half of the picture (row r
// holds texels 0 to w - r - 1), odd ones the upper-right half (texels w - r - 1 to w - 1).
struct CLightmapPiece
{
    uint32_t m_uWidth = 0;
    uint32_t m_uHeight = 0;
    const uint8_t* m_pTexels = nullptr;  // width x height x 3 bytes, inside the file image
    float m_afUV[6] = {};                // the triangle's corners, 0..1 of the picture
    uint32_t m_uNode = 0;                // position among the lightmapped nodes
    uint32_t m_uTriangle = 0;            // triangle within that node
};

// A "LMP_" file, checked whole: every count and size fits the bytes present.
struct CLightmapFile
{
    static constexpr uint32_t Version = 256;

    std::vector<uint8_t> m_aImage;
    std::vector<uint32_t> m_auTriangleCounts;  // per lightmapped node
    std::vector<CLightmapPiece> m_aPieces;     // views into m_aImage
};

// Reads and checks a "LMP_" file; false, without a message, when it does not open or does not
// hold what its header declares.
bool ReadLightmapFile(std::string_view path, CLightmapFile& out);
bool ParseLightmapFile(std::vector<uint8_t> image, CLightmapFile& out);

// Builds the rectangle of one piece, or of two pieces of the same size: as wide as the first
// and one row higher. The second piece is turned by 180 degrees when both fill the same half.
void CombineLightmapPieces(CLightmapRect& rect, const CLightmapPiece& first, bool bFirstEven,
                           const CLightmapPiece* pSecond, bool bSecondEven);

// A model's lightmap: its lightmapped triangles with atlas coordinates, the atlas image and the
// material that draws them over the lit geometry. With a material manager the atlas goes into a
// page shared with other models' atlases (one texture, so that models of a mesh draw without
// changing textures): the arrays (set 0) then hold page coordinates, and PageCoordinate turns
// atlas coordinates into the page's. An atlas too large to share is a page of its own and moves
// its texels there: GetAtlas then keeps its size only. Releases its material and its place on
// the page when destroyed.
class CLightmapSet
{
public:
    CLightmapSet() = default;
    ~CLightmapSet();
    CLightmapSet(const CLightmapSet&) = delete;
    CLightmapSet& operator=(const CLightmapSet&) = delete;

    const CElementArrays& GetArrays() const { return m_Arrays; }
    const CImage& GetAtlas() const { return m_Atlas; }
    CMaterial* GetMaterial() const { return m_pMaterial; }
    int GetTriangleCount() const { return m_Arrays.m_iDrawCount / 3; }
    bool IsOnPage() const { return m_pPage != nullptr; }
    // An atlas coordinate (u or v) on the page; the same when the set has no page.
    float PageU(float u) const { return m_afPageTransform[0] * u + m_afPageTransform[2]; }
    float PageV(float v) const { return m_afPageTransform[1] * v + m_afPageTransform[3]; }

private:
    friend std::unique_ptr<CLightmapSet> LoadLightmaps(CMesh3DA* const*, int, std::string_view,
                                                       std::vector<const float*>&,
                                                       std::unique_ptr<CVertexLighting>*);
    friend void UploadLightmapAtlas(CTextureEntry* pEntry, void* pSet);

    CElementArrays m_Arrays;
    std::vector<float> m_afVertices;
    std::vector<float> m_afCoords;      // in the atlas
    std::vector<float> m_afPageCoords;  // on the page, when there is one
    float m_afPageTransform[4] = {1.0f, 1.0f, 0.0f, 0.0f};  // scale u, scale v, offset u, offset v
    CImage m_Atlas;
    CMaterial* m_pMaterial = nullptr;
    CLightmapPage* m_pPage = nullptr;
};

// Side of the shared lightmap pages; an atlas larger than a page (with its border) gets a page
// of its own.
constexpr uint32_t LightmapPageSide = 1024;
// Uploads the pages that took new atlases since the last call; before a frame's drawing.
void UploadLightmapPages();
// The pages alive (tests).
int GetLightmapPageCount();

// The atlas grows up to the largest texture the context takes; packing that needs more gives up
// and the model is drawn unlit. Without a texture manager (no context: tools, fuzzing) the
// atlas grows no larger than this.
constexpr uint32_t LightmapUnboundAtlasSide = 4096;

// Reads the vertex lighting beside the lightmap (into apVertexLighting, one slot per level),
// then the lightmap of the level-0 mesh. aElementCoords gets one slot per element of the
// level-0 mesh: for each lightmapped element, its first triangle's atlas coordinates (six
// floats per triangle) in the set; null for the others. Null when there is no usable lightmap.
std::unique_ptr<CLightmapSet> LoadLightmaps(CMesh3DA* const* apLevels, int iLevelCount, std::string_view path,
                                            std::vector<const float*>& aElementCoords,
                                            std::unique_ptr<CVertexLighting>* apVertexLighting);

// A page texture's fill callback: uploads the page's image, again after every context change.
void UploadLightmapAtlas(CTextureEntry* pEntry, void* pPage);
