#include "render/ImageLib.h"

#include "ImageFixtures.h"
#include "TestSupport.h"
#include "core/Console.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Files under 64 bytes are never recognised: tiny fixtures get trailing bytes.
Bytes Padded(Bytes file)
{
    if (file.size() < 64)
        file.resize(64, 0);
    return file;
}

Bytes Truncated(const Bytes& file, size_t keep)
{
    return Bytes(file.begin(), file.begin() + std::min(keep, file.size()));
}

Bytes Sequence(size_t count, uint8_t start = 0)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(start + i);
    return bytes;
}

Bytes Filled(size_t count, std::initializer_list<uint8_t> texel)
{
    Bytes bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.insert(bytes.end(), texel);
    return bytes;
}

Bytes GradientRGB(uint32_t width, uint32_t height)
{
    Bytes bytes;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            bytes.insert(bytes.end(), {uint8_t(x * 30), uint8_t(y * 30), uint8_t(x + y)});
    return bytes;
}

// The largest difference between two pictures' samples, of pictures of as many.
int WorstDifference(const Bytes& decoded, const Bytes& expected)
{
    EXPECT_EQ(decoded.size(), expected.size());
    const uint8_t* a = decoded.data();
    const uint8_t* b = expected.data();
    int worst = 0;
    for (size_t i = 0, count = std::min(decoded.size(), expected.size()); i < count; ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

struct SDecodeCase
{
    const char* m_sName;
    Bytes m_aFile;
    EImageFormat m_eFormat;
    uint32_t m_uWidth, m_uHeight, m_uBitsPerPixel;
    Bytes m_aPixels;       // top row first
    int m_iTolerance = 0;  // lossy formats
};

std::vector<SDecodeCase> DecodeCases()
{
    std::vector<SDecodeCase> cases;
    cases.push_back({"png rgb", EncodePNG(2, 2, PNG_COLOR_TYPE_RGB, 8, Sequence(12, 1)), eImagePNG, 2, 2, 24,
                     Sequence(12, 1)});
    cases.push_back({"png rgba", EncodePNG(2, 1, PNG_COLOR_TYPE_RGBA, 8, Sequence(8, 200)), eImagePNG, 2, 1, 32,
                     Sequence(8, 200)});
    cases.push_back({"png grey", EncodePNG(2, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 64, 128, 255}), eImagePNG, 2, 2, 8,
                     {0, 64, 128, 255}});
    cases.push_back({"png grey-alpha", EncodePNG(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 20, 30, 40}), eImagePNG,
                     2, 1, 16, {10, 20, 30, 40}});
    cases.push_back({"png palette", EncodePNG(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{1, 2, 3}, {4, 5, 6}}),
                     eImagePNG, 2, 1, 24, {4, 5, 6, 1, 2, 3}});
    cases.push_back({"png palette with transparency",
                     EncodePNG(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {{1, 2, 3}, {4, 5, 6}}, {0x80}), eImagePNG,
                     2, 1, 32, {1, 2, 3, 0x80, 4, 5, 6, 255}});
    cases.push_back({"png 4-bit palette", EncodePNG(3, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x21, 0x00},
                                                    {{9, 9, 9}, {7, 8, 9}, {1, 1, 1}}),
                     eImagePNG, 3, 1, 24, {1, 1, 1, 7, 8, 9, 9, 9, 9}});
    cases.push_back({"png 16-bit rgb", EncodePNG(1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00}),
                     eImagePNG, 1, 1, 24, {0x12, 0xAB, 0xFF}});
    cases.push_back({"png 2-bit grey", EncodePNG(4, 1, PNG_COLOR_TYPE_GRAY, 2, {0x1B}), eImagePNG, 4, 1, 8,
                     {0, 85, 170, 255}});
    cases.push_back({"png interlaced", EncodePNG(8, 8, PNG_COLOR_TYPE_RGB, 8, GradientRGB(8, 8), {}, {}, true),
                     eImagePNG, 8, 8, 24, GradientRGB(8, 8)});
    cases.push_back({"jpeg grey", EncodeJPEG(16, 16, 1, Bytes(256, 100)), eImageJPEG, 16, 16, 8, Bytes(256, 100), 1});
    cases.push_back({"jpeg rgb", EncodeJPEG(16, 8, 3, Filled(128, {200, 100, 50})), eImageJPEG, 16, 8, 24,
                     Filled(128, {200, 100, 50}), 2});
    // Every JPEG libjpeg reads, whatever segment follows its start: an Exif one (cameras, phones),
    // none, arithmetic coding, several scans, and CMYK (stored inverted under Adobe's segment).
    cases.push_back({"jpeg exif", EncodeJPEG(16, 8, 3, Filled(128, {30, 160, 220}), {.m_bExif = true}), eImageJPEG, 16,
                     8, 24, Filled(128, {30, 160, 220}), 2});
    cases.push_back({"jpeg exif grey", EncodeJPEG(8, 8, 1, Bytes(64, 40), {.m_bExif = true}), eImageJPEG, 8, 8, 8,
                     Bytes(64, 40), 1});
    cases.push_back({"jpeg without jfif", EncodeJPEG(8, 8, 3, Filled(64, {10, 250, 90}), {.m_bNoJFIF = true}),
                     eImageJPEG, 8, 8, 24, Filled(64, {10, 250, 90}), 2});
    cases.push_back({"jpeg arithmetic", EncodeJPEG(16, 16, 3, Filled(256, {90, 90, 200}), {.m_bArithmetic = true}),
                     eImageJPEG, 16, 16, 24, Filled(256, {90, 90, 200}), 2});
    cases.push_back({"jpeg progressive exif",
                     EncodeJPEG(16, 16, 3, Filled(256, {240, 20, 20}), {.m_bProgressive = true, .m_bExif = true}),
                     eImageJPEG, 16, 16, 24, Filled(256, {240, 20, 20}), 2});
    // Inverted: red is no cyan, all magenta and yellow, no black; a grey of half the black ink.
    cases.push_back({"jpeg cmyk", EncodeJPEG(8, 8, 4, Filled(64, {255, 0, 0, 255})), eImageJPEG, 8, 8, 24,
                     Filled(64, {255, 0, 0}), 2});
    cases.push_back({"jpeg cmyk grey", EncodeJPEG(8, 8, 4, Filled(64, {255, 255, 255, 128})), eImageJPEG, 8, 8, 24,
                     Filled(64, {128, 128, 128}), 2});
    // Stored bottom-up, B G R: the first stored texel is the bottom-left one.
    cases.push_back({"tga bottom-up", Padded(EncodeTGA(2, 2, 24, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120})),
                     eImageTGA, 2, 2, 24, {90, 80, 70, 120, 110, 100, 30, 20, 10, 60, 50, 40}});
    cases.push_back({"tga 32-bit", Padded(EncodeTGA(1, 1, 32, {1, 2, 3, 4})), eImageTGA, 1, 1, 32, {3, 2, 1, 4}});
    // One level: the depth follows from the room after its offset, 64 bytes for 4 x 4.
    cases.push_back({"tmap one level", EncodeTMAP({{4, 4, 24}}, Sequence(64)), eImageTMAP, 4, 4, 32, Sequence(64)});
    return cases;
}

