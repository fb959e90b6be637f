#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small image files made by the tests themselves with libpng and libjpeg.

struct SPNGPaletteEntry
{
    uint8_t m_uRed, m_uGreen, m_uBlue;
};

// rows: packed samples as PNG stores them (16-bit samples big-endian, sub-byte samples packed
// from the high bits).
std::vector<uint8_t> EncodePNG(uint32_t width, uint32_t height, int colourType, int bitDepth,
                               const std::vector<uint8_t>& rows,
                               const std::vector<SPNGPaletteEntry>& palette = {},
                               const std::vector<uint8_t>& transparency = {}, bool interlaced = false);

// How EncodeJPEG writes: baseline or progressive (libjpeg's default script of several scans),
// Huffman or arithmetic coding, the colour's sampling, and which segment follows the start of the
// image.
struct SJPEGEncoding
{
    bool m_bProgressive = false;
    bool m_bArithmetic = false;
    // Huffman tables made for the picture in place of the standard ones.
    bool m_bOptimised = false;
    int m_iQuality = 100;
    // The luminance's samples for each of the colour's: 2 x 2 is 4:2:0 (libjpeg's default), 2 x 1
    // is 4:2:2, 1 x 1 is 4:4:4.
    int m_iLumaSamplesAcross = 2;
    int m_iLumaSamplesDown = 2;
    // An Exif segment (APP1) first, as cameras and phones write, in place of the JFIF one.
    bool m_bExif = false;
    // No JFIF segment at all: the tables follow the start of the image.
    bool m_bNoJFIF = false;
};

// components 1 (grey), 3 (RGB) or 4 (CMYK, stored inverted as Adobe's programs and libjpeg, with
// its Adobe segment, store it: 255 for no ink), any other count of no colour space; quality 100.
std::vector<uint8_t> EncodeJPEG(uint32_t width, uint32_t height, int components,
                                const std::vector<uint8_t>& pixels, const SJPEGEncoding& encoding = {});

// An uncompressed true-colour TGA: the 18-byte header and the stored pixel bytes as given.
std::vector<uint8_t> EncodeTGA(uint32_t width, uint32_t height, int depth, const std::vector<uint8_t>& stored);

// A "TMAP" container: header, the level table and then the pixel bytes.
struct STMAPLevel
{
    uint32_t m_uWidth, m_uHeight, m_uOffset;
};
std::vector<uint8_t> EncodeTMAP(const std::vector<STMAPLevel>& levels, const std::vector<uint8_t>& pixels);

// An RGB image of one colour as PNG.
std::vector<uint8_t> SolidPNG(uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue);
