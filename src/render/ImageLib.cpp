#include "render/ImageLib.h"

#include "core/Log.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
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
// block's first scan costs at least one bit of a Huffman-coded file. An arithmetic-coded one of
// far more blocks than bits whose coefficients need more is refused for it.
constexpr size_t JPEGBaseMemory = 32 * 1024 * 1024;
constexpr size_t JPEGMemoryPerFileByte = 1024;
// What a JPEG may make the engine decode, in blocks of 8 x 8 texels: a picture of up to 1024 x 1024
// texels whatever the file's size, and 64 blocks more for each byte of the file. Arithmetic coding
// codes a flat block in a fraction of a bit, so that a small file holds a picture far larger than
// its bits; Huffman coding spends a bit on every block at least.
constexpr uint64_t JPEGFreeBlocks = 16384;
constexpr uint64_t JPEGBlocksPerByte = 64;
// The scans of a file of several, read in before its output, pass over the blocks of their
// components, whole MCUs in a scan of several: libjpeg's own progressive scripts over each
// component 6 times at most. A scan that codes nothing for thousands of blocks costs a few bytes,
// so that a file may repeat one at next to no cost: what they pass over is bounded by the
// picture's blocks up to whole MCUs (JPEGScanPasses times) and by the file's size
// (JPEGFreeScanWork, and JPEGScanWorkPerByte more a byte: Huffman-coded, those scripts spend two
// bits a block at least on their two scans of the DC, so that a flat picture may pass 32 times),
// whichever is less.
constexpr uint64_t JPEGScanPasses = 16;
constexpr uint64_t JPEGFreeScanWork = uint64_t(1) << 19;
constexpr uint64_t JPEGScanWorkPerByte = 128;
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

// Gives up on a picture with why; false, for the reader's return.
bool Refuse(SImageRefusal* refusal, bool damaged, std::string reason)
{
    if (refusal)
        *refusal = {damaged, std::move(reason)};
    return false;
}

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// A size ImageLib::IsAcceptableSize refuses: none (a damaged header), or more than the engine takes.
bool RefuseSize(SImageRefusal* refusal, uint32_t width, uint32_t height, const std::string& what = "it")
{
    if (width == 0 || height == 0)
        return Refuse(refusal, true, Printed("%s has %u x %u texels", what.c_str(), width, height));
    return Refuse(refusal, false,
                  Printed("%s is %u x %u texels, more than the engine takes (%u a side, %llu texels in all)",
                          what.c_str(), width, height, ImageLib::MaxSide,
                          static_cast<unsigned long long>(ImageLib::MaxTexels)));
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
    // libjpeg's fatal error, when it gave up: its code and its own words.
    int m_iErrorCode = -1;
    char m_sErrorText[JMSG_LENGTH_MAX] = {};
    // The blocks the scans have passed over while the file is read in, and how many they may;
    // the scan that went past that.
    jpeg_progress_mgr m_Progress {};
    bool m_bReadingScans = false;
    uint64_t m_uScanWork = 0;
    uint64_t m_uScanWorkLimit = 0;
    bool m_bPastScanWorkLimit = false;
    int m_iScanPastLimit = 0;
};

void JPEGErrorExit(j_common_ptr info)
{
    auto* decode = static_cast<SJPEGDecode*>(info->client_data);
    decode->m_iErrorCode = info->err->msg_code;
    (*info->err->format_message)(info, decode->m_sErrorText);
    longjmp(decode->m_JumpBuffer, 1);
}

// libjpeg's fatal errors that say what it, or the engine's budget, does not do, not that the
// data is damaged.
bool IsJPEGLimit(int code)
{
    switch (code)
    {
    case JERR_ARITH_NOTIMPL:
    case JERR_BAD_PRECISION:
    case JERR_CCIR601_NOTIMPL:
    case JERR_COMPONENT_COUNT:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_FRACT_SAMPLE_NOTIMPL:
    case JERR_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_OUT_OF_MEMORY:
    case JERR_SOF_UNSUPPORTED:
    case JERR_WIDTH_OVERFLOW:
        return true;
    default:
        return false;
    }
}

