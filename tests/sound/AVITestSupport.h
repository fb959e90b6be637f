#pragma once

// AVI files for the movie and recorder tests and the fuzz seeds: frames of solid colours, of
// coloured blocks or of gradients written through the engine's writer (uncompressed, or
// compressed by one of FFmpeg's encoders), optionally with a PCM tone, as bytes; files made by the
// ffmpeg program from the same frames; what ffprobe reads in a file; and the places of chunks,
// for tests that break them.
#include "platform/Process.h"
#include "platform/VideoEncoder.h"
#include "sound/AVIWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct SAVIFixture
{
    int32_t m_iWidth = 8;
    int32_t m_iHeight = 6;
    // "" for uncompressed frames, else the FFmpeg encoder that compresses them ("mjpeg").
    std::string m_sEncoder;
    uint32_t m_uRate = 10;
    uint32_t m_uScale = 1;
    // One colour (blue, green, red) a frame; with m_bGradient a picture that changes across it,
    // with m_bBlocks blocks of 16 x 16 pixels in colours of their own, other in every frame.
    std::vector<uint32_t> m_auColours = {0x0000FF, 0x00FF00, 0xFF0000};
    bool m_bGradient = false;
    bool m_bBlocks = false;
    // A PCM tone of this many frames at 8000 Hz, 16-bit mono, in chunks of m_uAudioChunk frames.
    uint32_t m_uAudioFrames = 0;
    uint32_t m_uAudioChunk = 400;
};

// The side of the blocks of a block fixture.
constexpr int32_t AVIFixtureBlock = 16;

// The colour byte of a block fixture: four levels well inside the range, so that codecs that
// keep colours in fewer bits or in YUV still come close.
inline uint8_t AVIFixtureLevel(int32_t value)
{
    return uint8_t(40 + (value % 4) * 56);
}

// Frame i of the fixture: width x height pixels, blue, green, red, rows top first.
inline std::vector<uint8_t> AVIFixtureFrame(const SAVIFixture& fixture, size_t i)
{
    std::vector<uint8_t> pixels;
    const uint32_t colour = fixture.m_auColours[i % fixture.m_auColours.size()];
    for (int32_t y = 0; y < fixture.m_iHeight; ++y)
        for (int32_t x = 0; x < fixture.m_iWidth; ++x)
        {
            uint8_t bgr[3] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
            if (fixture.m_bGradient)
            {
                bgr[0] = uint8_t(x * 255 / std::max(fixture.m_iWidth - 1, 1));
                bgr[1] = uint8_t(y * 255 / std::max(fixture.m_iHeight - 1, 1));
                bgr[2] = uint8_t(i * 60);
            }
            else if (fixture.m_bBlocks)
            {
                const int32_t bx = x / AVIFixtureBlock;
                const int32_t by = y / AVIFixtureBlock;
                const int32_t f = int32_t(i);
                bgr[0] = AVIFixtureLevel(bx + f);
                bgr[1] = AVIFixtureLevel(by * 2 + f * 3 + bx);
                bgr[2] = AVIFixtureLevel(bx * 3 + by + f * 2 + 1);
            }
            pixels.insert(pixels.end(), bgr, bgr + 3);
        }
    return pixels;
}

// Rows top first turned into rows bottom first, each padded to the stride (tight when 0).
inline std::vector<uint8_t> BottomUpRows(const std::vector<uint8_t>& pixels, int32_t width, int32_t height,
                                         size_t stride = 0)
{
    const size_t row = size_t(width) * 3;
    stride = stride ? stride : row;
    std::vector<uint8_t> rows(stride * size_t(height), 0);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(rows.data() + size_t(height - 1 - y) * stride, pixels.data() + size_t(y) * row, row);
    return rows;
}

