#include "render/ImageLib.h"

#include "core/Log.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <csetjmp>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace
{

constexpr size_t DetectBytes = 64;
// zlib's best case: a 258-byte match for one bit of length code and one of distance code.
constexpr uint64_t MaxInflateRatio = 1032;
// No chunk of a texture needs more than this (an ancillary one claiming gigabytes would otherwise
// be allocated and cleared before its bytes are found missing), nor more ancillary chunks.
constexpr png_alloc_size_t PNGChunkLimit = 8 * 1024 * 1024;
constexpr png_uint_32 PNGChunkCacheLimit = 128;
// libjpeg's own memory for one picture: enough for every buffer a decode needs besides the
// whole-image coefficients of a multi-scan file, which take 128 bytes a block while each
// block's first scan costs at least one bit of the file.
constexpr size_t JPEGBaseMemory = 32 * 1024 * 1024;
constexpr size_t JPEGMemoryPerFileByte = 1024;
constexpr size_t TGAHeaderSize = 18;
// The level table is read into room for this many entries; a file declaring more is refused.
constexpr uint32_t TMAPTableSize = 16;

std::unique_ptr<CImage> NewImage(uint32_t width, uint32_t height, uint32_t bitsPerPixel)
{
    auto image = std::make_unique<CImage>();
    image->m_uWidth = width;
    image->m_uHeight = height;
    image->m_uBitsPerPixel = bitsPerPixel;
    image->m_aPixels.resize(size_t(width) * height * (bitsPerPixel / 8));
    return image;
}

// --- JPEG -------------------------------------------------------------------------------------
// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the decode, which gives up on the image. Everything the decode owns lives in SJPEGDecode on the
// heap, so nothing depends on automatic variables across the jump.

struct SJPEGDecode
{
    jpeg_decompress_struct m_Info {};
    jpeg_error_mgr m_ErrorManager {};
    jpeg_source_mgr m_Source {};
    jmp_buf m_JumpBuffer;
    bool m_bCreated = false;
    std::unique_ptr<CImage> m_pImage;
};

void JPEGErrorExit(j_common_ptr info)
{
    auto* decode = static_cast<SJPEGDecode*>(info->client_data);
    longjmp(decode->m_JumpBuffer, 1);
}

void JPEGSilence(j_common_ptr, int) {}
void JPEGNoOutput(j_common_ptr) {}

void JPEGInitSource(j_decompress_ptr) {}
void JPEGTermSource(j_decompress_ptr) {}

// The whole file is the buffer: running out of data ends the decode.
boolean JPEGFillInputBuffer(j_decompress_ptr info)
{
    info->err->msg_code = JERR_INPUT_EOF;
    info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
    return FALSE;
}

void JPEGSkipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    size_t skip = std::min(size_t(count), source->bytes_in_buffer);
    source->next_input_byte += skip;
    source->bytes_in_buffer -= skip;
}