TEST(ImageReaderTest, EveryKindOfFileComesOutAsPlainSamples)
{
    CTestFolder folder;
    for (const SDecodeCase& test : DecodeCases())
    {
        SCOPED_TRACE(test.m_sName);
        EXPECT_EQ(ImageLib::DetectFormat(test.m_aFile), test.m_eFormat);
        folder.WriteFile("image.bin", test.m_aFile);
        std::unique_ptr<CImageSet> set = ImageLib::LoadTextureImages("image.bin");
        ASSERT_TRUE(set);
        ASSERT_EQ(set->m_apImages.size(), 1u);
        const CImage* image = set->m_apImages[0].get();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->m_uWidth, test.m_uWidth);
        EXPECT_EQ(image->m_uHeight, test.m_uHeight);
        EXPECT_EQ(image->m_uBitsPerPixel, test.m_uBitsPerPixel);
        ASSERT_EQ(image->m_aPixels.size(), test.m_aPixels.size());
        for (size_t i = 0; i < test.m_aPixels.size(); ++i)
            EXPECT_NEAR(image->m_aPixels[i], test.m_aPixels[i], test.m_iTolerance) << "byte " << i;

        // The picture reader agrees, except on the level container.
        std::unique_ptr<CImage> picture = ImageLib::LoadImage("image.bin");
        if (test.m_eFormat == eImageTMAP)
        {
            EXPECT_FALSE(picture);
        }
        else
        {
            EXPECT_TRUE(picture && picture->m_aPixels == image->m_aPixels);
        }
    }
}