// The frame as an uncompressed file stores it: rows bottom first, each padded to 4 bytes.
inline std::vector<uint8_t> AVIFixtureBitmap(const SAVIFixture& fixture, size_t i)
{
    return BottomUpRows(AVIFixtureFrame(fixture, i), fixture.m_iWidth, fixture.m_iHeight,
                        BitmapRowBytes(fixture.m_iWidth));
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Writes the fixture to path through the engine's writer; false when the encoder or the writer
// failed.
inline bool WriteAVIFixture(const std::string& path, const SAVIFixture& fixture)
{
    CAVIWriter writer;
    CAVIWriter::SVideo video;
    video.m_iWidth = fixture.m_iWidth;
    video.m_iHeight = fixture.m_iHeight;
    video.m_uRate = fixture.m_uRate;
    video.m_uScale = fixture.m_uScale;
    video.m_sName = "fixture";
    CVideoEncoder encoder;
    if (!fixture.m_sEncoder.empty())
    {
        std::string error;
        if (!encoder.Open(fixture.m_sEncoder, fixture.m_iWidth, fixture.m_iHeight, fixture.m_uRate, fixture.m_uScale,
                          90, error))
            return false;
        video.m_uCompression = encoder.GetFourCC();
        video.m_uBitCount = encoder.GetBitCount();
        video.m_aExtraData = encoder.GetExtraData();
    }
    SWaveFormat audio;
    audio.m_uFormatTag = 1;
    audio.m_uChannels = 1;
    audio.m_uSamplesPerSec = 8000;
    audio.m_uAvgBytesPerSec = 16000;
    audio.m_uBlockAlign = 2;
    audio.m_uBitsPerSample = 16;
    if (!writer.Open(path, video, fixture.m_uAudioFrames ? &audio : nullptr))
        return false;
    uint32_t audioWritten = 0;
    std::vector<uint8_t> packet;
    bool key = true;
    for (size_t i = 0; i < fixture.m_auColours.size(); ++i)
    {
        const std::vector<uint8_t> bitmap = AVIFixtureBitmap(fixture, i);
        if (fixture.m_sEncoder.empty())
        {
            if (!writer.WriteVideo(bitmap))
                return false;
        }
        else
        {
            if (!encoder.Encode(bitmap.data(), BitmapRowBytes(fixture.m_iWidth)) || !encoder.TakePacket(packet, key) ||
                !writer.WriteVideo(packet, key))
                return false;
        }
        // Sound interleaved after each frame, the rest after the last.
        while (audioWritten < fixture.m_uAudioFrames &&
               (i + 1 == fixture.m_auColours.size() || audioWritten < (i + 1) * fixture.m_uAudioChunk))
        {
            const uint32_t frames = std::min(fixture.m_uAudioChunk, fixture.m_uAudioFrames - audioWritten);
            std::vector<uint8_t> samples;
            for (uint32_t f = 0; f < frames; ++f)
            {
                const int16_t value = int16_t(((audioWritten + f) % 20 < 10) ? 8000 : -8000);
                samples.push_back(uint8_t(value));
                samples.push_back(uint8_t(uint16_t(value) >> 8));
            }
            if (!writer.WriteAudio(samples))
                return false;
            audioWritten += frames;
        }
    }
    return writer.Close();
}

// The offset of the first chunk with the id (its id's first byte), or npos.
inline size_t FindChunk(const std::vector<uint8_t>& bytes, const char* id, size_t from = 0)
{
    for (size_t i = from; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, id, 4) == 0)
            return i;
    return std::string::npos;
}

inline uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) |
           (uint32_t(bytes[at + 3]) << 24);
}

inline void SetU32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// The largest difference of one byte between two pictures of the same size (blue, green, red,
// rows top first), leaving out the pixels within margin of the edges of the blocks of a block
// fixture, where codecs that work in blocks of their own and the screen's filtering blend
// neighbouring colours.
inline int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width,
                             int32_t height, int32_t margin = 0)
{
    int worst = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            const int32_t inX = x % AVIFixtureBlock;
            const int32_t inY = y % AVIFixtureBlock;
            if (margin && (inX < margin || inX >= AVIFixtureBlock - margin || inY < margin ||
                           inY >= AVIFixtureBlock - margin))
                continue;
            for (int c = 0; c < 3; ++c)
            {
                const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c);
                worst = std::max(worst, std::abs(int(a[at]) - int(b[at])));
            }
        }
    return worst;
}

// The outside programs of Debian's package ffmpeg, which tools/setup.sh installs: the ffmpeg
// program makes test files, ffprobe says what it reads in a file.
constexpr const char* FFmpegMissing =
    "is not installed (Debian package ffmpeg): run tools/setup.sh, which installs it";

inline SProgramRun RunFFmpeg(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"-v", "error", "-nostdin", "-y"});
    return RunProgramCollecting("ffmpeg", arguments, {}, 120000);
}

#define ASSERT_FFMPEG_MADE(run)                                                  \
    ASSERT_NE((run).m_iExitCode, -1) << "the ffmpeg program " << FFmpegMissing; \
    ASSERT_EQ((run).m_iExitCode, 0) << (run).m_sErrors

// Frames of the fixture as the raw input the ffmpeg program reads (-f rawvideo -pix_fmt bgr24).
inline bool WriteRawFrames(const std::string& path, const SAVIFixture& fixture)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < fixture.m_auColours.size(); ++i)
    {
        const std::vector<uint8_t> frame = AVIFixtureFrame(fixture, i);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return WriteFileBytes(path, bytes);
}

// The arguments that give the ffmpeg program the fixture's frames as its first input.
inline std::vector<std::string> RawFramesInput(const std::string& path, const SAVIFixture& fixture)
{
    return {"-f", "rawvideo", "-pix_fmt", "bgr24", "-s",
            std::to_string(fixture.m_iWidth) + "x" + std::to_string(fixture.m_iHeight), "-r",
            std::to_string(fixture.m_uRate) + "/" + std::to_string(fixture.m_uScale), "-i", path};
}