// No automatic objects with destructors live here: a longjmp may leave at any library call.
bool RunJPEGDecode(SJPEGDecode& decode, std::span<const uint8_t> file)
{
    if (setjmp(decode.m_JumpBuffer))
        return false;
    jpeg_create_decompress(&decode.m_Info);
    decode.m_bCreated = true;

    decode.m_Source.next_input_byte = file.data();
    decode.m_Source.bytes_in_buffer = file.size();
    decode.m_Source.init_source = &JPEGInitSource;
    decode.m_Source.fill_input_buffer = &JPEGFillInputBuffer;
    decode.m_Source.skip_input_data = &JPEGSkipInputData;
    decode.m_Source.resync_to_restart = &jpeg_resync_to_restart;
    decode.m_Source.term_source = &JPEGTermSource;
    decode.m_Info.src = &decode.m_Source;
    decode.m_Info.mem->max_memory_to_use = long(std::min<size_t>(
        JPEGBaseMemory + file.size() * JPEGMemoryPerFileByte, size_t(std::numeric_limits<long>::max())));

    jpeg_read_header(&decode.m_Info, TRUE);
    uint32_t bitsPerPixel;
    if (decode.m_Info.num_components == 1)
    {
        bitsPerPixel = 8;
        decode.m_Info.out_color_space = JCS_GRAYSCALE;
    }
    else if (decode.m_Info.num_components == 3)
    {
        bitsPerPixel = 24;
        decode.m_Info.out_color_space = JCS_RGB;
    }
    else
        return false;
    if (!ImageLib::IsAcceptableSize(decode.m_Info.image_width, decode.m_Info.image_height))
        return false;
    // Arithmetic coding was never read by the engine's JPEG library, and its scans may end
    // early by design, so no size of file bounds the picture: such files stay refused.
    if (decode.m_Info.arith_code)
        return false;
    // A Huffman-coded scan spends at least one bit on every 8 x 8 block, and libjpeg fills a
    // scan that ends early with empty blocks: a file with fewer bits than the picture has blocks
    // cannot hold its picture.
    const uint64_t blocks =
        uint64_t((decode.m_Info.image_width + 7) / 8) * uint64_t((decode.m_Info.image_height + 7) / 8);
    if (blocks > uint64_t(file.size()) * 8)
        return false;

    jpeg_start_decompress(&decode.m_Info);
    const JDIMENSION width = decode.m_Info.output_width;
    const JDIMENSION height = decode.m_Info.output_height;
    const size_t rowBytes = size_t(width) * decode.m_Info.output_components;
    if (decode.m_Info.output_components != int(bitsPerPixel / 8) ||
        !ImageLib::IsAcceptableSize(width, height))
        return false;
    // The picture grows row by row as the data gives them: a header may claim any size, and a
    // file that ends early has allocated no more than the rows it held.
    decode.m_pImage = NewImage(width, 0, bitsPerPixel);
    decode.m_pImage->m_uHeight = height;

    JSAMPARRAY row = (*decode.m_Info.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&decode.m_Info), JPOOL_IMAGE, JDIMENSION(rowBytes), 1);
    std::vector<uint8_t>& pixels = decode.m_pImage->m_aPixels;
    while (decode.m_Info.output_scanline < height)
    {
        if (jpeg_read_scanlines(&decode.m_Info, row, 1) != 1)
            return false;
        pixels.insert(pixels.end(), row[0], row[0] + rowBytes);
    }
    jpeg_finish_decompress(&decode.m_Info);
    return true;
}

// --- PNG --------------------------------------------------------------------------------------

struct SPNGDecode
{
    png_structp m_pPNG = nullptr;
    png_infop m_pInfo = nullptr;
    png_infop m_pEndInfo = nullptr;
    CByteReader m_Reader;
    std::unique_ptr<CImage> m_pImage;
};

[[noreturn]] void PNGError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PNGWarning(png_structp, png_const_charp) {}

// libpng sizes a chunk's buffer from the chunk's length field, which the limits above do not
// cover for every kind of chunk: no single allocation of the decode may pass the chunk limit
// (rows, windows and tables stay far below it). A refused chunk is skipped or fails the file.
png_voidp PNGAllocate(png_structp, png_alloc_size_t size)
{
    return size <= PNGChunkLimit ? malloc(size) : nullptr;
}

void PNGRelease(png_structp, png_voidp memory)
{
    free(memory);
}

void PNGRead(png_structp png, png_bytep data, size_t length)
{
    auto* decode = static_cast<SPNGDecode*>(png_get_io_ptr(png));
    if (!decode->m_Reader.ReadBytes(data, length))
        png_error(png, "truncated");
}

bool RunPNGDecode(SPNGDecode& decode)
{
    png_structp png = decode.m_pPNG;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &decode, &PNGRead);
    png_set_user_limits(png, ImageLib::MaxSide, ImageLib::MaxSide);
    png_set_chunk_malloc_max(png, PNGChunkLimit);
    png_set_chunk_cache_max(png, PNGChunkCacheLimit);
    png_read_info(png, decode.m_pInfo);

    const png_uint_32 width = png_get_image_width(png, decode.m_pInfo);
    const png_uint_32 height = png_get_image_height(png, decode.m_pInfo);
    if (!ImageLib::IsAcceptableSize(width, height))
        return false;
    // A file whose compressed bytes cannot inflate to its rows (a filter byte each) cannot hold
    // its image: refused before the picture is allocated.
    const uint64_t storedBytes = uint64_t(height) * (uint64_t(png_get_rowbytes(png, decode.m_pInfo)) + 1);
    if (storedBytes > uint64_t(decode.m_Reader.Size()) * MaxInflateRatio)
        return false;

    // Every kind of PNG comes out as 8-bit grey, grey-alpha, RGB or RGBA samples.
    const int colourType = png_get_color_type(png, decode.m_pInfo);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
    {
        png_set_palette_to_rgb(png);
        if (png_get_valid(png, decode.m_pInfo, PNG_INFO_tRNS))
            png_set_tRNS_to_alpha(png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, decode.m_pInfo) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_16(png);
    png_set_packing(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, decode.m_pInfo);

    const int channels = png_get_channels(png, decode.m_pInfo);
    const size_t rowBytes = png_get_rowbytes(png, decode.m_pInfo);
    if (channels < 1 || channels > 4 || png_get_bit_depth(png, decode.m_pInfo) != 8 ||
        rowBytes != size_t(width) * channels)
        return false;
    decode.m_pImage = NewImage(width, height, uint32_t(channels) * 8);

    uint8_t* pixels = decode.m_pImage->m_aPixels.data();
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 row = 0; row < height; ++row)
            png_read_row(png, pixels + row * rowBytes, nullptr);
    png_read_end(png, decode.m_pEndInfo);
    return true;
}

} // namespace

