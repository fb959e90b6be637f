#pragma once

// AVI files for the movie and recorder tests and the fuzz seeds: frames of solid colours or
// gradients written through the engine's writer, optionally with a PCM tone, as bytes; and the
// places of their chunks, for tests that break them.
#include "platform/Process.h"
#include "sound/AVIWriter.h"
#include "sound/MJPEGCodec.h"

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
    uint32_t m_uCompression = 0;  // 0 or AVI::MJPG
    uint32_t m_uRate = 10;
    uint32_t m_uScale = 1;
    // One colour (blue, green, red) a frame; with m_bGradient a picture that changes across it.
    std::vector<uint32_t> m_auColours = {0x0000FF, 0x00FF00, 0xFF0000};
    bool m_bGradient = false;
    // A PCM tone of this many frames at 8000 Hz, 16-bit mono, in chunks of m_uAudioChunk frames.
    uint32_t m_uAudioFrames = 0;
    uint32_t m_uAudioChunk = 400;
};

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
            pixels.insert(pixels.end(), bgr, bgr + 3);
        }
    return pixels;
}

// The frame as the file stores it: uncompressed rows bottom first, each padded to 4 bytes.
inline std::vector<uint8_t> AVIFixtureBitmap(const SAVIFixture& fixture, size_t i)
{
    const std::vector<uint8_t> pixels = AVIFixtureFrame(fixture, i);
    const uint32_t rowBytes = BitmapRowBytes(fixture.m_iWidth);
    std::vector<uint8_t> rows(size_t(rowBytes) * size_t(fixture.m_iHeight), 0);
    for (int32_t y = 0; y < fixture.m_iHeight; ++y)
        std::memcpy(rows.data() + size_t(fixture.m_iHeight - 1 - y) * rowBytes,
                    pixels.data() + size_t(y) * size_t(fixture.m_iWidth) * 3, size_t(fixture.m_iWidth) * 3);
    return rows;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the fixture to path (compressed frames are given as they are by encode, which turns a
// bitmap into the compressed frame); false when the writer failed.
template <class TEncode>
bool WriteAVIFixture(const std::string& path, const SAVIFixture& fixture, TEncode encode)
{
    CAVIWriter writer;
    CAVIWriter::SVideo video;
    video.m_iWidth = fixture.m_iWidth;
    video.m_iHeight = fixture.m_iHeight;
    video.m_uCompression = fixture.m_uCompression;
    video.m_uRate = fixture.m_uRate;
    video.m_uScale = fixture.m_uScale;
    video.m_sName = "fixture";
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
    for (size_t i = 0; i < fixture.m_auColours.size(); ++i)
    {
        const std::vector<uint8_t> bitmap = AVIFixtureBitmap(fixture, i);
        if (!writer.WriteVideo(fixture.m_uCompression ? encode(fixture, bitmap) : bitmap))
            return false;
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

// What Debian's ffprobe (package ffmpeg), a reader that is not ours, says of a file's first
// video stream after decoding every frame: "codec_name=...", "width=...", "r_frame_rate=30/1",
// "nb_frames=3", "nb_read_frames=3" lines. m_bInstalled is false when ffprobe cannot be started.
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
                    "stream=codec_name,width,height,r_frame_rate,nb_frames,nb_read_frames", "-of",
                    "default=noprint_wrappers=1", path},
        {}, 60000);
    return {run.m_iExitCode != -1, run.m_iExitCode, run.m_sOutput, run.m_sErrors};
}

#define SKIP_WITHOUT_FFPROBE(probe)                                                                    \
    if (!(probe).m_bInstalled)                                                                         \
    GTEST_SKIP() << "ffprobe is not installed (Debian package ffmpeg): the outside reader's check is " \
                    "skipped"

// A fixture's frame as a Motion JPEG picture.
inline std::vector<uint8_t> EncodeAVIFixtureFrame(const SAVIFixture& fixture, const std::vector<uint8_t>& bitmap)
{
    CMJPEGEncoder encoder;
    std::vector<uint8_t> out;
    encoder.Encode(bitmap.data(), fixture.m_iWidth, fixture.m_iHeight, BitmapRowBytes(fixture.m_iWidth), 90, out);
    return out;
}

// The seeds of the AVI fuzz target (tests/fuzz/seeds/avi_file): uncompressed and Motion JPEG
// movies, one with a sound track, one indexed from the file's start, one without an index.
inline bool WriteAVIFuzzSeeds(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    SAVIFixture plain;
    plain.m_iWidth = 5;
    plain.m_iHeight = 3;
    SAVIFixture jpeg;
    jpeg.m_iWidth = 16;
    jpeg.m_iHeight = 8;
    jpeg.m_uCompression = AVI::MJPG;
    jpeg.m_bGradient = true;
    jpeg.m_uAudioFrames = 900;
    bool written = WriteAVIFixture((folder / "plain.avi").string(), plain, EncodeAVIFixtureFrame) &&
                   WriteAVIFixture((folder / "jpeg_sound.avi").string(), jpeg, EncodeAVIFixtureFrame);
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
    for (const auto& [name, data] : {std::pair {"absolute_index.avi", &absolute}, std::pair {"no_index.avi", &unindexed}})
    {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data->data()), std::streamsize(data->size()));
        written = written && bool(out);
    }
    return written;
}
