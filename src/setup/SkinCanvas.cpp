/*
 * Composes the installer's windows in memory: pictures are loaded or filled, copied through
 * shapes, and text is blended on top, all into pixel arrays that share one half-open rectangle
 * type. Drawing calls clip by intersecting their area with the target's bounds, since pixel access
 * itself checks nothing. Text may arrive as UTF-8 or cp1250; it is brought to single bytes first,
 * and measuring and drawing both go through that step so that their widths agree. A font has to be
 * opened before it draws, and it reuses one glyph buffer from character to character.
 */
#include "setup/SkinCanvas.h"

#include "platform/CodePage.h"
#include "platform/ShapedWindow.h"

#include <algorithm>
#include <map>

namespace
{
// Valid UTF-8 that holds at least one character beyond ASCII.
bool IsUtf8BeyondAscii(std::string_view text)
{
    bool beyond = false;
    for (size_t i = 0; i < text.size();)
    {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length; 0 marks a byte that cannot start one. The
        // cp1250 byte E9 followed by a plain letter claims three bytes, fails the continuation
        // test below and so makes the whole text count as cp1250.
        size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // C0 and C1 could only encode ASCII in two bytes, which UTF-8 forbids. The length test
        // keeps the loop below from reading past a sequence cut off at the end.
        if (length == 0 || (length == 2 && c < 0xC2) || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        beyond = beyond || length > 1;
        i += length;
    }
    return beyond;
}

constexpr int DefaultTextHeight = 16;
} // namespace

bool SRect::Intersects(const SRect& other) const
{
    return !Intersection(other).IsEmpty();
}

SRect SRect::Intersection(const SRect& other) const
{
    // Nothing is clamped: columns 0 to 10 and 20 to 30 give left 20 and right 10, which IsEmpty
    // reports as empty although Width is -10. Rectangles that merely touch have an empty
    // intersection too.
    return {std::max(m_iLeft, other.m_iLeft), std::max(m_iTop, other.m_iTop), std::min(m_iRight, other.m_iRight),
            std::min(m_iBottom, other.m_iBottom)};
}

void CSkinImage::Create(int width, int height, uint32_t colour)
{
    m_iWidth = std::max(width, 0);
    m_iHeight = std::max(height, 0);
    m_aPixels.assign(size_t(m_iWidth) * size_t(m_iHeight), colour);
}

bool CSkinImage::Load(const std::string& path)
{
    if (LoadBitmapFile(path, m_aPixels, m_iWidth, m_iHeight))
        return true;
    // Size and pixels are reset together, so Bounds and IsEmpty agree after a failed load.
    m_aPixels.clear();
    m_iWidth = m_iHeight = 0;
    return false;
}

CSkinRegion CSkinRegion::FromImage(const CSkinImage& image)
{
    CSkinRegion region;
    region.m_iWidth = image.m_iWidth;
    region.m_iHeight = image.m_iHeight;
    region.m_aRows.resize(size_t(image.m_iHeight));
    for (int y = 0; y < image.m_iHeight; ++y)
    {
        int start = -1;
        // Goes one step past the row so that a run touching the right edge is closed as well: with
        // width 3 and pixels 0, 5, 5 the run {1, 3} is stored at x = 3. The width test comes first
        // in the condition below, so that step reads no pixel.
        for (int x = 0; x <= image.m_iWidth; ++x)
        {
            bool inside = x < image.m_iWidth && image.At(x, y) != 0;
            if (inside && start < 0)
                start = x;
            else if (!inside && start >= 0)
            {
                region.m_aRows[size_t(y)].push_back({start, x});
                ++region.m_iRuns;
                start = -1;
            }
        }
    }
    return region;
}

bool CSkinRegion::Contains(int x, int y) const
{
    if (y < 0 || y >= m_iHeight)
        return false;
    for (const auto& run : m_aRows[size_t(y)])
        if (x >= run.first && x < run.second)
            return true;
    return false;
}

std::vector<uint8_t> CSkinRegion::Mask() const
{
    std::vector<uint8_t> mask(size_t(m_iWidth) * size_t(m_iHeight), 0);
    for (int y = 0; y < m_iHeight; ++y)
        for (const auto& run : m_aRows[size_t(y)])
            std::fill(mask.begin() + ptrdiff_t(size_t(y) * size_t(m_iWidth) + size_t(run.first)),
                      mask.begin() + ptrdiff_t(size_t(y) * size_t(m_iWidth) + size_t(run.second)), 1);
    return mask;
}

std::string ToDisplayBytes(std::string_view text)
{
    return IsUtf8BeyondAscii(text) ? Utf8ToCodePage(text, ECodePage::Windows1250) : std::string(text);
}

std::string ToUtf8Text(std::string_view text)
{
    // Plain ASCII takes the conversion too, which leaves it as it is because cp1250 agrees with
    // ASCII there.
    return IsUtf8BeyondAscii(text) ? std::string(text) : CodePageToUtf8(text, ECodePage::Windows1250);
}

bool CSkinFont::Open(const std::string& faceName, int height, const std::string& fontFile)
{
    m_iHeight = height > 0 ? height : DefaultTextHeight;
    // A font file that cannot be opened is no failure yet: the named face is tried next, then
    // "Sans".
    if (!fontFile.empty() && m_Font.OpenFile(fontFile, m_iHeight, 0))
        return true;
    // The installed face a name stands for is looked up once a run: windows and dialogs open the
    // same faces again and again.
    static std::map<std::string, std::string> faceFiles;
    for (const std::string& name : {faceName.empty() ? std::string("Arial") : faceName, std::string("Sans")})
    {
        auto known = faceFiles.find(name);
        if (known != faceFiles.end() ? m_Font.OpenFile(known->second, m_iHeight, 0)
                                     : m_Font.Open(name.c_str(), m_iHeight, 0))
        {
            // Only a face that opened is remembered, so a name that failed is looked up afresh
            // next time.
            faceFiles[name] = m_Font.FilePath();
            return true;
        }
    }
    return false;
}

int CSkinFont::Measure(std::string_view text)
{
    int total = 0;
    for (char c : ToDisplayBytes(text))
    {
        int width = 0, height = 0;
        if (m_Font.MeasureChar(uint8_t(c), width, height))
            total += width;
    }
    return total;
}

void CSkinFont::MeasureLines(std::string_view text, int& width, int& height)
{
    width = 0;
    int lines = 0;
    size_t start = 0;
    do
    {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        width = std::max(width, Measure(line));
        ++lines;
        // Starting past the end is what stops the loop. A text ending in a line feed still gets
        // its last, empty line: "a\n" counts as two lines, and an empty text as one.
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    } while (start <= text.size());
    height = lines * m_iHeight;
}

void CSkinFont::Draw(CSkinImage& canvas, int x, int y, std::string_view text, uint32_t colour, const SRect& clip)
{
    SRect bounds = clip.Intersection(canvas.Bounds());
    if (!m_Font.IsOpen() || bounds.IsEmpty())
        return;
    for (char c : ToDisplayBytes(text))
    {
        int width = 0, height = 0;
        if (!m_Font.MeasureChar(uint8_t(c), width, height) || width <= 0)
            continue;
        // Glyphs may reach a little past their advance: draw into a cell a bit wider.
        int cellWidth = width + height / 2;
        // Cleared for each character, or the previous glyph's coverage would be drawn again.
        m_aCell.assign(size_t(cellWidth) * size_t(height) * 4, 0);
        m_Font.DrawChar(uint8_t(c), m_aCell.data(), cellWidth, height, cellWidth * 4);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < cellWidth; ++column)
            {
                int px = x + column, py = y + row;
                uint32_t coverage = m_aCell[(size_t(row) * size_t(cellWidth) + size_t(column)) * 4];
                if (coverage == 0 || !bounds.Contains(px, py))
                    continue;
                uint32_t& pixel = canvas.At(px, py);
                uint32_t blended = 0;
                for (int shift = 0; shift <= 16; shift += 8)
                {
                    uint32_t under = (pixel >> shift) & 255, over = (colour >> shift) & 255;
                    // Weighted mean per channel, with 127 added to round to nearest: 100 under 200
                    // at coverage 128 gives 38427 / 255 = 150. The result never exceeds 255, so no
                    // channel spills into the next.
                    blended |= ((under * (255 - coverage) + over * coverage + 127) / 255) << shift;
                }
                pixel = blended;
            }
        // Advances by the glyph's own width, not the cell's, so neighbouring cells overlap; pixels
        // without coverage are skipped, which keeps the overhang of the glyph before.
        x += width;
    }
}