TEST(ImageReaderTest, LevelContainerGivesOneImagePerLevelUpToTwelve)
{
    CTestFolder folder;
    // 256 x 256 down to 1 x 1; the gap between the first two offsets makes 24 bits.
    std::vector<STMAPLevel> levels;
    Bytes pixels;
    const uint32_t first = 12 + 12 * 9;
    uint32_t offset = first;
    for (uint32_t side = 256; side >= 1; side /= 2)
    {
        levels.push_back({side, side, offset});
        offset += side * side * 3;
        Bytes level(size_t(side) * side * 3, uint8_t(side & 0xFF));
        pixels.insert(pixels.end(), level.begin(), level.end());
    }
    ASSERT_EQ(levels[1].m_uOffset, first + 196608);
    folder.WriteFile("mips.tmap", EncodeTMAP(levels, pixels));
    std::unique_ptr<CImageSet> set = ImageLib::LoadTextureImages("mips.tmap");
    ASSERT_TRUE(set);
    ASSERT_EQ(set->m_apImages.size(), 9u);
    for (size_t i = 0; i < 9; ++i)
    {
        const CImage& image = *set->m_apImages[i];
        EXPECT_EQ(image.m_uWidth, 256u >> i);
        EXPECT_EQ(image.m_uBitsPerPixel, 24u);
        EXPECT_EQ(image.m_aPixels.front(), uint8_t((256 >> i) & 0xFF));
    }

    // Fourteen 1 x 1 levels of one byte each: the first twelve are kept.
    std::vector<STMAPLevel> many;
    for (uint32_t i = 0; i < 14; ++i)
        many.push_back({1, 1, 12 + 12 * 14 + i});
    folder.WriteFile("many.tmap", EncodeTMAP(many, Sequence(14, 1)));
    set = ImageLib::LoadTextureImages("many.tmap");
    ASSERT_TRUE(set);
    ASSERT_EQ(set->m_apImages.size(), 12u);
    EXPECT_EQ(set->m_apImages[11]->m_aPixels, Bytes {12});
}

struct SRefusedCase
{
    const char* m_sName;
    Bytes m_aFile;
    EImageFormat m_eFormat;
    size_t m_uImages;  // 1 means one slot holding no image
    bool m_bDamaged;
    const char* m_sReason;
};

