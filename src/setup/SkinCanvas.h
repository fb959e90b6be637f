#pragma once

#include "platform/TrueTypeFont.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Pictures, shapes and text of the installer's windows, composed in memory (pixels 0x00RRGGBB,
// rows from the top) and handed to the window whole.
struct SRect
{
    int m_iLeft = 0;
    int m_iTop = 0;
    int m_iRight = 0;
    int m_iBottom = 0;

    int Width() const { return m_iRight - m_iLeft; }
    int Height() const { return m_iBottom - m_iTop; }
    bool IsEmpty() const { return m_iRight <= m_iLeft || m_iBottom <= m_iTop; }
    bool Contains(int x, int y) const { return x >= m_iLeft && x < m_iRight && y >= m_iTop && y < m_iBottom; }
    bool Intersects(const SRect& other) const;
    SRect Intersection(const SRect& other) const;
};

constexpr uint32_t MakeColour(int red, int green, int blue)
{
    return uint32_t(red & 255) << 16 | uint32_t(green & 255) << 8 | uint32_t(blue & 255);
}

class CSkinImage
{
public:
    int m_iWidth = 0;
    int m_iHeight = 0;
    std::vector<uint32_t> m_aPixels;

    void Create(int width, int height, uint32_t colour);
    // A Windows bitmap file; false (and an empty picture) when it cannot be read.
    bool Load(const std::string& path);
    bool IsEmpty() const { return m_aPixels.empty(); }
    uint32_t At(int x, int y) const { return m_aPixels[size_t(y) * size_t(m_iWidth) + size_t(x)]; }
    uint32_t& At(int x, int y) { return m_aPixels[size_t(y) * size_t(m_iWidth) + size_t(x)]; }
    SRect Bounds() const { return {0, 0, m_iWidth, m_iHeight}; }
};

// A shape: for each row the runs of pixels that belong to it.
class CSkinRegion
{
public:
    // Every maximal run of non-black pixels of each row, a run ending at the row's last pixel
    // included.
    static CSkinRegion FromImage(const CSkinImage& image);

    bool IsEmpty() const { return m_iRuns == 0; }
    bool Contains(int x, int y) const;
    int Width() const { return m_iWidth; }
    int Height() const { return m_iHeight; }
    // width x height bytes, 1 inside.
    std::vector<uint8_t> Mask() const;
    const std::vector<std::pair<int, int>>& Row(int y) const { return m_aRows[size_t(y)]; }

private:
    int m_iWidth = 0;
    int m_iHeight = 0;
    size_t m_iRuns = 0;
    std::vector<std::vector<std::pair<int, int>>> m_aRows;  // [first, end) per run
};

// Text of the installer's windows. Texts of "setup.inf" are cp1250 bytes (or UTF-8, which is
// recognised); paths are what the file system holds.
class CSkinFont
{
public:
    // The face by name (the closest installed face), or from fontFile when one is given.
    // height 0 takes the system's choice.
    bool Open(const std::string& faceName, int height, const std::string& fontFile = std::string());
    bool IsOpen() const { return m_Font.IsOpen(); }
    void Close() { m_Font.Close(); }
    int LineHeight() const { return m_iHeight; }
    // Width of one line of text (no line breaks).
    int Measure(std::string_view text);
    // Size of text broken at line feeds: the widest line and the line height times the lines.
    void MeasureLines(std::string_view text, int& width, int& height);
    // One line at (x, y), its top-left corner, clipped to clip.
    void Draw(CSkinImage& canvas, int x, int y, std::string_view text, uint32_t colour, const SRect& clip);
    // Lines broken at line feeds inside rect: each left aligned, or centred horizontally.
    void DrawLines(CSkinImage& canvas, const SRect& rect, std::string_view text, uint32_t colour, bool centred);

private:
    CTrueTypeFont m_Font;
    int m_iHeight = 0;
    std::vector<uint8_t> m_aCell;
};

// The cp1250 bytes a text is drawn with: valid UTF-8 with characters beyond ASCII is converted,
// anything else is taken as cp1250 already.
std::string ToDisplayBytes(std::string_view text);
// The same text as UTF-8 (for window titles and desktop files).
std::string ToUtf8Text(std::string_view text);

// Copies the part of src at (sx, sy) of dest's size into dest at (dx, dy), clipped to clip and to
// both pictures; with mask, only where mask (placed at maskX, maskY in dest coordinates) holds.
void BlitImage(CSkinImage& dest, int dx, int dy, const CSkinImage& src, int sx, int sy, int width, int height,
               const SRect& clip, const CSkinRegion* mask = nullptr, int maskX = 0, int maskY = 0);
void FillRect(CSkinImage& dest, const SRect& rect, uint32_t colour);
void FrameRect(CSkinImage& dest, const SRect& rect, uint32_t colour);
