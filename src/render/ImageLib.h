#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A decoded picture: rows packed without gaps, the top row first. 8 bits per pixel is grey
// (luminance), 16 grey and alpha, 24 R G B, 32 R G B A.
struct CImage
{
    uint32_t m_uWidth = 0;
    uint32_t m_uHeight = 0;
    uint32_t m_uBitsPerPixel = 0;
    std::vector<uint8_t> m_aPixels;

    uint32_t BytesPerPixel() const { return m_uBitsPerPixel / 8; }
};

// Why a file gave no image, for the caller's message: a file whose data is damaged (it ends
// early, or its decoder finds it broken: the decoder's own words), or one of a kind, a variant or
// a size the engine does not read.
struct SImageRefusal
{
    bool m_bDamaged = false;
    std::string m_sReason;
};

// A refusal as a message says it: the reason, "the file is damaged: " first when it is.
std::string ImageRefusalText(const SImageRefusal& refusal);

// The images of one texture file: one for JPEG, PNG and TGA (null when it could not be
// decoded), one per level for "TMAP" (level 0 the largest), none for anything else.
struct CImageSet
{
    static constexpr size_t MaxImages = 12;
    std::vector<std::unique_ptr<CImage>> m_apImages;
    SImageRefusal m_Refusal;  // why, when the set is empty or its first image null
};

enum EImageFormat : int
{
    eImageUnknown = -1,
    eImageJPEG = 0,
    eImagePNG = 1,
    eImageTGA = 2,
    eImageTMAP = 3,
};

// Reads JPEG (every 8-bit JPEG libjpeg reads, whatever segment follows its start: JFIF, Exif,
// Adobe or none; grey, colour or CMYK), PNG, uncompressed true-colour TGA and the engine's "TMAP"
// level container, recognised by their first bytes whatever the file name says. Files are
// outside input: sizes, counts and depths are checked against the bytes present, a picture is
// never allocated beyond what its data can fill, and a file that fails is refused whole, with
// why (SImageRefusal). Nothing is logged here; callers report.
class ImageLib
{
public:
    // Largest side and texel count accepted from any file.
    static constexpr uint32_t MaxSide = 16384;
    static constexpr uint64_t MaxTexels = uint64_t(8192) * 8192;

    // The format of a file from its first 64 bytes; eImageUnknown for shorter files.
    static EImageFormat DetectFormat(std::span<const uint8_t> file);
    // The format whose signature a file's first bytes (SignatureBytes are enough) begin, however
    // short or damaged the rest: what tells a picture from a file of another kind.
    static constexpr size_t SignatureBytes = 8;
    static EImageFormat SignatureFormat(std::span<const uint8_t> file);
    // Why a file of eImageUnknown is not read: its length or its first bytes.
    static SImageRefusal UnknownFormat(std::span<const uint8_t> file);

    // One JPEG, PNG or TGA picture; null when the file does not open or does not decode (a
    // TMAP gives null too), with why in refusal when one is given. Traces the opening to the
    // debugger output.
    static std::unique_ptr<CImage> LoadImage(std::string_view path, SImageRefusal* refusal = nullptr);

    // The texture manager's reader: null only when the file does not open.
    static std::unique_ptr<CImageSet> LoadTextureImages(std::string_view path);

    // Each reader: the picture, or null with why in refusal when one is given.
    static std::unique_ptr<CImage> ReadJPEG(std::span<const uint8_t> file, SImageRefusal* refusal = nullptr);
    static std::unique_ptr<CImage> ReadPNG(std::span<const uint8_t> file, SImageRefusal* refusal = nullptr);
    static std::unique_ptr<CImage> ReadTGA(std::span<const uint8_t> file, SImageRefusal* refusal = nullptr);
    // Appends the levels (at most MaxImages are kept); false, with the set left empty and why in
    // its refusal, when the container does not hold what its table declares.
    static bool ReadTMAP(CImageSet& set, std::span<const uint8_t> file);

    // True when a width and height may be allocated at all.
    static bool IsAcceptableSize(uint32_t width, uint32_t height);
};