// CMYK as Adobe's programs write it (and libjpeg, with its Adobe segment) stores each ink
// inverted, 255 for none; without that segment the inks are stored as they are.
void CMYKToRGB(const uint8_t* cmyk, uint8_t* rgb, size_t texels, bool inverted)
{
    for (size_t i = 0; i < texels; ++i, cmyk += 4, rgb += 3)
    {
        const uint32_t k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int channel = 0; channel < 3; ++channel)
        {
            const uint32_t ink = inverted ? cmyk[channel] : 255u - cmyk[channel];
            rgb[channel] = uint8_t((ink * k + 127) / 255);
        }
    }
}

// Called before each step of reading a file of several scans in. A step decodes the next row of
// MCUs of the scan under way while it has one, or else reads the markers up to the next scan or
// the end of the image, which costs the bytes it reads and no block: every scan decodes a row at
// least, which pays for its setup.
void JPEGProgress(j_common_ptr common)
{
    auto* decode = static_cast<SJPEGDecode*>(common->client_data);
    if (!decode->m_bReadingScans)
        return;
    const jpeg_decompress_struct& info = decode->m_Info;
    if (info.input_iMCU_row >= info.total_iMCU_rows)
        return;
    // A scan of several components decodes whole MCUs, blocks past the picture's edges included;
    // one of a single component decodes its own blocks, as many block rows of them as the row of
    // MCUs covers (its last row of MCUs may cover fewer).
    uint64_t rowBlocks = uint64_t(info.MCUs_per_row) * uint64_t(std::max(info.blocks_in_MCU, 0));
    if (info.comps_in_scan == 1 && info.cur_comp_info[0])
    {
        const jpeg_component_info& component = *info.cur_comp_info[0];
        const bool lastRow = info.input_iMCU_row + 1 == info.total_iMCU_rows;
        rowBlocks *= uint64_t(std::max(lastRow ? component.last_row_height : component.v_samp_factor, 0));
    }
    decode->m_uScanWork += rowBlocks;
    if (decode->m_uScanWork > decode->m_uScanWorkLimit)
    {
        decode->m_bPastScanWorkLimit = true;
        decode->m_iScanPastLimit = info.input_scan_number;
        longjmp(decode->m_JumpBuffer, 1);
    }
}