bool ImageLib::IsAcceptableSize(uint32_t width, uint32_t height)
{
    return width > 0 && height > 0 && width <= MaxSide && height <= MaxSide &&
           uint64_t(width) * height <= MaxTexels;
}

EImageFormat ImageLib::DetectFormat(std::span<const uint8_t> file)
{
    if (file.size() < DetectBytes)
        return eImageUnknown;
    const uint8_t* bytes = file.data();
    if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF && bytes[3] == 0xE0)
        return std::memcmp(bytes + 6, "JFIF", 4) == 0 ? eImageJPEG : eImageUnknown;
    if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 2 && bytes[3] == 0)
        return (bytes[4] | bytes[5] | bytes[6] | bytes[7]) == 0 ? eImageTGA : eImageUnknown;
    if (bytes[0] == 0x89 && std::memcmp(bytes + 1, "PNG", 3) == 0)
        return eImagePNG;
    if (std::memcmp(bytes, "TMAP", 4) == 0)
        return eImageTMAP;
    return eImageUnknown;
}

std::unique_ptr<CImage> ImageLib::ReadJPEG(std::span<const uint8_t> file)
{
    auto decode = std::make_unique<SJPEGDecode>();
    decode->m_Info.err = jpeg_std_error(&decode->m_ErrorManager);
    decode->m_ErrorManager.error_exit = &JPEGErrorExit;
    decode->m_ErrorManager.emit_message = &JPEGSilence;
    decode->m_ErrorManager.output_message = &JPEGNoOutput;
    decode->m_Info.client_data = decode.get();

    bool decoded = RunJPEGDecode(*decode, file);
    if (decode->m_bCreated)
        jpeg_destroy_decompress(&decode->m_Info);
    return decoded ? std::move(decode->m_pImage) : nullptr;
}

std::unique_ptr<CImage> ImageLib::ReadPNG(std::span<const uint8_t> file)
{
    auto decode = std::make_unique<SPNGDecode>();
    decode->m_Reader = CByteReader(file);
    decode->m_pPNG = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, &PNGError, &PNGWarning, nullptr,
                                              &PNGAllocate, &PNGRelease);
    if (!decode->m_pPNG)
        return nullptr;
    decode->m_pInfo = png_create_info_struct(decode->m_pPNG);
    decode->m_pEndInfo = png_create_info_struct(decode->m_pPNG);
    bool decoded = decode->m_pInfo && decode->m_pEndInfo && RunPNGDecode(*decode);
    png_destroy_read_struct(&decode->m_pPNG, decode->m_pInfo ? &decode->m_pInfo : nullptr,
                            decode->m_pEndInfo ? &decode->m_pEndInfo : nullptr);
    return decoded ? std::move(decode->m_pImage) : nullptr;
}