std::vector<SRefusedCase> RefusedCases()
{
    const Bytes png = EncodePNG(16, 16, PNG_COLOR_TYPE_RGB, 8, GradientRGB(16, 16));
    const Bytes jpeg = EncodeJPEG(16, 16, 3, GradientRGB(16, 16));
    Bytes notJPEG = jpeg;
    notJPEG[2] = 0x00;  // no marker follows the start of the image
    Bytes lossless = jpeg;
    lossless[3] = 0xC3;  // a frame of the lossless process, which libjpeg does not read
    Bytes withIdField = Padded(EncodeTGA(1, 1, 24, {1, 2, 3}));
    withIdField[0] = 4;
    Bytes runLength = Padded(EncodeTGA(1, 1, 24, {1, 2, 3}));
    runLength[2] = 10;
    Bytes colourMap = Padded(EncodeTGA(1, 1, 24, {1, 2, 3}));
    colourMap[1] = 1;

    std::vector<SRefusedCase> cases;
    cases.push_back({"63-byte file", Bytes(png.begin(), png.begin() + 63), eImageUnknown, 0, false,
                     "it holds 63 bytes, fewer than the 64 of the smallest image the engine recognises"});
    cases.push_back({"truncated png", Truncated(png, png.size() - 20), eImagePNG, 1, true, "libpng: the file ends early"});
    cases.push_back({"truncated jpeg", Truncated(jpeg, jpeg.size() / 2), eImageJPEG, 1, true,
                     "libjpeg: Premature end of input file"});
    cases.push_back({"jpeg without a marker after its start", notJPEG, eImageUnknown, 0, false,
                     "its first bytes, FF D8 00 E0, begin no image the engine reads"});
    cases.push_back({"lossless jpeg", lossless, eImageJPEG, 1, false,
                     "libjpeg: Unsupported JPEG process: SOF type 0xc3"});
    cases.push_back({"jpeg of two components", EncodeJPEG(8, 8, 2, Bytes(128, 50)), eImageJPEG, 1, false,
                     "it has 2 colour components; the engine reads grey (1), colour (3) and CMYK (4) JPEG files"});
    cases.push_back({"truncated tga", Padded(EncodeTGA(16, 16, 24, Bytes(100, 7))), eImageTGA, 1, true,
                     "it ends inside its texels: 100 of the 768 bytes its 16 x 16 texels take are there"});
    cases.push_back({"16-bit tga", Padded(EncodeTGA(2, 2, 16, Bytes(8, 7))), eImageTGA, 1, false,
                     "its texels are of 16 bits; the engine reads TGA texels of 24 or 32 bits"});
    cases.push_back({"tga claiming 65535 x 65535", Padded(EncodeTGA(65535, 65535, 32, Bytes(64, 7))), eImageTGA, 1,
                     false, "it is 65535 x 65535 texels, more than the engine takes (16384 a side, 67108864 texels in all)"});
    cases.push_back({"png wider than the cap", EncodePNG(20000, 1, PNG_COLOR_TYPE_GRAY, 8, Bytes(20000, 0)),
                     eImagePNG, 1, false, "it is 20000 x 1 texels, more than the engine takes"});
    cases.push_back({"tga with an identification field", withIdField, eImageUnknown, 0, false,
                     "its first bytes, 04 00 02 00, begin no image the engine reads (JPEG, PNG, TMAP, uncompressed "
                     "true-colour TGA without identification field or colour map)"});
    cases.push_back({"run-length tga", runLength, eImageUnknown, 0, false, "its first bytes, 00 00 0A 00, begin no"});
    cases.push_back({"tga with a colour map", colourMap, eImageUnknown, 0, false, "its first bytes, 00 01 02 00,"});
    cases.push_back({"tmap with a short last level", EncodeTMAP({{4, 4, 36}, {2, 2, 100}}, Bytes(70, 1)), eImageTMAP, 0,
                     true, "it ends inside its level 1: 6 of its 16 bytes are there"});
    cases.push_back({"tmap declaring 17 levels", EncodeTMAP(std::vector<STMAPLevel>(17, {1, 1, 216}), Bytes(17, 1)),
                     eImageTMAP, 0, false, "it declares 17 levels; the engine reads at most 16"});
    cases.push_back({"tmap declaring a billion levels", Padded(EncodeTMAP({}, {})), eImageTMAP, 0, false,
                     "it declares 1073741824 levels"});
    cases.push_back({"tmap of 40 bits per texel", EncodeTMAP({{2, 2, 36}, {1, 1, 56}}, Bytes(40, 1)), eImageTMAP, 0,
                     true, "its first level's room gives 40 bits a texel"});
    cases.push_back({"tmap of an empty level", EncodeTMAP({{0, 4, 24}}, Bytes(64, 1)), eImageTMAP, 0, true,
                     "its first level (0 x 4 at byte 24, up to byte 88) gives no depth of texels"});
    cases.push_back({"tmap offsets going backwards", EncodeTMAP({{4, 4, 100}, {2, 2, 36}}, Bytes(80, 1)), eImageTMAP, 0,
                     true, "its first level (4 x 4 at byte 100, up to byte 36)"});
    // The billion-level file: its count field says so.
    for (SRefusedCase& test : cases)
        if (std::string(test.m_sName) == "tmap declaring a billion levels")
        {
            test.m_aFile[8] = 0x00;
            test.m_aFile[11] = 0x40;
        }
    return cases;
}