uint64_t RoundedUp(JDIMENSION value, int multiple)
{
    const uint64_t step = uint64_t(std::max(multiple, 1));
    return (uint64_t(value) + step - 1) / step * step;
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

// No automatic objects with destructors live across a library call here: a longjmp may leave
// at any of them.
bool RunJPEGDecode(SJPEGDecode& decode, std::span<const uint8_t> file, SImageRefusal* refusal)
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
    const int components = decode.m_Info.num_components;
    // Grey stays grey; colour and CMYK (libjpeg turns YCCK into it) come out as R G B.
    if (components == 1)
        decode.m_Info.out_color_space = JCS_GRAYSCALE;
    else if (components == 3)
        decode.m_Info.out_color_space = JCS_RGB;
    else if (components == 4)
        decode.m_Info.out_color_space = JCS_CMYK;
    else
        return Refuse(refusal, false,
                      Printed("it has %d colour components; the engine reads grey (1), colour (3) and CMYK (4) "
                              "JPEG files",
                              components));
    const uint32_t bitsPerPixel = components == 1 ? 8 : 24;
    const uint32_t width = decode.m_Info.image_width;
    const uint32_t height = decode.m_Info.image_height;
    if (!ImageLib::IsAcceptableSize(width, height))
        return RefuseSize(refusal, width, height);
    // A Huffman-coded scan spends at least one bit on every 8 x 8 block, and libjpeg fills a
    // scan that ends early with empty blocks: a file with fewer bits than the picture has blocks
    // cannot hold its picture. An arithmetic-coded one can, a flat picture being all but free;
    // what it may make the engine decode is bounded by its size all the same.
    const uint64_t blocks = uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8);
    if (!decode.m_Info.arith_code && blocks > uint64_t(file.size()) * 8)
        return Refuse(refusal, true,
                      Printed("its %u x %u picture has %llu blocks of 8 x 8 texels, more than its %zu bytes have bits",
                              width, height, static_cast<unsigned long long>(blocks), file.size()));
    const uint64_t budget = JPEGFreeBlocks + JPEGBlocksPerByte * uint64_t(file.size());
    if (blocks > budget)
        return Refuse(refusal, false,
                      Printed("its %u x %u picture has %llu blocks of 8 x 8 texels, more than the engine decodes "
                              "from %zu bytes (%llu)",
                              width, height, static_cast<unsigned long long>(blocks), file.size(),
                              static_cast<unsigned long long>(budget)));

    // A file of several scans is read in whole as the decompression starts. One pass over the
    // picture decodes each component's blocks up to whole MCUs, as a scan of all of them does.
    uint64_t pictureBlocks = 0;
    for (int i = 0; i < components; ++i)
    {
        const jpeg_component_info& component = decode.m_Info.comp_info[i];
        pictureBlocks += RoundedUp(component.width_in_blocks, component.h_samp_factor) *
                         RoundedUp(component.height_in_blocks, component.v_samp_factor);
    }
    decode.m_uScanWorkLimit = std::min(JPEGScanPasses * pictureBlocks,
                                       JPEGFreeScanWork + JPEGScanWorkPerByte * uint64_t(file.size()));
    decode.m_Progress.progress_monitor = &JPEGProgress;
    decode.m_Info.progress = &decode.m_Progress;
    decode.m_bReadingScans = true;
    jpeg_start_decompress(&decode.m_Info);
    decode.m_bReadingScans = false;
    const JDIMENSION outputWidth = decode.m_Info.output_width;
    const JDIMENSION outputHeight = decode.m_Info.output_height;
    const size_t rowBytes = size_t(outputWidth) * decode.m_Info.output_components;
    if (decode.m_Info.output_components != components || !ImageLib::IsAcceptableSize(outputWidth, outputHeight))
        return Refuse(refusal, false, Printed("libjpeg gives %d samples a texel for its %d colour components",
                                              decode.m_Info.output_components, components));
    // The picture grows row by row as the data gives them: a header may claim any size, and a
    // file that ends early has allocated no more than the rows it held.
    decode.m_pImage = NewImage(outputWidth, 0, bitsPerPixel);
    decode.m_pImage->m_uHeight = outputHeight;
    const size_t imageRowBytes = size_t(outputWidth) * (bitsPerPixel / 8);
    const bool inverted = decode.m_Info.saw_Adobe_marker;

    JSAMPARRAY row = (*decode.m_Info.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&decode.m_Info), JPOOL_IMAGE, JDIMENSION(rowBytes), 1);
    std::vector<uint8_t>& pixels = decode.m_pImage->m_aPixels;
    while (decode.m_Info.output_scanline < outputHeight)
    {
        if (jpeg_read_scanlines(&decode.m_Info, row, 1) != 1)
            return Refuse(refusal, true, "its data ends before its last row");
        if (components == 4)
        {
            pixels.resize(pixels.size() + imageRowBytes);
            CMYKToRGB(row[0], pixels.data() + pixels.size() - imageRowBytes, outputWidth, inverted);
        }
        else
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
    // libpng's words when it gave up, and its last warning before (what an error like "Invalid
    // IHDR data" found wrong).
    char m_sError[256] = {};
    char m_sWarning[256] = {};
};

[[noreturn]] void PNGError(png_structp png, png_const_charp message)
{
    auto* decode = static_cast<SPNGDecode*>(png_get_error_ptr(png));
    snprintf(decode->m_sError, sizeof decode->m_sError, "%s", message);
    png_longjmp(png, 1);
}

void PNGWarning(png_structp png, png_const_charp message)
{
    auto* decode = static_cast<SPNGDecode*>(png_get_error_ptr(png));
    snprintf(decode->m_sWarning, sizeof decode->m_sWarning, "%s", message);
}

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
        png_error(png, "the file ends early");
}