std::unique_ptr<CImage> ImageLib::ReadTGA(std::span<const uint8_t> file)
{
    CByteReader reader(file);
    uint8_t header[TGAHeaderSize];
    if (!reader.ReadBytes(header, sizeof header) || !reader.Skip(header[0]))
        return nullptr;
    const uint32_t width = ReadU16LE(header + 12);
    const uint32_t height = ReadU16LE(header + 14);
    const uint32_t depth = header[16];
    // Only true-colour pixels have a settled channel order.
    if ((depth != 24 && depth != 32) || !IsAcceptableSize(width, height))
        return nullptr;
    const uint32_t bytesPerPixel = depth / 8;
    const size_t rowBytes = size_t(width) * bytesPerPixel;
    std::span<const uint8_t> stored = reader.ReadSpan(rowBytes * height);
    if (stored.empty())
        return nullptr;

    // Stored bottom-up in B G R (A) order.
    auto image = NewImage(width, height, depth);
    for (uint32_t row = 0; row < height; ++row)
    {
        const uint8_t* in = stored.data() + size_t(height - 1 - row) * rowBytes;
        uint8_t* out = image->m_aPixels.data() + size_t(row) * rowBytes;
        for (uint32_t x = 0; x < width; ++x, in += bytesPerPixel, out += bytesPerPixel)
        {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if (bytesPerPixel == 4)
                out[3] = in[3];
        }
    }
    return image;
}

bool ImageLib::ReadTMAP(CImageSet& set, std::span<const uint8_t> file)
{
    CByteReader reader(file);
    reader.Skip(8);
    const uint32_t count = reader.ReadU32();
    if (reader.Failed() || count > TMAPTableSize)
        return false;
    if (count == 0)
        return true;

    struct SLevel
    {
        uint32_t m_uWidth, m_uHeight, m_uOffset;
    } levels[TMAPTableSize];
    for (uint32_t i = 0; i < count; ++i)
        levels[i] = {reader.ReadU32(), reader.ReadU32(), reader.ReadU32()};
    if (reader.Failed())
        return false;

    // The depth is not stored: it follows from the room level 0 takes.
    const uint64_t texels0 = uint64_t(levels[0].m_uWidth) * levels[0].m_uHeight;
    const uint64_t end0 = count > 1 ? levels[1].m_uOffset : file.size();
    if (texels0 == 0 || end0 < levels[0].m_uOffset)
        return false;
    const uint64_t bitsPerPixel = (end0 - levels[0].m_uOffset) * 8 / texels0;
    if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return false;

    std::vector<std::unique_ptr<CImage>> images;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SLevel& level = levels[i];
        if (!IsAcceptableSize(level.m_uWidth, level.m_uHeight))
            return false;
        // Levels follow the table one after the other; the offsets only gave the depth.
        std::span<const uint8_t> pixels =
            reader.ReadSpan(size_t(level.m_uWidth) * level.m_uHeight * (bitsPerPixel / 8));
        if (pixels.empty())
            return false;
        if (images.size() < CImageSet::MaxImages)
        {
            auto image = NewImage(level.m_uWidth, level.m_uHeight, uint32_t(bitsPerPixel));
            std::memcpy(image->m_aPixels.data(), pixels.data(), pixels.size());
            images.push_back(std::move(image));
        }
    }
    for (auto& image : images)
        set.m_apImages.push_back(std::move(image));
    return true;
}

std::unique_ptr<CImage> ImageLib::LoadImage(std::string_view path)
{
    std::vector<uint8_t> file;
    const bool opened = CFileSystem::ReadWholeFile(path, file);
    char trace[256];
    snprintf(trace, sizeof trace, "[ImageLib] opening file %.*s,%s", int(path.size()), path.data(),
             opened ? "file successfully loaded!\n" : "file not found!\n");
    // A trace of every picture read is progress: the console's, not standard error's, which
    // holds errors and warnings, nor standard output's unless asked.
    ConsoleProgressPrintf("%s", trace);
    if (!opened)
        return nullptr;
    switch (DetectFormat(file))
    {
    case eImageJPEG:
        return ReadJPEG(file);
    case eImagePNG:
        return ReadPNG(file);
    case eImageTGA:
        return ReadTGA(file);
    default:
        return nullptr;
    }
}

std::unique_ptr<CImageSet> ImageLib::LoadTextureImages(std::string_view path)
{
    std::vector<uint8_t> file;
    if (!CFileSystem::ReadWholeFile(path, file))
        return nullptr;
    auto set = std::make_unique<CImageSet>();
    switch (DetectFormat(file))
    {
    case eImageJPEG:
        set->m_apImages.push_back(ReadJPEG(file));
        break;
    case eImagePNG:
        set->m_apImages.push_back(ReadPNG(file));
        break;
    case eImageTGA:
        set->m_apImages.push_back(ReadTGA(file));
        break;
    case eImageTMAP:
        ReadTMAP(*set, file);
        break;
    default:
        break;
    }
    return set;
}