// Each refused file says why: its kind, variant or size, or, for a damaged one, what its decoder
// found wrong, in its own words.
TEST(ImageReaderTest, DamagedAndForeignFilesAreRefusedWholeWithWhy)
{
    CTestFolder folder;
    for (const SRefusedCase& test : RefusedCases())
    {
        SCOPED_TRACE(test.m_sName);
        EXPECT_EQ(ImageLib::DetectFormat(test.m_aFile), test.m_eFormat);
        folder.WriteFile("damaged.bin", test.m_aFile);
        std::unique_ptr<CImageSet> set = ImageLib::LoadTextureImages("damaged.bin");
        ASSERT_TRUE(set);  // the file opened
        ASSERT_EQ(set->m_apImages.size(), test.m_uImages);
        if (test.m_uImages)
        {
            EXPECT_FALSE(set->m_apImages[0]);
        }
        EXPECT_EQ(set->m_Refusal.m_bDamaged, test.m_bDamaged) << set->m_Refusal.m_sReason;
        EXPECT_NE(set->m_Refusal.m_sReason.find(test.m_sReason), std::string::npos) << set->m_Refusal.m_sReason;
        EXPECT_FALSE(set->m_Refusal.m_sReason.empty());
        SImageRefusal refusal;
        EXPECT_FALSE(ImageLib::LoadImage("damaged.bin", &refusal));
        if (test.m_eFormat != eImageTMAP)
        {
            EXPECT_EQ(refusal.m_sReason, set->m_Refusal.m_sReason);
        }
    }
}