bool RunPNGDecode(SPNGDecode& decode, SImageRefusal* refusal)
{
    png_structp png = decode.m_pPNG;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &decode, &PNGRead);
    png_set_chunk_malloc_max(png, PNGChunkLimit);
    png_set_chunk_cache_max(png, PNGChunkCacheLimit);
    png_read_info(png, decode.m_pInfo);

    // The engine's own bounds on the size are checked here, where they can be said as such
    // (nothing is allocated for the picture before).
    const png_uint_32 width = png_get_image_width(png, decode.m_pInfo);
    const png_uint_32 height = png_get_image_height(png, decode.m_pInfo);
    if (!ImageLib::IsAcceptableSize(width, height))
        return RefuseSize(refusal, width, height);
    // A file whose compressed bytes cannot inflate to its rows (a filter byte each) cannot hold
    // its image: refused before the picture is allocated.
    const uint64_t storedBytes = uint64_t(height) * (uint64_t(png_get_rowbytes(png, decode.m_pInfo)) + 1);
    if (storedBytes > uint64_t(decode.m_Reader.Size()) * MaxInflateRatio)
        return Refuse(refusal, true,
                      Printed("its %u x %u picture is %llu bytes stored, more than its %zu bytes can inflate to",
                              width, height, static_cast<unsigned long long>(storedBytes), decode.m_Reader.Size()));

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
        return Refuse(refusal, false,
                      Printed("libpng gives %d channels of %d bits", channels, png_get_bit_depth(png, decode.m_pInfo)));
    decode.m_pImage = NewImage(width, height, uint32_t(channels) * 8);

    uint8_t* pixels = decode.m_pImage->m_aPixels.data();
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 row = 0; row < height; ++row)
            png_read_row(png, pixels + row * rowBytes, nullptr);
    png_read_end(png, decode.m_pEndInfo);
    return true;
}

} // namespace

std::string ImageRefusalText(const SImageRefusal& refusal)
{
    return refusal.m_bDamaged ? "the file is damaged: " + refusal.m_sReason : refusal.m_sReason;
}

bool ImageLib::IsAcceptableSize(uint32_t width, uint32_t height)
{
    return width > 0 && height > 0 && width <= MaxSide && height <= MaxSide &&
           uint64_t(width) * height <= MaxTexels;
}

EImageFormat ImageLib::DetectFormat(std::span<const uint8_t> file)
{
    return file.size() < DetectBytes ? eImageUnknown : SignatureFormat(file);
}

EImageFormat ImageLib::SignatureFormat(std::span<const uint8_t> file)
{
    const auto begins = [file](std::string_view signature) {
        return file.size() >= signature.size() && std::memcmp(file.data(), signature.data(), signature.size()) == 0;
    };
    // A JPEG starts with its start-of-image marker and the next marker, whatever segment that
    // opens: JFIF (APP0), Exif (APP1, every camera), Adobe (APP14), or the tables themselves.
    if (begins("\xFF\xD8\xFF"))
        return eImageJPEG;
    // TGA has no signature: the engine's kind, uncompressed true colour without identification
    // field or colour map, has its first eight bytes fixed.
    if (begins(std::string_view("\0\0\2\0\0\0\0\0", SignatureBytes)))
        return eImageTGA;
    if (begins("\x89PNG"))
        return eImagePNG;
    if (begins("TMAP"))
        return eImageTMAP;
    return eImageUnknown;
}

SImageRefusal ImageLib::UnknownFormat(std::span<const uint8_t> file)
{
    if (file.size() < DetectBytes)
        return {false, Printed("it holds %zu bytes, fewer than the %zu of the smallest image the engine recognises",
                               file.size(), DetectBytes)};
    const uint8_t* bytes = file.data();
    return {false, Printed("its first bytes, %02X %02X %02X %02X, begin no image the engine reads (JPEG, PNG, TMAP, "
                           "uncompressed true-colour TGA without identification field or colour map)",
                           bytes[0], bytes[1], bytes[2], bytes[3])};
}

