/*
 * Builds image files in memory. PNG and JPEG go through libpng and libjpeg in a fixed order:
 * destination, settings, header, rows, finish. TGA and TMAP are laid out by hand as little-endian
 * fields followed by the caller's bytes. No size is checked against the bytes given: the libraries
 * read full rows straight from the caller's vector, while a TGA or TMAP may claim more than it
 * holds.
 */
#include "ImageFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace
{
void AppendBytes(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Must exist although it does nothing: given null, libpng uses its own flush, which takes the io
// pointer for a FILE.
void Flush(png_structp) {}

// Overwrites two existing bytes, low one first: 300 becomes 2C 01.
void PutU16(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}
void AppendU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}
} // namespace

std::vector<uint8_t> EncodePNG(uint32_t width, uint32_t height, int colourType, int bitDepth,
                               const std::vector<uint8_t>& rows, const std::vector<SPNGPaletteEntry>& palette,
                               const std::vector<uint8_t>& transparency, bool interlaced)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here; a fixture that cannot be written ends the whole
    // test program.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::abort();
    }
    png_set_write_fn(png, &out, &AppendBytes, &Flush);
    png_set_IHDR(png, info, width, height, bitDepth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (const SPNGPaletteEntry& entry : palette)
        colours.push_back({entry.m_uRed, entry.m_uGreen, entry.m_uBlue});
    if (!colours.empty())
        png_set_PLTE(png, info, colours.data(), int(colours.size()));
    // May be shorter than the palette: with {0x80} for two colours, the second stays opaque.
    if (!transparency.empty())
        png_set_tRNS(png, info, transparency.data(), int(transparency.size()), nullptr);
    png_write_info(png, info);
    // Counts packed bits rounded up to whole bytes: 3 pixels of 4 bits take 2 bytes.
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rowPointers;
    for (uint32_t y = 0; y < height; ++y)
        rowPointers.push_back(const_cast<png_bytep>(rows.data() + y * rowBytes));
    // Makes the Adam7 passes itself, so interlaced pictures are given as ordinary full rows too.
    png_write_image(png, rowPointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> EncodeJPEG(uint32_t width, uint32_t height, int components, const std::vector<uint8_t>& pixels,
                                const SJPEGEncoding& encoding)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1   ? JCS_GRAYSCALE
                          : components == 3 ? JCS_RGB
                          : components == 4 ? JCS_CMYK
                                            : JCS_UNKNOWN;
    // Relies on the colour space set above and resets sampling, coding and header choices, so the
    // encoding's own settings must follow it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, encoding.m_iQuality, TRUE);
    if (components == 3)
    {
        info.comp_info[0].h_samp_factor = encoding.m_iLumaSamplesAcross;
        info.comp_info[0].v_samp_factor = encoding.m_iLumaSamplesDown;
    }
    info.optimize_coding = encoding.m_bOptimised ? TRUE : FALSE;
    if (encoding.m_bProgressive)
        jpeg_simple_progression(&info);
    info.arith_code = encoding.m_bArithmetic ? TRUE : FALSE;
    // Starting the compressor writes the JFIF segment, so it is turned off beforehand; the Exif
    // marker can go in only between that start and the first row.
    if (encoding.m_bExif || encoding.m_bNoJFIF)
        info.write_JFIF_header = FALSE;
    jpeg_start_compress(&info, TRUE);
    if (encoding.m_bExif)
    {
        // "Exif", two zero bytes, and a little-endian TIFF header whose first directory is empty.
        static const uint8_t Exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        jpeg_write_marker(&info, JPEG_APP0 + 1, Exif, sizeof Exif);
    }
    while (info.next_scanline < height)
    {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + info.next_scanline * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer and its size are final only after the finish call, and the memory is the caller's
    // to free.
    std::vector<uint8_t> out(buffer, buffer + size);
    free(buffer);
    return out;
}

std::vector<uint8_t> EncodeTGA(uint32_t width, uint32_t height, int depth, const std::vector<uint8_t>& stored)
{
    // The zeros left in place mean no identification field, no colour map and a bottom-left
    // origin, so the first stored row is the lowest.
    std::vector<uint8_t> out(18, 0);
    out[2] = 2;
    PutU16(out, 12, width);
    PutU16(out, 14, height);
    out[16] = uint8_t(depth);
    out.insert(out.end(), stored.begin(), stored.end());
    return out;
}

std::vector<uint8_t> EncodeTMAP(const std::vector<STMAPLevel>& levels, const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> out = {'T', 'M', 'A', 'P'};
    // Tag, this zero and the count make 12 bytes, and each level adds 12: with one level the
    // pixels start at byte 24. Offsets are written as given.
    AppendU32(out, 0);
    AppendU32(out, uint32_t(levels.size()));
    for (const STMAPLevel& level : levels)
    {
        AppendU32(out, level.m_uWidth);
        AppendU32(out, level.m_uHeight);
        AppendU32(out, level.m_uOffset);
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

std::vector<uint8_t> SolidPNG(uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue)
{
    std::vector<uint8_t> rows;
    rows.reserve(size_t(width) * height * 3);
    for (uint32_t i = 0; i < width * height; ++i)
    {
        rows.push_back(red);
        rows.push_back(green);
        rows.push_back(blue);
    }
    return EncodePNG(width, height, PNG_COLOR_TYPE_RGB, 8, rows);
}