void CSkinFont::DrawLines(CSkinImage& canvas, const SRect& rect, std::string_view text, uint32_t colour, bool centred)
{
    int y = rect.m_iTop;
    size_t start = 0;
    do
    {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        int x = rect.m_iLeft;
        // A line wider than rect gets a negative offset, such as -15 for 130 in 100, and is cut
        // equally on both sides by the clip.
        if (centred)
            x += (rect.Width() - Measure(line)) / 2;
        Draw(canvas, x, y, line, colour, rect);
        y += m_iHeight;
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    } while (start <= text.size() && y < rect.m_iBottom);
}

void BlitImage(CSkinImage& dest, int dx, int dy, const CSkinImage& src, int sx, int sy, int width, int height,
               const SRect& clip, const CSkinRegion* mask, int maskX, int maskY)
{
    SRect area = SRect {dx, dy, dx + width, dy + height}.Intersection(clip).Intersection(dest.Bounds());
    for (int y = area.m_iTop; y < area.m_iBottom; ++y)
    {
        // Source positions are counted from the unclipped corner, so clipping does not shift the
        // picture: with dx 10, sx 0 and a clip starting at 15, the first column read is 5.
        int srcY = sy + (y - dy);
        if (srcY < 0 || srcY >= src.m_iHeight)
            continue;
        for (int x = area.m_iLeft; x < area.m_iRight; ++x)
        {
            int srcX = sx + (x - dx);
            if (srcX < 0 || srcX >= src.m_iWidth)
                continue;
            if (mask && !mask->Contains(x - maskX, y - maskY))
                continue;
            dest.At(x, y) = src.At(srcX, srcY);
        }
    }
}

void FillRect(CSkinImage& dest, const SRect& rect, uint32_t colour)
{
    SRect area = rect.Intersection(dest.Bounds());
    for (int y = area.m_iTop; y < area.m_iBottom; ++y)
        std::fill_n(&dest.At(area.m_iLeft, y), area.Width(), colour);
}

void FrameRect(CSkinImage& dest, const SRect& rect, uint32_t colour)
{
    // The frame lies inside rect, whose right and bottom are exclusive: for {0, 0, 10, 5} it uses
    // row 4 and column 9. Edges outside the picture are dropped, not moved inward.
    FillRect(dest, {rect.m_iLeft, rect.m_iTop, rect.m_iRight, rect.m_iTop + 1}, colour);
    FillRect(dest, {rect.m_iLeft, rect.m_iBottom - 1, rect.m_iRight, rect.m_iBottom}, colour);
    FillRect(dest, {rect.m_iLeft, rect.m_iTop, rect.m_iLeft + 1, rect.m_iBottom}, colour);
    FillRect(dest, {rect.m_iRight - 1, rect.m_iTop, rect.m_iRight, rect.m_iBottom}, colour);
}