std::unique_ptr<CImage> ImageLib::ReadJPEG(std::span<const uint8_t> file, SImageRefusal* refusal)
{
    auto decode = std::make_unique<SJPEGDecode>();
    decode->m_Info.err = jpeg_std_error(&decode->m_ErrorManager);
    decode->m_ErrorManager.error_exit = &JPEGErrorExit;
    decode->m_ErrorManager.emit_message = &JPEGSilence;
    decode->m_ErrorManager.output_message = &JPEGNoOutput;
    decode->m_Info.client_data = decode.get();

    const bool decoded = RunJPEGDecode(*decode, file, refusal);
    if (decode->m_bCreated)
        jpeg_destroy_decompress(&decode->m_Info);
    if (!decoded && decode->m_bPastScanWorkLimit)
        Refuse(refusal, false,
               Printed("its scans pass over more than %llu blocks of 8 x 8 samples by its scan %d, the most the "
                       "engine decodes of its picture from %zu bytes",
                       static_cast<unsigned long long>(decode->m_uScanWorkLimit), decode->m_iScanPastLimit,
                       file.size()));
    else if (!decoded && decode->m_iErrorCode >= 0)
    {
        const bool limit = IsJPEGLimit(decode->m_iErrorCode);
        if (decode->m_iErrorCode == JERR_OUT_OF_MEMORY)
            Refuse(refusal, false,
                   Printed("its decode needs more memory than the engine gives a JPEG of %zu bytes (libjpeg: %s)",
                           file.size(), decode->m_sErrorText));
        else
            Refuse(refusal, !limit, std::string("libjpeg: ") + decode->m_sErrorText);
    }
    return decoded ? std::move(decode->m_pImage) : nullptr;
}

std::unique_ptr<CImage> ImageLib::ReadPNG(std::span<const uint8_t> file, SImageRefusal* refusal)
{
    auto decode = std::make_unique<SPNGDecode>();
    decode->m_Reader = CByteReader(file);
    decode->m_pPNG = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, decode.get(), &PNGError, &PNGWarning, nullptr,
                                              &PNGAllocate, &PNGRelease);
    if (!decode->m_pPNG)
    {
        Refuse(refusal, false, "libpng cannot start a decode");
        return nullptr;
    }
    decode->m_pInfo = png_create_info_struct(decode->m_pPNG);
    decode->m_pEndInfo = png_create_info_struct(decode->m_pPNG);
    const bool decoded = decode->m_pInfo && decode->m_pEndInfo && RunPNGDecode(*decode, refusal);
    png_destroy_read_struct(&decode->m_pPNG, decode->m_pInfo ? &decode->m_pInfo : nullptr,
                            decode->m_pEndInfo ? &decode->m_pEndInfo : nullptr);
    if (!decoded && decode->m_sError[0])
        Refuse(refusal, true,
               std::string("libpng: ") + decode->m_sError +
                   (decode->m_sWarning[0] ? std::string(" (warned before: ") + decode->m_sWarning + ")"
                                          : std::string()));
    return decoded ? std::move(decode->m_pImage) : nullptr;
}

