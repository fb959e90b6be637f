/*
 * Load decodes a picture into one pixel block, CutIntoTiles copies it into padded square tiles,
 * and each tile gets a procedural texture that ReloadTile fills from the tile's own pixels. The
 * textures hold the addresses of elements of m_aTiles as callback data, so that vector must not be
 * resized while they exist. Draw walks the same grid and asks GetTileQuad for each tile's corners
 * and texture extent.
 */
#include "ui/TiledImage.h"

#include "core/EngineGlobals.h"
#include "render/Render.h"

#include <algorithm>
#include <cstring>

namespace
{
CTextureManager* TiledTextures()
{
    return EngineManager(&CEngineGlobals::m_TextureManager);
}
}  // namespace

bool CTiledImage::Load(const char* file, std::string* why)
{
    m_fAlpha = 1.0f;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    if (!file || !LoadImageRGBA(file, width, height, pixels, why))
        return false;
    CutIntoTiles(pixels.data(), width, height);
    // Without a texture manager the tiles keep their pixels but get no texture, and the result is
    // still true.
    if (CTextureManager* textures = TiledTextures())
        for (STile& tile : m_aTiles)
            tile.m_pTexture = LoadProceduralTexture(*textures, &ReloadTile, &tile, false, eTextureInterface, 0);
    return true;
}

void CTiledImage::CutIntoTiles(const uint8_t* pixels, int width, int height)
{
    // The old textures must go first, as their callbacks point into the vector resized below.
    Release();
    m_iWidth = width;
    m_iHeight = height;
    // Rounded up, so a partly filled tile counts: 640 x 480 gives 895 / 256 = 3 columns and 735 /
    // 256 = 2 rows.
    m_iColumns = (width + TileSize - 1) / TileSize;
    m_iRows = (height + TileSize - 1) / TileSize;
    m_aTiles.resize(size_t(m_iColumns) * size_t(m_iRows));
    for (int row = 0; row < m_iRows; ++row)
        for (int column = 0; column < m_iColumns; ++column)
        {
            STile& tile = m_aTiles[size_t(row) * size_t(m_iColumns) + size_t(column)];
            tile.m_aPixels.assign(size_t(TileSize) * TileSize * 4, 0);
            // At a width of 640, column 2 copies min(256, 640 - 512) = 128 pixels of each line.
            const int copyWidth = std::min(TileSize, width - column * TileSize);
            const int copyHeight = std::min(TileSize, height - row * TileSize);
            for (int y = 0; y < copyHeight; ++y)
            {
                const uint8_t* source =
                    pixels + (size_t(row * TileSize + y) * size_t(width) + size_t(column) * TileSize) * 4;
                memcpy(tile.m_aPixels.data() + size_t(y) * TileSize * 4, source, size_t(copyWidth) * 4);
            }
        }
}

void CTiledImage::ReloadTile(CTextureEntry* entry, void* userData)
{
    const STile* tile = static_cast<const STile*>(userData);
    CTextureManager* textures = TiledTextures();
    if (!textures || !tile)
        return;
    // The upload consumes the vector it is given, so it gets a copy and the tile can serve a later
    // reload.
    std::vector<uint8_t> pixels = tile->m_aPixels;
    if (!UploadTexturePixels(*textures, entry, TileSize, TileSize, std::move(pixels)))
        return;
    // Both settings act on the bound texture, so they come after the upload.
    SetBoundTextureNearest();
    ClampBoundTexture();
}

void CTiledImage::Release()
{
    if (CTextureManager* textures = TiledTextures())
        for (STile& tile : m_aTiles)
            if (tile.m_pTexture)
                ReleaseTexture(*textures, tile.m_pTexture);
    m_aTiles.clear();
    m_iColumns = 0;
    m_iRows = 0;
    m_iWidth = 0;
    m_iHeight = 0;
}

void CTiledImage::GetTileQuad(int row, int column, float x, float y, float (&quad)[6]) const
{
    const float size = float(TileSize);
    quad[0] = x + size * float(column);
    quad[1] = y + size * float(row);
    // The last column and row end with the picture, their texture part way across.
    const bool lastColumn = column == m_iColumns - 1;
    const bool lastRow = row == m_iRows - 1;
    // At a width of 640, column 2 ends at x + 640, not x + 768, and its u is (640 - 512) / 256 =
    // 0.5.
    quad[2] = lastColumn ? x + float(m_iWidth) : x + size * float(column + 1);
    quad[3] = lastRow ? y + float(m_iHeight) : y + size * float(row + 1);
    quad[4] = lastColumn ? float(m_iWidth - TileSize * column) / size : 1.0f;
    quad[5] = lastRow ? float(m_iHeight - TileSize * row) / size : 1.0f;
}

void CTiledImage::Draw(float x, float y, float z) const
{
    SetOverlayColor(1.0f, 1.0f, 1.0f, m_fAlpha);
    static const uint16_t Indices[4] = {0, 1, 2, 3};
    for (int row = 0; row < m_iRows; ++row)
        for (int column = 0; column < m_iColumns; ++column)
        {
            float quad[6];
            GetTileQuad(row, column, x, y, quad);
            // Corners run top left, top right, bottom right, bottom left; texCoords must keep the
            // same order.
            const float positions[12] = {quad[0], quad[1], z, quad[2], quad[1], z,
                                         quad[2], quad[3], z, quad[0], quad[3], z};
            const float texCoords[8] = {0.0f, 0.0f, quad[4], 0.0f, quad[4], quad[5], 0.0f, quad[5]};
            BindOverlayTexture(m_aTiles[size_t(row) * size_t(m_iColumns) + size_t(column)].m_pTexture);
            DrawOverlayQuads(positions, texCoords, Indices, 4);
        }
}