// What ffprobe reads of a file's first video stream after decoding every frame:
// "codec_name=...", "codec_tag_string=...", "width=...", "r_frame_rate=30/1", "nb_frames=3",
// "nb_read_frames=3" lines.
struct SOutsideProbe
{
    bool m_bInstalled = false;
    int m_iExitCode = -1;
    std::string m_sOutput;
    std::string m_sErrors;
};

inline SOutsideProbe ProbeWithFFprobe(const std::string& path)
{
    const SProgramRun run = RunProgramCollecting(
        "ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=codec_name,codec_tag_string,width,height,r_frame_rate,nb_frames,nb_read_frames", "-of",
                    "default=noprint_wrappers=1", path},
        {}, 60000);
    return {run.m_iExitCode != -1, run.m_iExitCode, run.m_sOutput, run.m_sErrors};
}

#define ASSERT_FFPROBE_RAN(probe) ASSERT_TRUE((probe).m_bInstalled) << "ffprobe " << FFmpegMissing

// The seeds of the AVI fuzz target (tests/fuzz/seeds/avi_file): uncompressed, Motion JPEG and
// Microsoft Video 1 movies, one with a sound track, one indexed from the file's start, one
// without an index, one whose headers hold an odd chunk without its padding byte.
inline bool WriteAVIFuzzSeeds(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    SAVIFixture plain;
    plain.m_iWidth = 5;
    plain.m_iHeight = 3;
    SAVIFixture jpeg;
    jpeg.m_iWidth = 16;
    jpeg.m_iHeight = 8;
    jpeg.m_sEncoder = "mjpeg";
    jpeg.m_bGradient = true;
    jpeg.m_uAudioFrames = 900;
    SAVIFixture video1;
    video1.m_iWidth = 16;
    video1.m_iHeight = 8;
    video1.m_sEncoder = "msvideo1";
    video1.m_bGradient = true;
    bool written = WriteAVIFixture((folder / "plain.avi").string(), plain) &&
                   WriteAVIFixture((folder / "jpeg_sound.avi").string(), jpeg) &&
                   WriteAVIFixture((folder / "msvideo1.avi").string(), video1);
    std::vector<uint8_t> bytes = ReadFileBytes((folder / "plain.avi").string());
    const size_t movi = FindChunk(bytes, "movi");
    const size_t idx1 = FindChunk(bytes, "idx1");
    if (movi == std::string::npos || idx1 == std::string::npos)
        return false;
    std::vector<uint8_t> absolute = bytes;
    for (size_t entry = idx1 + 8; entry + 16 <= absolute.size(); entry += 16)
        SetU32At(absolute, entry + 8, U32At(absolute, entry + 8) + uint32_t(movi));
    std::vector<uint8_t> unindexed(bytes.begin(), bytes.begin() + std::ptrdiff_t(idx1));
    SetU32At(unindexed, 4, uint32_t(unindexed.size() - 8));
    // A 3-byte chunk in the headers whose writer left its padding byte out.
    std::vector<uint8_t> unpadded = bytes;
    const size_t strl = FindChunk(bytes, "strl");
    if (strl == std::string::npos || strl < 8)
        return false;
    const uint8_t junk[] = {'J', 'U', 'N', 'K', 3, 0, 0, 0, 'a', 'b', 'c'};
    unpadded.insert(unpadded.begin() + std::ptrdiff_t(strl - 8), std::begin(junk), std::end(junk));
    SetU32At(unpadded, 16, U32At(unpadded, 16) + uint32_t(sizeof junk));
    SetU32At(unpadded, 4, U32At(unpadded, 4) + uint32_t(sizeof junk));
    // A sound track whose rate FFmpeg refuses the whole file for: the picture plays alone.
    SAVIFixture sound;
    sound.m_iWidth = 5;
    sound.m_iHeight = 3;
    sound.m_uAudioFrames = 200;
    sound.m_uAudioChunk = 100;
    std::vector<uint8_t> rateZero;
    if (WriteAVIFixture((folder / "sound_rate_0.avi").string(), sound))
    {
        rateZero = ReadFileBytes((folder / "sound_rate_0.avi").string());
        const size_t format = FindChunk(rateZero, "strf", FindChunk(rateZero, "auds"));
        if (format == std::string::npos || format + 16 > rateZero.size())
            return false;
        SetU32At(rateZero, format + 8 + 4, 0);
    }
    return written && !rateZero.empty() && WriteFileBytes((folder / "absolute_index.avi").string(), absolute) &&
           WriteFileBytes((folder / "no_index.avi").string(), unindexed) &&
           WriteFileBytes((folder / "odd_header_chunk_unpadded.avi").string(), unpadded) &&
           WriteFileBytes((folder / "sound_rate_0.avi").string(), rateZero);
}