std::unique_ptr<CImage> ImageLib::ReadTGA(std::span<const uint8_t> file, SImageRefusal* refusal)
{
    CByteReader reader(file);
    uint8_t header[TGAHeaderSize];
    if (!reader.ReadBytes(header, sizeof header) || !reader.Skip(header[0]))
    {
        Refuse(refusal, true, "it ends inside its header");
        return nullptr;
    }
    const uint32_t width = ReadU16LE(header + 12);
    const uint32_t height = ReadU16LE(header + 14);
    const uint32_t depth = header[16];
    // Only true-colour pixels have a settled channel order.
    if (depth != 24 && depth != 32)
    {
        Refuse(refusal, false, Printed("its texels are of %u bits; the engine reads TGA texels of 24 or 32 bits", depth));
        return nullptr;
    }
    if (!IsAcceptableSize(width, height))
    {
        RefuseSize(refusal, width, height);
        return nullptr;
    }
    const uint32_t bytesPerPixel = depth / 8;
    const size_t rowBytes = size_t(width) * bytesPerPixel;
    std::span<const uint8_t> stored = reader.ReadSpan(rowBytes * height);
    if (stored.empty())
    {
        Refuse(refusal, true,
               Printed("it ends inside its texels: %zu of the %zu bytes its %u x %u texels take are there",
                       reader.Remaining(), rowBytes * height, width, height));
        return nullptr;
    }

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
    SImageRefusal* refusal = &set.m_Refusal;
    CByteReader reader(file);
    reader.Skip(8);
    const uint32_t count = reader.ReadU32();
    if (reader.Failed())
        return Refuse(refusal, true, "it ends inside its header");
    if (count > TMAPTableSize)
        return Refuse(refusal, false,
                      Printed("it declares %u levels; the engine reads at most %u", count, TMAPTableSize));
    if (count == 0)
    {
        Refuse(refusal, false, "it holds no levels");
        return true;
    }

    struct SLevel
    {
        uint32_t m_uWidth, m_uHeight, m_uOffset;
    } levels[TMAPTableSize];
    for (uint32_t i = 0; i < count; ++i)
        levels[i] = {reader.ReadU32(), reader.ReadU32(), reader.ReadU32()};
    if (reader.Failed())
        return Refuse(refusal, true, Printed("it ends inside its table of %u levels", count));

    // The depth is not stored: it follows from the room level 0 takes.
    const uint64_t texels0 = uint64_t(levels[0].m_uWidth) * levels[0].m_uHeight;
    const uint64_t end0 = count > 1 ? levels[1].m_uOffset : file.size();
    if (texels0 == 0 || end0 < levels[0].m_uOffset)
        return Refuse(refusal, true,
                      Printed("its first level (%u x %u at byte %u, up to byte %llu) gives no depth of texels",
                              levels[0].m_uWidth, levels[0].m_uHeight, levels[0].m_uOffset,
                              static_cast<unsigned long long>(end0)));
    const uint64_t bitsPerPixel = (end0 - levels[0].m_uOffset) * 8 / texels0;
    if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return Refuse(refusal, true,
                      Printed("its first level's room gives %llu bits a texel; the engine reads 8, 16, 24 or 32",
                              static_cast<unsigned long long>(bitsPerPixel)));

    std::vector<std::unique_ptr<CImage>> images;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SLevel& level = levels[i];
        if (!IsAcceptableSize(level.m_uWidth, level.m_uHeight))
            return RefuseSize(refusal, level.m_uWidth, level.m_uHeight, Printed("its level %u", i));
        // Levels follow the table one after the other; the offsets only gave the depth.
        const size_t bytes = size_t(level.m_uWidth) * level.m_uHeight * (bitsPerPixel / 8);
        std::span<const uint8_t> pixels = reader.ReadSpan(bytes);
        if (pixels.empty())
            return Refuse(refusal, true,
                          Printed("it ends inside its level %u: %zu of its %zu bytes are there", i,
                                  reader.Remaining(), bytes));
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

std::unique_ptr<CImage> ImageLib::LoadImage(std::string_view path, SImageRefusal* refusal)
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
    {
        Refuse(refusal, false, CFileSystem::ExplainUnopened(path));
        return nullptr;
    }
    switch (DetectFormat(file))
    {
    case eImageJPEG:
        return ReadJPEG(file, refusal);
    case eImagePNG:
        return ReadPNG(file, refusal);
    case eImageTGA:
        return ReadTGA(file, refusal);
    case eImageTMAP:
        Refuse(refusal, false, "it is a TMAP texture container, which holds texture levels, not one picture");
        return nullptr;
    default:
        if (refusal)
            *refusal = UnknownFormat(file);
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
        set->m_apImages.push_back(ReadJPEG(file, &set->m_Refusal));
        break;
    case eImagePNG:
        set->m_apImages.push_back(ReadPNG(file, &set->m_Refusal));
        break;
    case eImageTGA:
        set->m_apImages.push_back(ReadTGA(file, &set->m_Refusal));
        break;
    case eImageTMAP:
        ReadTMAP(*set, file);
        break;
    default:
        set->m_Refusal = UnknownFormat(file);
        break;
    }
    return set;
}