// Each picture read leaves its trace line on the console, the place of information; standard
// error, kept for errors and warnings, hears nothing of it.
TEST(ImageReaderTest, ContentDecidesTheFormatAndAMissingFileGivesNothing)
{
    CTestFolder folder;
    CConsole::Instance().Clear();
    testing::internal::CaptureStderr();
    folder.WriteFile("photo.jpg", EncodePNG(2, 2, PNG_COLOR_TYPE_RGB, 8, Sequence(12)));
    std::unique_ptr<CImage> image = ImageLib::LoadImage("photo.jpg");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->m_uBitsPerPixel, 24u);
    // The resolver finds files without regard to case.
    EXPECT_TRUE(ImageLib::LoadImage("PHOTO.JPG"));

    EXPECT_FALSE(ImageLib::LoadImage("missing.png"));
    EXPECT_FALSE(ImageLib::LoadTextureImages("missing.png"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::vector<std::string> lines = CConsole::Instance().Lines();
    EXPECT_EQ(lines, (std::vector<std::string> {"[ImageLib] opening file photo.jpg,file successfully loaded!\n",
                                                "[ImageLib] opening file PHOTO.JPG,file successfully loaded!\n",
                                                "[ImageLib] opening file missing.png,file not found!\n"}));
}


// --- Files that claim more than they hold ---------------------------------------------------------

void AppendU32BE(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// A PNG chunk whose length field says declaredLength while data holds what follows.
void AppendPNGChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data,
                    uint32_t declaredLength)
{
    AppendU32BE(out, declaredLength);
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    AppendU32BE(out, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

std::vector<uint8_t> PNGHead(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    AppendU32BE(header, width);
    AppendU32BE(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    AppendPNGChunk(file, "IHDR", header, 13);
    return file;
}

// The first SOF marker's height and width set to the values given.
std::vector<uint8_t> WithJPEGSize(std::vector<uint8_t> file, uint16_t width, uint16_t height)
{
    for (size_t i = 2; i + 9 < file.size(); ++i)
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2 || file[i + 1] == 0xC9))
        {
            file[i + 5] = uint8_t(height >> 8);
            file[i + 6] = uint8_t(height);
            file[i + 7] = uint8_t(width >> 8);
            file[i + 8] = uint8_t(width);
            return file;
        }
    ADD_FAILURE() << "no SOF marker";
    return file;
}

// A few dozen bytes must not make the decoder allocate (and clear) hundreds of megabytes before
// finding the data missing: a chunk claiming 1.9 GB, and pictures of 8192 x 8192 whose data
// holds a few rows at most. Each is refused, at the cost of little more than its own size.
TEST(ImageReaderTest, FilesThatCannotHoldWhatTheyClaimAreRefusedCheaply)
{
    std::vector<uint8_t> bigChunk = PNGHead(4, 4);
    AppendPNGChunk(bigChunk, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'}, 0x71000000);
    bigChunk.resize(64, 0);

    std::vector<uint8_t> bigPicture = PNGHead(8192, 8192);
    std::vector<uint8_t> rows(1 + 8192 * 3, 0);
    uLongf compressedSize = compressBound(uLong(rows.size()));
    std::vector<uint8_t> compressed(compressedSize);
    ASSERT_EQ(compress2(compressed.data(), &compressedSize, rows.data(), uLong(rows.size()), 9), Z_OK);
    compressed.resize(compressedSize);
    AppendPNGChunk(bigPicture, "IDAT", compressed, uint32_t(compressed.size()));
    AppendPNGChunk(bigPicture, "IEND", {}, 0);

    const std::vector<uint8_t> small(16 * 16 * 3, 90);
    const std::vector<uint8_t> bigJPEG = WithJPEGSize(EncodeJPEG(16, 16, 3, small), 8192, 8192);
    const std::vector<uint8_t> bigProgressive =
        WithJPEGSize(EncodeJPEG(16, 16, 3, small, {.m_bProgressive = true}), 8192, 8192);
    const std::vector<uint8_t> bigArithmetic =
        WithJPEGSize(EncodeJPEG(16, 16, 3, small, {.m_bArithmetic = true}), 8192, 8192);

    struct SCase
    {
        const char* m_sName;
        const std::vector<uint8_t>& m_aFile;
        const char* m_sReason;
    };
    const SCase cases[] = {
        {"PNG chunk of 1.9 GB", bigChunk, "libpng: "},
        {"PNG of 8192 x 8192", bigPicture, "its 8192 x 8192 picture is 201334784 bytes stored, more than its "},
        {"JPEG of 8192 x 8192", bigJPEG, "its 8192 x 8192 picture has 1048576 blocks of 8 x 8 texels, more than its "},
        {"progressive JPEG of 8192 x 8192", bigProgressive, "its 8192 x 8192 picture has 1048576 blocks"},
        {"arithmetic-coded JPEG of 8192 x 8192", bigArithmetic,
         "its 8192 x 8192 picture has 1048576 blocks of 8 x 8 texels, more than the engine decodes from "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_sName);
        ResetPeakMemory();
        const long before = PeakMemoryMegabytes();
        const EImageFormat format = ImageLib::DetectFormat(test.m_aFile);
        ASSERT_TRUE(format == eImagePNG || format == eImageJPEG);
        SImageRefusal refusal;
        EXPECT_EQ(format == eImagePNG ? ImageLib::ReadPNG(test.m_aFile, &refusal)
                                      : ImageLib::ReadJPEG(test.m_aFile, &refusal),
                  nullptr);
        EXPECT_LT(PeakMemoryMegabytes() - before, 64) << test.m_aFile.size() << " bytes";
        EXPECT_NE(refusal.m_sReason.find(test.m_sReason), std::string::npos) << refusal.m_sReason;
    }

    // The same pictures at the size their data holds still decode.
    ASSERT_NE(ImageLib::ReadJPEG(EncodeJPEG(16, 16, 3, small, {.m_bProgressive = true})), nullptr);
    ASSERT_NE(ImageLib::ReadJPEG(EncodeJPEG(16, 16, 3, small, {.m_bArithmetic = true})), nullptr);
    std::unique_ptr<CImage> image = ImageLib::ReadJPEG(EncodeJPEG(16, 16, 3, small));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->m_aPixels.size(), size_t(16 * 16 * 3));
    EXPECT_EQ(image->m_uHeight, 16u);
}

// Arithmetic coding codes a flat block in a fraction of a bit: a picture of more blocks than its
// file has bits is read as its Huffman-coded twin is, up to what the engine decodes from a file of
// its size.
TEST(ImageReaderTest, AnArithmeticCodedPictureOfMoreBlocksThanItsBitsIsRead)
{
    // Grey of 1089 blocks of 8 x 8 texels in about 128 bytes, and colour of 4225 in about 220.
    for (const auto& [components, side] : {std::pair(1, 257u), std::pair(3, 513u)})
    {
        SCOPED_TRACE(components == 1 ? "grey" : "colour");
        const Bytes flat = components == 1 ? Filled(side * side, {90}) : Filled(side * side, {90, 140, 200});
        const Bytes arithmetic = EncodeJPEG(side, side, components, flat, {.m_bArithmetic = true});
        const Bytes huffman = EncodeJPEG(side, side, components, flat);
        const size_t blocks = size_t((side + 7) / 8) * ((side + 7) / 8);
        EXPECT_LT(arithmetic.size() * 8, blocks);
        for (const Bytes* file : {&arithmetic, &huffman})
        {
            SImageRefusal refusal;
            const std::unique_ptr<CImage> image = ImageLib::ReadJPEG(*file, &refusal);
            ASSERT_NE(image, nullptr) << file->size() << " bytes: " << refusal.m_sReason;
            EXPECT_EQ(image->m_uWidth, side);
            EXPECT_EQ(image->m_uHeight, side);
            EXPECT_LE(WorstDifference(image->m_aPixels, flat), 2) << file->size() << " bytes";
        }
    }
}

// Whatever libjpeg writes with its own scripts is read, as cjpeg writes it (quality 75): one scan
// with the standard tables or with tables made for the picture, or its progressive script of
// several scans, Huffman or arithmetic coded; grey, and colour with its chroma sampled 4:2:0, 4:2:2
// and 4:4:4; pictures a single block row high or wide, of sizes no multiple of a block, and very
// wide and very tall.
TEST(ImageReaderTest, EveryPictureLibjpegWritesWithItsOwnScriptsIsRead)
{
    struct SSampling
    {
        const char* m_sName;
        int m_iComponents, m_iAcross, m_iDown;
    };
    const SSampling samplings[] = {{"grey", 1, 1, 1}, {"4:2:0", 3, 2, 2}, {"4:2:2", 3, 2, 1}, {"4:4:4", 3, 1, 1}};
    struct SScript
    {
        const char* m_sName;
        SJPEGEncoding m_Encoding;
    };
    const SScript scripts[] = {
        {"baseline", {}},
        {"optimised", {.m_bOptimised = true}},
        {"progressive", {.m_bProgressive = true}},
        {"arithmetic progressive", {.m_bProgressive = true, .m_bArithmetic = true}},
    };
    // Every power of two from 1 x 1 to 1024 x 32, and sizes of part blocks, very wide and very tall.
    std::vector<std::pair<uint32_t, uint32_t>> sizes = {{17, 9}, {33, 100}, {16384, 1}, {1, 16384}, {16384, 8},
                                                         {8, 16384}};
    for (uint32_t width = 1; width <= 1024; width *= 2)
        for (uint32_t height = 1; height <= 32; height *= 2)
            sizes.emplace_back(width, height);
    for (const SSampling& sampling : samplings)
        for (const auto& [width, height] : sizes)
        {
            const size_t texels = size_t(width) * height;
            const Bytes flat = sampling.m_iComponents == 1 ? Bytes(texels, 100) : Filled(texels, {200, 100, 50});
            for (const SScript& script : scripts)
            {
                SCOPED_TRACE(std::string(sampling.m_sName) + " " + script.m_sName + " " + std::to_string(width) +
                             " x " + std::to_string(height));
                SJPEGEncoding encoding = script.m_Encoding;
                encoding.m_iQuality = 75;
                encoding.m_iLumaSamplesAcross = sampling.m_iAcross;
                encoding.m_iLumaSamplesDown = sampling.m_iDown;
                const Bytes file = EncodeJPEG(width, height, sampling.m_iComponents, flat, encoding);
                SImageRefusal refusal;
                const std::unique_ptr<CImage> image = ImageLib::ReadJPEG(file, &refusal);
                if (!image)
                {
                    ADD_FAILURE() << "refused, " << file.size() << " bytes: " << refusal.m_sReason;
                    continue;
                }
                EXPECT_EQ(image->m_uWidth, width);
                EXPECT_EQ(image->m_uHeight, height);
                EXPECT_EQ(image->m_uBitsPerPixel, sampling.m_iComponents * 8u);
                EXPECT_LE(WorstDifference(image->m_aPixels, flat), 2);
            }
        }
}

// A file of several scans may pass over its picture as often as its scans say, each scan that
// codes nothing costing a few bytes: a flat progressive picture whose last scan comes a thousand
// times over is refused once its scans have passed over its blocks 16 times, long before its
// thousandth scan, and the same picture with its scans once is read; so too a picture of a single
// row of MCUs, and one of a single block.
TEST(ImageReaderTest, ScansPassingOverThePictureFarMoreThanTheFileJustifiesAreRefused)
{
    struct SCase
    {
        uint32_t m_uWidth, m_uHeight;
        int m_iComponents;
    };
    for (const SCase& test : {SCase{2048, 1024, 1}, SCase{4096, 16, 3}, SCase{8, 8, 1}, SCase{1, 1, 3}})
    {
        SCOPED_TRACE(std::to_string(test.m_uWidth) + " x " + std::to_string(test.m_uHeight) +
                     (test.m_iComponents == 1 ? " grey" : " colour"));
        const size_t texels = size_t(test.m_uWidth) * test.m_uHeight;
        const Bytes flat = test.m_iComponents == 1 ? Bytes(texels, 90) : Filled(texels, {90, 140, 200});
        const Bytes progressive =
            EncodeJPEG(test.m_uWidth, test.m_uHeight, test.m_iComponents, flat, {.m_bProgressive = true});
        ASSERT_NE(ImageLib::ReadJPEG(progressive), nullptr);
        // The last scan: from its marker to the end of the image.
        size_t last = 0;
        for (size_t i = 2; i + 1 < progressive.size(); ++i)
            if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA)
                last = i;
        ASSERT_NE(last, 0u);
        const Bytes scan(progressive.begin() + std::ptrdiff_t(last), progressive.end() - 2);
        Bytes repeated(progressive.begin(), progressive.end() - 2);
        for (int i = 0; i < 1000; ++i)
            repeated.insert(repeated.end(), scan.begin(), scan.end());
        repeated.insert(repeated.end(), {0xFF, 0xD9});
        SImageRefusal refusal;
        EXPECT_EQ(ImageLib::ReadJPEG(repeated, &refusal), nullptr);
        EXPECT_FALSE(refusal.m_bDamaged);
        EXPECT_NE(refusal.m_sReason.find("its scans pass over more than "), std::string::npos) << refusal.m_sReason;
        const std::string byScan = " blocks of 8 x 8 samples by its scan ";
        const size_t at = refusal.m_sReason.find(byScan);
        ASSERT_NE(at, std::string::npos) << refusal.m_sReason;
        EXPECT_LE(std::atoi(refusal.m_sReason.c_str() + at + byScan.size()), 100) << refusal.m_sReason;
    }
}
} // namespace
