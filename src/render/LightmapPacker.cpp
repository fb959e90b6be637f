/*
 * Copies rectangles into destination images and works out where each one lands. Pack checks its
 * input, sorts indices instead of the rectangles themselves, and gathers equal heights into
 * groups. It then walks the groups with one cursor (image, x, y) that moves down and on to later
 * images but never back. Place does the copying for each position found. The order and group
 * vectors are members refilled by each call, so one packer must not run two packs at once.
 */
#include "render/LightmapPacker.h"

#include "render/ImageLib.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

bool IsUsableImage(const CImage& image)
{
    // The product is widened to size_t before multiplying. A 16 x 16 image needs at least 768
    // bytes; a longer buffer is accepted.
    return image.m_uBitsPerPixel == 24 && image.m_uWidth > 0 && image.m_uHeight > 0 &&
           image.m_aPixels.size() >= size_t(image.m_uWidth) * image.m_uHeight * 3;
}

bool IsUsableRect(const CLightmapRect& rect)
{
    return rect.m_uBitsPerPixel == 24 && rect.m_uWidth > 0 && rect.m_uHeight > 0 &&
           rect.m_aTexels.size() >= size_t(rect.m_uWidth) * rect.m_uHeight * 3;
}

}  // namespace

bool CLightmapPacker::Fail(const char* format, ...)
{
    // Returns false so that callers can write "return Fail(...)". A text longer than the buffer is
    // cut, still terminated.
    va_list args;
    va_start(args, format);
    vsnprintf(m_sError, sizeof m_sError, format, args);
    va_end(args);
    return false;
}

// Does no bounds check: Pack must already have made sure that the rectangle fits at x, y.
void CLightmapPacker::Place(CImage& image, uint32_t x, uint32_t y, CLightmapRect& rect)
{
    const size_t rowBytes = size_t(rect.m_uWidth) * 3;
    // Rows are tightly packed in both buffers. At x = 4, y = 2 in an image 16 wide, the first row
    // goes to byte (2 * 16 + 4) * 3 = 108.
    for (uint32_t row = 0; row < rect.m_uHeight; ++row)
        std::memcpy(&image.m_aPixels[(size_t(y + row) * image.m_uWidth + x) * 3], &rect.m_aTexels[row * rowBytes],
                    rowBytes);

    // Piece coordinates are scaled, then shifted: for a rectangle 8 wide at x = 4 in an image 16
    // wide, u = 0.5 becomes 0.25 + 0.5 * 0.5 = 0.5.
    const float fLeft = float(x) / float(image.m_uWidth);
    const float fTop = float(y) / float(image.m_uHeight);
    const float fScaleU = float(rect.m_uWidth) / float(image.m_uWidth);
    const float fScaleV = float(rect.m_uHeight) / float(image.m_uHeight);
    for (int t = 0; t < 2; ++t)
        for (int c = 0; c < 3; ++c)
        {
            rect.m_aafAtlasUV[t][2 * c] = fLeft + rect.m_aafPieceUV[t][2 * c] * fScaleU;
            rect.m_aafAtlasUV[t][2 * c + 1] = fTop + rect.m_aafPieceUV[t][2 * c + 1] * fScaleV;
        }
}

bool CLightmapPacker::Pack(CImage* pImages, int iImageCount, int* pImagesUsed, CLightmapRect* pRects,
                           int iRectCount)
{
    if (iImageCount <= 0)
        return Fail("parameter error! (iDestTextures <= 0)");
    if (!IsUsableImage(pImages[0]))
        return Fail("destination texture format error! (texnum : %d)", 0);
    // Every rectangle is checked before the first texel is copied. A later failure, for lack of
    // room, leaves the rectangles placed so far in the images.
    for (int i = 0; i < iRectCount; ++i)
        if (!IsUsableRect(pRects[i]))
            return Fail("input texture format error! (texnum : %d)", i);

    *pImagesUsed = 1;
    if (iRectCount <= 0)
        return true;

    // Tallest first, widest first within a height; equal rectangles keep their order.
    m_aiOrder.resize(size_t(iRectCount));
    for (int i = 0; i < iRectCount; ++i)
        m_aiOrder[size_t(i)] = i;
    std::stable_sort(m_aiOrder.begin(), m_aiOrder.end(), [pRects](int a, int b) {
        if (pRects[a].m_uHeight != pRects[b].m_uHeight)
            return pRects[a].m_uHeight > pRects[b].m_uHeight;
        return pRects[a].m_uWidth > pRects[b].m_uWidth;
    });
    m_aGroups.clear();
    // Comparing with the last group only is enough because the order is sorted by height: 8, 8, 4
    // gives a group of two and a group of one.
    for (int index : m_aiOrder)
    {
        if (m_aGroups.empty() || m_aGroups.back().m_uHeight != pRects[index].m_uHeight)
            m_aGroups.push_back({pRects[index].m_uHeight, 0, 0});
        ++m_aGroups.back().m_iCount;
    }

    int iImage = 0;
    uint32_t y = 0;
    // Moves on to the next destination image; false when there is none (or it is unusable).
    auto nextImage = [&]() {
        if (iImage + 1 >= iImageCount)
            return Fail("too small table for destination textures! (iDestTextures = %d)", iImageCount);
        ++iImage;
        // Later images are checked only when packing reaches them.
        if (!IsUsableImage(pImages[iImage]))
            return Fail("destination texture format error! (texnum : %d)", iImage);
        *pImagesUsed = iImage + 1;
        y = 0;
        return true;
    };
    // A shelf of the given height at y, in this image or the next ones.
    auto openShelf = [&](uint32_t uHeight) {
        // The sum is taken in 64 bits so that it cannot wrap. An image too short even when empty
        // is passed over.
        while (uint64_t(y) + uHeight > pImages[iImage].m_uHeight)
            if (!nextImage())
                return false;
        return true;
    };

    size_t next = 0;
    for (SHeightGroup& group : m_aGroups)
    {
        if (!openShelf(group.m_uHeight))
            return false;
        uint32_t x = 0;
        for (int i = 0; i < group.m_iCount; ++i)
        {
            CLightmapRect& rect = pRects[m_aiOrder[next++]];
            // Too wide for this image even on an empty row, so a new row would not help; only
            // another image can.
            while (rect.m_uWidth > pImages[iImage].m_uWidth)
            {
                if (!nextImage() || !openShelf(group.m_uHeight))
                    return false;
                x = 0;
            }
            // With x = 12 and a width of 8 in an image 16 wide, 20 exceeds 16 and the rectangle
            // starts a new row.
            if (uint64_t(x) + rect.m_uWidth > pImages[iImage].m_uWidth)
            {
                y += group.m_uHeight;
                x = 0;
                if (!openShelf(group.m_uHeight))
                    return false;
                // Opening the shelf may have moved on to a narrower image, so the width is tested
                // again.
                while (rect.m_uWidth > pImages[iImage].m_uWidth)
                    if (!nextImage() || !openShelf(group.m_uHeight))
                        return false;
            }
            Place(pImages[iImage], x, y, rect);
            x += rect.m_uWidth;
            ++group.m_iPlaced;
        }
        y += group.m_uHeight;
    }
    for (const SHeightGroup& group : m_aGroups)
        if (group.m_iPlaced != group.m_iCount)
            return Fail("internal error!");
    return true;
}
