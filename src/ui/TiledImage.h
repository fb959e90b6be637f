#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTextureEntry;

// A sprite's background: a picture of any size cut into 256 x 256 tiles, one texture each, drawn
// as one quad per tile from the sprite's corner. The parts of the edge tiles outside the picture
// are left clear and are not drawn. Owned by its sprite.
class CTiledImage
{
public:
    static constexpr int TileSize = 256;

    CTiledImage() = default;
    ~CTiledImage() { Release(); }
    CTiledImage(const CTiledImage&) = delete;
    CTiledImage& operator=(const CTiledImage&) = delete;

    // Alpha 1; the picture (JPEG, PNG or uncompressed TGA) cut into tiles, each uploaded as a
    // texture. false, with no tiles and a size of 0 x 0, when it cannot be read (why in why, when
    // one is given).
    bool Load(const char* file, std::string* why = nullptr);
    // Each tile's texture released and the tiles freed.
    void Release();
    // The tiles from (x, y) at depth z, in the overlay pass, coloured (1, 1, 1, alpha).
    void Draw(float x, float y, float z) const;

    // Tile (row, column) of pixels (32 bits, top row first), columns x rows of them, each
    // TileSize x TileSize: the picture's pixels at their place, the rest clear.
    void CutIntoTiles(const uint8_t* pixels, int width, int height);

    void SetAlpha(float alpha) { m_fAlpha = alpha; }
    float GetAlpha() const { return m_fAlpha; }
    int GetWidth() const { return m_iWidth; }
    int GetHeight() const { return m_iHeight; }
    int GetColumns() const { return m_iColumns; }
    int GetRows() const { return m_iRows; }
    int GetTileCount() const { return int(m_aTiles.size()); }
    const std::vector<uint8_t>& GetTile(int index) const { return m_aTiles[size_t(index)].m_aPixels; }
    const CTextureEntry* GetTexture(int index) const { return m_aTiles[size_t(index)].m_pTexture; }

    // The corners of tile (row, column) on the screen from (x, y) and its texture's extent:
    // x0, y0, x1, y1 and u, v of the far corner.
    void GetTileQuad(int row, int column, float x, float y, float (&quad)[6]) const;

private:
    struct STile
    {
        std::vector<uint8_t> m_aPixels;  // TileSize x TileSize x 4
        CTextureEntry* m_pTexture = nullptr;
    };

    // The texture callback of a tile: uploads it nearest-filtered and clamped.
    static void ReloadTile(CTextureEntry* entry, void* tile);

    std::vector<STile> m_aTiles;  // row by row
    int m_iColumns = 0;
    int m_iRows = 0;
    int m_iWidth = 0;
    int m_iHeight = 0;
    float m_fAlpha = 1.0f;
};
