#pragma once

#include <cstdint>
#include <vector>

struct CImage;

// One rectangle of a lightmap atlas: the pictures of one or two triangles side by side, with
// each triangle's corner coordinates inside the rectangle (0..1 of its sides) and, once
// packed, inside the atlas.
struct CLightmapRect
{
    uint32_t m_uWidth = 0;
    uint32_t m_uHeight = 0;
    uint32_t m_uBitsPerPixel = 24;
    std::vector<uint8_t> m_aTexels;  // RGB rows, the first row first
    float m_aafPieceUV[2][6] = {};   // first and second triangle: u, v of three corners
    float m_aafAtlasUV[2][6] = {};
};

// Packs rectangles into destination images on shelves: the rectangles sorted tallest first
// (widest first within a height), one shelf per run of equal heights, opened again below
// when a row is full, and the next destination image when an image is full. Copies the
// texels in and writes each rectangle's atlas coordinates. The text of the last failure is
// kept, not printed.
class CLightmapPacker
{
public:
    // images: destination images of 24 bits per pixel; imagesUsed receives how many were
    // needed. False, with the reason in GetError, when a format is wrong or the rectangles do
    // not fit.
    bool Pack(CImage* pImages, int iImageCount, int* pImagesUsed, CLightmapRect* pRects, int iRectCount);

    const char* GetError() const { return m_sError; }

private:
    struct SHeightGroup
    {
        uint32_t m_uHeight = 0;
        int m_iCount = 0;
        int m_iPlaced = 0;
    };

    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void Place(CImage& image, uint32_t x, uint32_t y, CLightmapRect& rect);

    char m_sError[256] = "No error.\n";
    std::vector<int> m_aiOrder;
    std::vector<SHeightGroup> m_aGroups;
};
