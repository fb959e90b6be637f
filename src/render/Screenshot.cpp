/*
 * Reads the back buffer through OpenGL and turns it into 24-bit TGA files or an in-memory image.
 * TakeScreenshot picks a free numbered name, takes the size from the current viewport and passes
 * both to WriteScreenTGA, which reads the pixels and hands them to the one TGA writer. OpenGL and
 * TGA both start at the bottom row, while CImage starts at the top, so the paths that involve a
 * CImage flip the rows and the direct one does not. The reading functions need a current OpenGL
 * context.
 */
#include "render/Screenshot.h"

#include "core/Log.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "render/GLCalls.h"
#include "render/ImageLib.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

// Three digits give the numbers 0 to 999; this is also the size of the table of taken numbers.
constexpr int ScreenshotNumbers = 1000;

std::vector<uint8_t> TGAHeader(int width, int height)
{
    CByteWriter header;
    header.WriteU8(0);   // no identification field
    header.WriteU8(0);   // no colour map
    header.WriteU8(2);   // uncompressed true colour
    header.WriteU16(0);  // colour map: first entry, length, entry size
    header.WriteU16(0);
    header.WriteU8(0);
    header.WriteU16(0);  // origin
    header.WriteU16(0);
    header.WriteU16(uint16_t(width));
    header.WriteU16(uint16_t(height));
    header.WriteU8(24);
    header.WriteU8(0);   // lower-left origin, no alpha bits
    return header.Bytes();
}

// Succeeds only when header and pixels are written in full and the close succeeds too: fwrite may
// leave data in the buffer, so a full disk can show up only at fclose. The file is closed even
// after a short write.
bool WriteTGA(std::string_view path, int width, int height, const std::vector<uint8_t>& pixels)
{
    std::string why;
    FILE* file = CFileSystem::OpenFile(path, "wb", &why);
    if (!file)
    {
        CrashLogPrintf("ERROR: [WriteTGA] %s is not written: %s\n", std::string(path).c_str(), why.c_str());
        return false;
    }
    const std::vector<uint8_t> header = TGAHeader(width, height);
    bool written = fwrite(header.data(), 1, header.size(), file) == header.size() &&
                   fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
    return fclose(file) == 0 && written;
}

std::vector<uint8_t> ReadBackBuffer(int width, int height, GLenum format)
{
    // Widening width first makes the whole product a size_t, so a large screen does not overflow
    // int.
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    // Rows must follow each other without padding. With the default alignment of 4, a row of 5
    // texels (15 bytes) would take 16, and the read would run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// "ScreenShotNNN.tga" with three digits gives NNN; any other name -1.
int ScreenshotNumber(const std::string& name)
{
    // In capitals because the caller turns the name into capitals first, which makes the match
    // independent of case.
    constexpr std::string_view prefix = "SCREENSHOT";
    // The 7 are three digits and the four characters of ".tga"; the caller's directory pattern has
    // already matched prefix and extension, so only length and digits are tested.
    if (name.size() != prefix.size() + 7)
        return -1;
    int number = 0;
    for (size_t i = prefix.size(); i < prefix.size() + 3; ++i)
    {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

} // namespace

bool WriteScreenTGA(int width, int height, std::string_view path)
{
    if (width <= 0 || height <= 0)
        return false;
    // OpenGL's bottom-up rows in B G R order are the file's order already.
    return WriteTGA(path, width, height, ReadBackBuffer(width, height, GL_BGR_EXT));
}

int WriteImageTGA(const CImage& image, std::string_view path)
{
    // The header stores each side in 16 bits, so a larger side would be cut.
    if (image.m_uBitsPerPixel != 24 || image.m_uWidth > 0xFFFF || image.m_uHeight > 0xFFFF)
        return 0;
    const size_t rowBytes = size_t(image.m_uWidth) * 3;
    std::vector<uint8_t> pixels(image.m_aPixels.size());
    for (uint32_t row = 0; row < image.m_uHeight; ++row)
    {
        // Output row 0 comes from the last input row: with a height of 4, rows 0, 1, 2, 3 read
        // rows 3, 2, 1, 0.
        const uint8_t* in = image.m_aPixels.data() + size_t(image.m_uHeight - 1 - row) * rowBytes;
        uint8_t* out = pixels.data() + row * rowBytes;
        for (size_t x = 0; x < rowBytes; x += 3)
        {
            out[x] = in[x + 2];
            out[x + 1] = in[x + 1];
            out[x + 2] = in[x];
        }
    }
    return WriteTGA(path, int(image.m_uWidth), int(image.m_uHeight), pixels) ? 1 : 0;
}

std::unique_ptr<CImage> GrabScreenImage(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    const std::vector<uint8_t> bottomUp = ReadBackBuffer(width, height, GL_RGB);
    auto image = std::make_unique<CImage>();
    image->m_uWidth = uint32_t(width);
    image->m_uHeight = uint32_t(height);
    image->m_uBitsPerPixel = 24;
    image->m_aPixels.resize(bottomUp.size());
    const size_t rowBytes = size_t(width) * 3;
    for (int row = 0; row < height; ++row)
        std::copy_n(bottomUp.data() + size_t(height - 1 - row) * rowBytes, rowBytes,
                    image->m_aPixels.data() + size_t(row) * rowBytes);
    return image;
}

std::string NextScreenshotName()
{
    bool taken[ScreenshotNumbers] = {};
    // With no screenshot in the folder this stays -1, so the first number is 0.
    int highest = -1;
    for (const std::string& name : CFileSystem::ListDirectory("", "ScreenShot*.tga"))
    {
        std::string upper = name;
        for (char& c : upper)
            c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        int number = ScreenshotNumber(upper);
        if (number < 0)
            continue;
        taken[number] = true;
        highest = std::max(highest, number);
    }
    int next = highest + 1;
    // Past 999 the numbers start again at the lowest free one: an old screenshot is never
    // overwritten.
    if (next >= ScreenshotNumbers)
    {
        next = 0;
        while (next < ScreenshotNumbers && taken[next])
            ++next;
        if (next == ScreenshotNumbers)
            return "";
    }
    char name[32];
    snprintf(name, sizeof name, "ScreenShot%03d.tga", next);
    return name;
}

bool TakeScreenshot()
{
    const std::string name = NextScreenshotName();
    if (name.empty())
    {
        CrashLogPrintf("[TakeScreenshot] all screenshot numbers are taken, screenshot skipped\n");
        return false;
    }
    // Zeros stay if the query fails, and WriteScreenTGA then refuses the size.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    return WriteScreenTGA(viewport[2], viewport[3], name);
}
