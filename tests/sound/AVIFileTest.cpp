// AVI files without a display: what the recorder writes in each compressor (headers, rate, key
// frames, padded rows, the settings file, new files past the limit, a recording cut off), what
// an outside reader makes of it, what the movie reader reads back (pictures, sound tracks in
// several codecs, both index forms, files cut short) and what it refuses; the ".HGW+" names and
// the movie list.
#include "AVITestSupport.h"
#include "SoundTestSupport.h"

#include "core/EngineGlobals.h"
#include "core/TextMacroTable.h"
#include "platform/MovieFile.h"
#include "sound/MovieFrames.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
std::string Text(const std::vector<uint8_t>& bytes, size_t at, size_t length = 4)
{
    return std::string(reinterpret_cast<const char*>(bytes.data() + at), length);
}

class CAVIFileTest : public CSoundTest
{
protected:
    ~CAVIFileTest() override
    {
        CAVIRecorder::Stop();
        CAVIRecorder::SetDefaultCompressor(CAVIRecorder::DefaultCompressor, 90);
        CAVIRecorder::SetPartLimit(CAVIRecorder::PartLimit);
    }

    // Gives the fixture's frames to a running recording through the recorder's pixel road.
    static void AddFrames(const SAVIFixture& fixture)
    {
        for (size_t i = 0; i < fixture.m_auColours.size(); ++i)
        {
            // Given with tight rows: the recorder pads them.
            const std::vector<uint8_t> rows = BottomUpRows(AVIFixtureFrame(fixture, i), fixture.m_iWidth,
                                                           fixture.m_iHeight);
            ASSERT_TRUE(CAVIRecorder::AddFrame(fixture.m_iWidth, fixture.m_iHeight, rows.data(),
                                               size_t(fixture.m_iWidth) * 3));
        }
    }

    // Records the fixture's frames.
    static void Record(const char* file, const SAVIFixture& fixture, float framesPerSecond)
    {
        ASSERT_TRUE(CAVIRecorder::Start(file, framesPerSecond));
        AddFrames(fixture);
        CAVIRecorder::Stop();
    }

    // Every frame of a movie file decoded, rows top first.
    static std::vector<std::vector<uint8_t>> DecodeAll(const std::string& path)
    {
        CMovieVideo video;
        std::string error;
        EXPECT_TRUE(video.Open(path, error)) << error;
        std::vector<std::vector<uint8_t>> frames;
        for (int32_t i = 0; i < video.GetFrameCount(); ++i)
        {
            frames.emplace_back(size_t(video.GetWidth()) * size_t(video.GetHeight()) * 3);
            EXPECT_TRUE(video.ReadFrame(i, frames.back().data())) << i;
        }
        return frames;
    }

    // The fixture's sound track of a file plays whole: all its frames, the sixteenth on the low
    // half of the square wave.
    static void ExpectWholeSoundTrack(const char* path, uint32_t frames)
    {
        CAVIFileAudioStream* stream = CAVIFileAudioStream::Open(path);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->GetLength(), frames);
        std::vector<uint8_t> samples(size_t(frames) * 2);
        EXPECT_EQ(stream->Read(0, frames, samples.data(), uint32_t(samples.size())), frames);
        EXPECT_EQ(int16_t(samples[30] | (samples[31] << 8)), -8000);
        stream->Release();
    }

    static SAVIFixture BlockFixture(int frames = 4)
    {
        SAVIFixture fixture;
        fixture.m_iWidth = 64;
        fixture.m_iHeight = 48;
        fixture.m_bBlocks = true;
        fixture.m_auColours.assign(size_t(frames), 0);
        return fixture;
    }

    // Writes the settings file with the compressor (none when null) and the quality.
    void WriteSettings(const char* compressor, int quality = 90)
    {
        if (!compressor)
        {
            std::filesystem::remove(CAVIRecorder::SettingsPath);
            return;
        }
        m_Folder.WriteFile(CAVIRecorder::SettingsPath, std::string("!Compressor(s)\r\n!Quality(i)\r\nCompressor(\"") +
                                                           compressor + "\")\r\nQuality(" + std::to_string(quality) +
                                                           ")\r\n");
    }
};

TEST_F(CAVIFileTest, TheRecorderWritesKeyFramesOfPaddedRowsAtTheRateAsked)
{
    WriteSettings("None");
    SAVIFixture fixture;
    fixture.m_iWidth = 5;  // rows of 15 bytes, padded to 16
    fixture.m_iHeight = 3;
    Record("solid.avi", fixture, 30.0f);
    EXPECT_EQ(CAVIRecorder::GetFrameInterval(), 33);
    const std::vector<uint8_t> bytes = ReadFileBytes("solid.avi");
    ASSERT_GT(bytes.size(), 300u);
    EXPECT_EQ(Text(bytes, 0), "RIFF");
    EXPECT_EQ(U32At(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(Text(bytes, 8), "AVI ");

    // The main header: 1/30 s a frame, three frames, one stream, 5 x 3.
    const size_t avih = FindChunk(bytes, "avih") + 8;
    EXPECT_EQ(U32At(bytes, avih), 33333u);
    EXPECT_EQ(U32At(bytes, avih + 16), 3u);
    EXPECT_EQ(U32At(bytes, avih + 24), 1u);
    EXPECT_EQ(U32At(bytes, avih + 32), 5u);
    EXPECT_EQ(U32At(bytes, avih + 36), 3u);
    // The stream header: video, scale 1 and rate 30 (not 25), three frames long, best quality.
    const size_t strh = FindChunk(bytes, "strh") + 8;
    EXPECT_EQ(Text(bytes, strh), "vids");
    EXPECT_EQ(Text(bytes, strh + 4), "DIB ");
    EXPECT_EQ(U32At(bytes, strh + 20), 1u);
    EXPECT_EQ(U32At(bytes, strh + 24), 30u);
    EXPECT_EQ(U32At(bytes, strh + 32), 3u);
    EXPECT_EQ(U32At(bytes, strh + 40), 10000u);
    const size_t strf = FindChunk(bytes, "strf") + 8;
    EXPECT_EQ(U32At(bytes, strf), 40u);
    EXPECT_EQ(U32At(bytes, strf + 12) & 0xFFFF0000u, 24u << 16);  // planes 1, 24 bits
    EXPECT_EQ(U32At(bytes, strf + 16), 0u);
    EXPECT_EQ(Text(bytes, FindChunk(bytes, "strn") + 8, 22), std::string("Crane by Teakettle...\0", 22));

    // The index: three key frames, each of three padded rows, at offsets from the "movi" word.
    const size_t movi = FindChunk(bytes, "movi");
    const size_t idx1 = FindChunk(bytes, "idx1");
    ASSERT_EQ(U32At(bytes, idx1 + 4), 3u * 16u);
    for (size_t i = 0; i < 3; ++i)
    {
        const size_t entry = idx1 + 8 + i * 16;
        EXPECT_EQ(Text(bytes, entry), "00db");
        EXPECT_EQ(U32At(bytes, entry + 4), 0x10u);
        EXPECT_EQ(U32At(bytes, entry + 12), 48u);
        const size_t chunk = movi + U32At(bytes, entry + 8);
        EXPECT_EQ(Text(bytes, chunk), "00db");
        const std::vector<uint8_t> stored(bytes.begin() + std::ptrdiff_t(chunk + 8),
                                          bytes.begin() + std::ptrdiff_t(chunk + 8 + 48));
        EXPECT_EQ(stored, AVIFixtureBitmap(fixture, i)) << i;
    }
    const std::vector<std::vector<uint8_t>> frames = DecodeAll("solid.avi");
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(frames[i], AVIFixtureFrame(fixture, i)) << i;

    const SOutsideProbe probe = ProbeWithFFprobe("solid.avi");
    ASSERT_FFPROBE_RAN(probe);
    EXPECT_EQ(probe.m_iExitCode, 0) << probe.m_sErrors;
    EXPECT_EQ(probe.m_sErrors, "");
    for (const char* line : {"width=5\n", "height=3\n", "r_frame_rate=30/1\n", "nb_frames=3\n", "nb_read_frames=3\n"})
        EXPECT_NE(probe.m_sOutput.find(line), std::string::npos) << line << probe.m_sOutput;
}

// Each compressor the settings may name: the headers say it, ffprobe decodes every frame at the
// rate asked, and the engine's own reader gets the pictures back within the codec's loss.
TEST_F(CAVIFileTest, EachCompressorWritesFramesThatAnOutsideReaderAndTheEngineDecode)
{
    struct SCase
    {
        const char* m_sCompressor;  // null: no settings file
        float m_fRate;
        const char* m_sRateText;    // what ffprobe says of the rate
        const char* m_sHandler;
        const char* m_sCodec;       // FFmpeg's name of it
        uint16_t m_uBitCount;
        int m_iTolerance;           // of one colour byte, inside the fixture's blocks
    };
    const SCase cases[] = {
        // Microsoft Video 1 keeps five bits a colour.
        {nullptr, 30.0f, "30/1", "MSVC", "msvideo1", 16, 8},
        {"MSVC", 12.0f, "12/1", "MSVC", "msvideo1", 16, 8},
        {"MJPG", 29.97f, "2997/100", "MJPG", "mjpeg", 24, 4},
        {"None", 25.0f, "25/1", "DIB ", "rawvideo", 24, 0},
        // Any other encoder FFmpeg has, here one whose codec keeps private data in the format.
        {"huffyuv", 15.0f, "15/1", "HFYU", "huffyuv", 24, 0},
    };
    const SAVIFixture fixture = BlockFixture();
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_sCodec);
        WriteSettings(test.m_sCompressor);
        Record("recording.avi", fixture, test.m_fRate);
        const std::vector<uint8_t> bytes = ReadFileBytes("recording.avi");
        const size_t strh = FindChunk(bytes, "strh") + 8;
        EXPECT_EQ(Text(bytes, strh + 4), test.m_sHandler);
        EXPECT_EQ(U32At(bytes, strh + 32), 4u);
        const size_t strf = FindChunk(bytes, "strf") + 8;
        EXPECT_EQ(U32At(bytes, strf + 4), 64u);
        EXPECT_EQ(U32At(bytes, strf + 8), 48u);
        EXPECT_EQ(U32At(bytes, strf + 12) >> 16, test.m_uBitCount);
        EXPECT_EQ(Text(bytes, strf + 16), std::string(test.m_sHandler) == "DIB " ? std::string(4, '\0')
                                                                                 : std::string(test.m_sHandler));
        // Every frame is a key frame.
        const size_t idx1 = FindChunk(bytes, "idx1");
        ASSERT_EQ(U32At(bytes, idx1 + 4), 4u * 16u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(U32At(bytes, idx1 + 8 + i * 16 + 4), 0x10u) << i;

        const std::vector<std::vector<uint8_t>> frames = DecodeAll("recording.avi");
        ASSERT_EQ(frames.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_LE(LargestDifference(frames[i], AVIFixtureFrame(fixture, i), 64, 48), test.m_iTolerance) << i;

        const SOutsideProbe probe = ProbeWithFFprobe("recording.avi");
        ASSERT_FFPROBE_RAN(probe);
        EXPECT_EQ(probe.m_iExitCode, 0) << probe.m_sErrors;
        for (const std::string& line : {std::string("codec_name=") + test.m_sCodec, std::string("nb_read_frames=4"),
                                       std::string("r_frame_rate=") + test.m_sRateText})
            EXPECT_NE(probe.m_sOutput.find(line + "\n"), std::string::npos) << line << "\n" << probe.m_sOutput;
    }
}

TEST_F(CAVIFileTest, CompressorsThatCannotBeUsedGiveWayToMSVCWithTheReason)
{
    const SAVIFixture fixture = BlockFixture(2);
    auto handler = [](const char* file) {
        const std::vector<uint8_t> bytes = ReadFileBytes(file);
        return Text(bytes, FindChunk(bytes, "strh") + 12);
    };
    // A name nobody knows: said, with the names there are.
    WriteSettings("Indeo");
    Record("unknown.avi", fixture, 10.0f);
    EXPECT_EQ(handler("unknown.avi"), "MSVC");
    std::string console = TakeConsole();
    EXPECT_NE(console.find("[CAVIRecorder] data/AVISettings.scr names the compressor \"Indeo\", which is unknown; the "
                           "frames are compressed with MSVC\n"),
              std::string::npos)
        << console;
    const std::string log = m_Folder.ReadFile("crash.log");
    const size_t list = log.find("[CAVIRecorder] the compressors are MSVC, MJPG, None and FFmpeg's encoders ");
    ASSERT_NE(list, std::string::npos) << log;
    const std::string names = log.substr(list, log.find('\n', list) - list);
    for (const char* name : {" cinepak,", " huffyuv,", " mjpeg,", " msvideo1,"})
        EXPECT_NE(names.find(name), std::string::npos) << name;
    EXPECT_EQ(DecodeAll("unknown.avi").size(), 2u);

    // An encoder that does not take the frame size (H.261 knows two sizes only).
    WriteSettings("h261");
    Record("sized.avi", fixture, 10.0f);
    EXPECT_EQ(handler("sized.avi"), "MSVC");
    console = TakeConsole();
    EXPECT_NE(console.find("[CAVIRecorder] the compressor \"h261\" cannot record sized.avi: the encoder \"h261\" does "
                           "not open: "),
              std::string::npos)
        << console;
    EXPECT_EQ(DecodeAll("sized.avi").size(), 2u);

    // Microsoft Video 1 codes blocks of 4 x 4: a frame of another size is padded with black.
    SAVIFixture odd = fixture;
    odd.m_iWidth = 30;
    odd.m_iHeight = 21;
    WriteSettings("MSVC");
    Record("odd.avi", odd, 10.0f);
    CMovieVideo video;
    std::string error;
    ASSERT_TRUE(video.Open("odd.avi", error)) << error;
    EXPECT_EQ(video.GetWidth(), 32);
    EXPECT_EQ(video.GetHeight(), 24);
    std::vector<uint8_t> decoded(32 * 24 * 3);
    ASSERT_TRUE(video.ReadFrame(1, decoded.data()));
    // The picture is at the top left; the blocks across its edges hold two colours at most.
    const std::vector<uint8_t> expected = AVIFixtureFrame(odd, 1);
    int worst = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 28; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(decoded[(size_t(y) * 32 + size_t(x)) * 3 + size_t(c)]) -
                                                 int(expected[(size_t(y) * 30 + size_t(x)) * 3 + size_t(c)])));
    EXPECT_LE(worst, 8);

    // Quality goes to the encoders that take one: Motion JPEG at 100 keeps more than at 5.
    SAVIFixture gradient = fixture;
    gradient.m_bBlocks = false;
    gradient.m_bGradient = true;
    WriteSettings("MJPG", 100);
    Record("fine.avi", gradient, 10.0f);
    WriteSettings("MJPG", 5);
    Record("coarse.avi", gradient, 10.0f);
    EXPECT_GT(ReadFileBytes("fine.avi").size(), ReadFileBytes("coarse.avi").size() + 400);
    const std::vector<std::vector<uint8_t>> fine = DecodeAll("fine.avi");
    const std::vector<std::vector<uint8_t>> coarse = DecodeAll("coarse.avi");
    ASSERT_EQ(fine.size(), 2u);
    ASSERT_EQ(coarse.size(), 2u);
    EXPECT_LT(LargestDifference(fine[0], AVIFixtureFrame(gradient, 0), 64, 48),
              LargestDifference(coarse[0], AVIFixtureFrame(gradient, 0), 64, 48));
}

TEST_F(CAVIFileTest, ARecordingPastTheLimitGoesOnInANewFile)
{
    CAVIRecorder::SetDefaultCompressor("None", 90);
    SAVIFixture fixture;
    fixture.m_auColours = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x000000};
    // Room for two frames of 144 bytes a file.
    CAVIRecorder::SetPartLimit(700);
    ASSERT_TRUE(CAVIRecorder::Start("long.avi", 10.0f));
    EXPECT_EQ(CAVIRecorder::GetCurrentFile(), "long.avi");
    for (size_t i = 0; i < fixture.m_auColours.size(); ++i)
    {
        const std::vector<uint8_t> bitmap = AVIFixtureBitmap(fixture, i);
        ASSERT_TRUE(CAVIRecorder::AddFrame(8, 6, bitmap.data(), BitmapRowBytes(8)));
    }
    EXPECT_EQ(CAVIRecorder::GetCurrentFile(), "long_002.avi");
    // A frame of another size is refused.
    std::vector<uint8_t> other(100 * 3 * 100);
    EXPECT_FALSE(CAVIRecorder::AddFrame(100, 100, other.data(), 300));
    CAVIRecorder::Stop();
    EXPECT_FALSE(CAVIRecorder::IsRecording());
    EXPECT_EQ(CAVIRecorder::GetCurrentFile(), "");
    // A recording that took no frame is a whole file all the same.
    ASSERT_TRUE(CAVIRecorder::Start("empty.avi", 10.0f));
    CAVIRecorder::Stop();
    const std::vector<uint8_t> empty = ReadFileBytes("empty.avi");
    ASSERT_GT(empty.size(), 8u);
    EXPECT_EQ(U32At(empty, 4), empty.size() - 8);
    EXPECT_EQ(U32At(empty, FindChunk(empty, "idx1") + 4), 0u);

    size_t frames = 0;
    for (const char* name : {"long.avi", "long_001.avi", "long_002.avi"})
    {
        const std::vector<uint8_t> bytes = ReadFileBytes(name);
        EXPECT_LE(bytes.size(), 700u) << name;
        const std::vector<std::vector<uint8_t>> decoded = DecodeAll(name);
        for (const std::vector<uint8_t>& frame : decoded)
            EXPECT_EQ(frame, AVIFixtureFrame(fixture, frames++)) << name;
    }
    EXPECT_EQ(frames, 5u);
}

TEST_F(CAVIFileTest, RecordingsThatCannotBeMadeAreRefusedByName)
{
    EXPECT_FALSE(CAVIRecorder::Start("no/such/folder/x.avi", 30.0f));
    EXPECT_TRUE(CAVIRecorder::IsRecording());  // open, but it takes no frames
    std::vector<uint8_t> pixels(8 * 6 * 3);
    EXPECT_FALSE(CAVIRecorder::AddFrame(8, 6, pixels.data(), 24));
    CAVIRecorder::Stop();
    for (float rate : {0.0f, -5.0f, std::nanf(""), 5000.0f})
        EXPECT_FALSE(CAVIRecorder::Start("x.avi", rate));
    const std::string console = TakeConsole();
    EXPECT_NE(console.find("[Start] Cant create .avi file no/such/folder/x.avi: there is no such folder\n"), std::string::npos) << console;
    EXPECT_NE(console.find("[CAVIRecorder::Start] x.avi cannot be recorded at 0 frames per second\n"),
              std::string::npos);
    EXPECT_FALSE(CAVIRecorder::IsRecording());
    // Capturing without a recording or a window does nothing.
    CAVIRecorder::CaptureFrame();
}

// A recording ended by a kill or a full disk: the file as it is on the disk while the recording
// runs (every frame written is there, the index and the counts are not), and cut at worse places.
TEST_F(CAVIFileTest, ARecordingCutOffPlaysUpToItsLastWholeFrame)
{
    const SAVIFixture fixture = BlockFixture(6);
    for (const char* compressor : {"MSVC", "None"})
    {
        SCOPED_TRACE(compressor);
        WriteSettings(compressor);
        ASSERT_TRUE(CAVIRecorder::Start("running.avi", 10.0f));
        AddFrames(fixture);
        const std::vector<uint8_t> running = ReadFileBytes("running.avi");
        CAVIRecorder::Stop();
        // The headers give the frame size from the first frame on.
        const size_t avih = FindChunk(running, "avih") + 8;
        EXPECT_EQ(U32At(running, avih + 32), 64u);
        EXPECT_EQ(U32At(running, avih + 36), 48u);
        const size_t strf = FindChunk(running, "strf") + 8;
        EXPECT_EQ(U32At(running, strf + 4), 64u);
        EXPECT_EQ(U32At(running, strf + 8), 48u);
        EXPECT_EQ(FindChunk(running, "idx1"), std::string::npos);

        const size_t movi = FindChunk(running, "movi");
        // Where the last chunk starts: the walk of "movi".
        size_t last = movi + 4;
        for (size_t at = movi + 4; at + 8 <= running.size(); at += 8 + ((U32At(running, at + 4) + 1) & ~1u))
            last = at;
        struct SCut
        {
            const char* m_sName;
            size_t m_uSize;
            int32_t m_iFrames;
        };
        const SCut cuts[] = {
            {"as it was", running.size(), 6},
            {"in the last frame", last + 8 + 10, 5},
            {"in the last chunk's header", last + 3, 5},
        };
        for (const SCut& cut : cuts)
        {
            SCOPED_TRACE(cut.m_sName);
            WriteFileBytes("cut.avi", std::vector<uint8_t>(running.begin(), running.begin() + std::ptrdiff_t(cut.m_uSize)));
            CMovieVideo video;
            std::string error;
            ASSERT_TRUE(video.Open("cut.avi", error)) << error;
            EXPECT_EQ(video.GetFrameCount(), cut.m_iFrames);
            std::vector<uint8_t> pixels(64 * 48 * 3);
            for (int32_t i : {cut.m_iFrames - 1, 0, cut.m_iFrames - 2})
            {
                ASSERT_TRUE(video.ReadFrame(i, pixels.data())) << i;
                EXPECT_LE(LargestDifference(pixels, AVIFixtureFrame(fixture, size_t(i)), 64, 48), 8) << i;
            }
        }
        // Cut before its first frame, it is refused.
        WriteFileBytes("cut.avi", std::vector<uint8_t>(running.begin(), running.begin() + std::ptrdiff_t(movi + 4)));
        CMovieVideo video;
        std::string error;
        EXPECT_FALSE(video.Open("cut.avi", error));
        EXPECT_EQ(error, "it has no whole frame");
    }
}

TEST_F(CAVIFileTest, TheSoundTrackIsReadAcrossItsChunks)
{
    SAVIFixture fixture;
    fixture.m_uAudioFrames = 1500;
    fixture.m_uAudioChunk = 400;
    ASSERT_TRUE(WriteAVIFixture("sound.avi", fixture));
    CAVIFileAudioStream* stream = CAVIFileAudioStream::Open("sound.avi");
    ASSERT_NE(stream, nullptr);
    SWaveFormat format;
    ASSERT_TRUE(stream->GetFormat(format));
    EXPECT_EQ(format.m_uSamplesPerSec, 8000u);
    EXPECT_EQ(format.m_uChannels, 1u);
    EXPECT_EQ(format.m_uBitsPerSample, 16u);
    EXPECT_EQ(stream->GetLength(), 1500u);
    // 300 frames from 350: the end of the first chunk, the second and the start of the third;
    // then from 10 again, which goes back.
    std::vector<uint8_t> samples(600);
    for (uint32_t start : {350u, 10u})
    {
        EXPECT_EQ(stream->Read(start, 300, samples.data(), uint32_t(samples.size())), 300u);
        for (uint32_t f = 0; f < 300; ++f)
        {
            const int16_t value = int16_t(samples[2 * f] | (samples[2 * f + 1] << 8));
            EXPECT_EQ(value, ((start + f) % 20 < 10) ? 8000 : -8000) << start + f;
        }
    }
    // Past the end: what is there.
    EXPECT_EQ(stream->Read(1400, 300, samples.data(), uint32_t(samples.size())), 100u);
    stream->Release();
    // A file without sound has no track.
    fixture.m_uAudioFrames = 0;
    ASSERT_TRUE(WriteAVIFixture("silent.avi", fixture));
    EXPECT_EQ(CAVIFileAudioStream::Open("silent.avi"), nullptr);
}

// A sound track's header that declares what no real sound has is refused with the value, in
// "crash.log", before anything is sized by it (a rate of 100 MHz once made the resampler take
// 150 MB), and the pictures still read (a rate of 0 or past 2^31 - 1 once made FFmpeg refuse the
// whole file); the same track with its own header plays.
TEST_F(CAVIFileTest, SoundTracksDeclaringWhatNoRealSoundHasAreRefusedWithTheValue)
{
    SAVIFixture fixture;
    fixture.m_uAudioFrames = 800;
    ASSERT_TRUE(WriteAVIFixture("good.avi", fixture));
    const std::vector<uint8_t> good = ReadFileBytes("good.avi");
    // The sound's format: tag, channels, rate, bytes a second, block size, bits a sample.
    const size_t format = FindChunk(good, "strf", FindChunk(good, "auds")) + 8;
    ASSERT_LT(format + 16, good.size());
    const auto setU16 = [](std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
        bytes[at] = uint8_t(value);
        bytes[at + 1] = uint8_t(value >> 8);
    };
    struct SCase
    {
        const char* m_sName;
        std::function<void(std::vector<uint8_t>&)> m_fnBreak;
        const char* m_sReason;
    };
    const std::vector<SCase> cases = {
        {"a rate of 100 MHz", [&](auto& b) { SetU32At(b, format + 4, 0x06001F40u); },
         "its rate is 100671296 Hz, beyond 4000 to 192000"},
        {"a rate of 1 Hz", [&](auto& b) { SetU32At(b, format + 4, 1); }, "its rate is 1 Hz, beyond 4000 to 192000"},
        {"a rate of 0", [&](auto& b) { SetU32At(b, format + 4, 0); }, "its rate is 0 Hz, beyond 4000 to 192000"},
        {"a rate of 3999 Hz", [&](auto& b) { SetU32At(b, format + 4, 3999); },
         "its rate is 3999 Hz, beyond 4000 to 192000"},
        {"a rate of 192001 Hz", [&](auto& b) { SetU32At(b, format + 4, 192001); },
         "its rate is 192001 Hz, beyond 4000 to 192000"},
        {"a rate of 2^31 Hz", [&](auto& b) { SetU32At(b, format + 4, 0x80000000u); },
         "its rate is 2147483648 Hz, beyond 4000 to 192000"},
        {"a rate of 2^32 - 1 Hz", [&](auto& b) { SetU32At(b, format + 4, 0xFFFFFFFFu); },
         "its rate is 4294967295 Hz, beyond 4000 to 192000"},
        {"300 channels", [&](auto& b) { setU16(b, format + 2, 300); }, "its channel count is 300, beyond 1 to 8"},
        {"no channel", [&](auto& b) { setU16(b, format + 2, 0); }, "its channel count is 0, beyond 1 to 8"},
        {"samples of 65535 bits", [&](auto& b) { setU16(b, format + 14, 65535); },
         "its sample size is 65535 bits, beyond 0 to 64"},
        {"blocks of 65535 bytes", [&](auto& b) { setU16(b, format + 12, 65535); },
         "its block size is 65535 bytes, beyond 0 to 32768"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_sName);
        std::vector<uint8_t> bytes = good;
        test.m_fnBreak(bytes);
        m_Folder.WriteFile("broken.avi", bytes);
        EXPECT_EQ(CAVIFileAudioStream::Open("broken.avi"), nullptr);
        const std::string log = m_Folder.ReadFile("crash.log");
        EXPECT_NE(log.find(std::string("[CAVIFileAudioStream] the sound track of broken.avi cannot be played: ") +
                           test.m_sReason + "\n"),
                  std::string::npos)
            << log;
        // The pictures are read all the same.
        CMovieVideo video;
        std::string error;
        EXPECT_TRUE(video.Open("broken.avi", error)) << error;
        EXPECT_EQ(video.GetFrameCount(), 3);
    }
    ExpectWholeSoundTrack("good.avi", 800);
}

// Sound tracks made by the ffmpeg program in other codecs come out as 16-bit PCM: the samples the
// ffmpeg program itself decodes from the file.
TEST_F(CAVIFileTest, SoundTracksInOtherCodecsAreDecodedAndConverted)
{
    // Half a second of a 441 Hz tone at 22050 Hz, 16-bit mono.
    constexpr int Rate = 22050;
    constexpr int Frames = Rate / 2;
    std::vector<uint8_t> tone;
    for (int i = 0; i < Frames; ++i)
    {
        const int16_t value = int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * 441.0 * i / Rate)));
        tone.push_back(uint8_t(value));
        tone.push_back(uint8_t(uint16_t(value) >> 8));
    }
    ASSERT_TRUE(WriteFileBytes("tone.raw", tone));
    SAVIFixture pictures;
    pictures.m_auColours.assign(5, 0x808080);
    ASSERT_TRUE(WriteRawFrames("frames.bgr", pictures));
    struct SCase
    {
        std::vector<std::string> m_asAudio;  // the ffmpeg program's sound options
        uint16_t m_uChannels;
    };
    const SCase cases[] = {
        {{"-c:a", "pcm_s16le"}, 1},
        // Eight bits, stereo: to sixteen bits, both channels kept.
        {{"-c:a", "pcm_u8", "-ac", "2"}, 2},
        {{"-c:a", "adpcm_ms"}, 1},
        {{"-c:a", "adpcm_ima_wav", "-ac", "2"}, 2},
        // Floating-point samples from the decoder.
        {{"-c:a", "libmp3lame", "-b:a", "64k"}, 1},
        // Six channels: mixed down to two.
        {{"-c:a", "pcm_s16le", "-ac", "6"}, 2},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_asAudio[1] + (test.m_asAudio.size() > 2 ? " " + test.m_asAudio.back() : ""));
        std::vector<std::string> arguments = RawFramesInput("frames.bgr", pictures);
        arguments.insert(arguments.end(), {"-f", "s16le", "-ar", std::to_string(Rate), "-ac", "1", "-i", "tone.raw",
                                           "-c:v", "rawvideo", "-pix_fmt", "bgr24"});
        arguments.insert(arguments.end(), test.m_asAudio.begin(), test.m_asAudio.end());
        arguments.push_back("sound.avi");
        SProgramRun run = RunFFmpeg(arguments);
        ASSERT_FFMPEG_MADE(run);
        run = RunFFmpeg({"-i", "sound.avi", "-f", "s16le", "-ac", std::to_string(test.m_uChannels), "decoded.raw"});
        ASSERT_FFMPEG_MADE(run);
        const std::vector<uint8_t> reference = ReadFileBytes("decoded.raw");

        CAVIFileAudioStream* stream = CAVIFileAudioStream::Open("sound.avi");
        ASSERT_NE(stream, nullptr);
        SWaveFormat format;
        ASSERT_TRUE(stream->GetFormat(format));
        EXPECT_EQ(format.m_uFormatTag, 1u);
        EXPECT_EQ(format.m_uBitsPerSample, 16u);
        EXPECT_EQ(format.m_uSamplesPerSec, uint32_t(Rate));
        EXPECT_EQ(format.m_uChannels, test.m_uChannels);
        EXPECT_EQ(format.m_uBlockAlign, test.m_uChannels * 2u);
        // Codecs of blocks and frames end on a whole one: a little more than the tone.
        EXPECT_GE(stream->GetLength(), uint32_t(Frames));
        EXPECT_LE(stream->GetLength(), uint32_t(Frames + 2048));
        std::vector<uint8_t> samples(reference.size());
        const uint32_t frames = uint32_t(reference.size() / format.m_uBlockAlign);
        EXPECT_EQ(stream->Read(0, frames, samples.data(), uint32_t(samples.size())), frames);
        int worst = 0;
        for (size_t at = 0; at + 1 < samples.size(); at += 2)
            worst = std::max(worst, std::abs(int16_t(samples[at] | (samples[at + 1] << 8)) -
                                             int16_t(reference[at] | (reference[at + 1] << 8))));
        EXPECT_LE(worst, 1);
        stream->Release();
    }
}

TEST_F(CAVIFileTest, IndexOffsetsFromTheFileStartAndFilesWithoutAnIndexRead)
{
    SAVIFixture fixture;
    ASSERT_TRUE(WriteAVIFixture("movie.avi", fixture));
    std::vector<uint8_t> bytes = ReadFileBytes("movie.avi");
    const size_t movi = FindChunk(bytes, "movi");
    const size_t idx1 = FindChunk(bytes, "idx1");
    // Offsets counted from the file's start, as some writers have them.
    std::vector<uint8_t> absolute = bytes;
    for (size_t entry = idx1 + 8; entry < absolute.size(); entry += 16)
        SetU32At(absolute, entry + 8, U32At(absolute, entry + 8) + uint32_t(movi));
    m_Folder.WriteFile("absolute.avi", absolute);
    // No index at all: the chunks of "movi" are walked.
    std::vector<uint8_t> unindexed(bytes.begin(), bytes.begin() + std::ptrdiff_t(idx1));
    SetU32At(unindexed, 4, uint32_t(unindexed.size() - 8));
    m_Folder.WriteFile("unindexed.avi", unindexed);
    for (const char* name : {"absolute.avi", "unindexed.avi"})
    {
        const std::vector<std::vector<uint8_t>> frames = DecodeAll(name);
        ASSERT_EQ(frames.size(), 3u) << name;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(frames[i], AVIFixtureFrame(fixture, i)) << name << " " << i;
    }
}

// Odd-sized chunks in the headers, each followed by its padding byte or, as many writers leave
// them, not: a 3-byte chunk before the first stream's list, then one of every size from 0 to 255
// (the low byte of the size is the last of the four bytes found past a missing padding byte), and
// the first stream's name made 9 bytes long, the last chunk of its list. Each file plays its
// frames and its sound.
TEST_F(CAVIFileTest, OddChunksInTheHeadersPlayWithOrWithoutTheirPaddingBytes)
{
    SAVIFixture fixture;
    fixture.m_uAudioFrames = 900;
    ASSERT_TRUE(WriteAVIFixture("good.avi", fixture));
    const std::vector<uint8_t> good = ReadFileBytes("good.avi");
    const size_t strl = FindChunk(good, "strl") - 8;
    const size_t strn = FindChunk(good, "strn");
    ASSERT_EQ(U32At(good, strn + 4), 8u);  // "fixture" and its end
    for (const bool padded : {true, false})
        for (uint32_t low = 0; low < 256; ++low)
        {
            SCOPED_TRACE(std::string(padded ? "padded" : "unpadded") + ", a chunk of " + std::to_string(low) +
                         " bytes");
            auto chunk = [padded](const char* id, const std::string& data) {
                std::vector<uint8_t> bytes(id, id + 4);
                bytes.resize(8);
                SetU32At(bytes, 4, uint32_t(data.size()));
                bytes.insert(bytes.end(), data.begin(), data.end());
                if (padded && data.size() % 2 != 0)
                    bytes.push_back(0);
                return bytes;
            };
            // The name first, for it lies after the list's start.
            std::vector<uint8_t> name = chunk("strn", std::string("fixtures\0", 9));
            std::vector<uint8_t> bytes = good;
            bytes.erase(bytes.begin() + std::ptrdiff_t(strn), bytes.begin() + std::ptrdiff_t(strn + 16));
            bytes.insert(bytes.begin() + std::ptrdiff_t(strn), name.begin(), name.end());
            const uint32_t nameGrowth = uint32_t(name.size() - 16);
            SetU32At(bytes, strl + 4, U32At(bytes, strl + 4) + nameGrowth);
            std::vector<uint8_t> junk = chunk("JUNK", "abc");
            const std::vector<uint8_t> sized = chunk("JUNK", std::string(low, '\0'));
            junk.insert(junk.end(), sized.begin(), sized.end());
            bytes.insert(bytes.begin() + std::ptrdiff_t(strl), junk.begin(), junk.end());
            const uint32_t growth = nameGrowth + uint32_t(junk.size());
            SetU32At(bytes, 16, U32At(bytes, 16) + growth);  // "hdrl"
            SetU32At(bytes, 4, U32At(bytes, 4) + growth);
            m_Folder.WriteFile("odd.avi", bytes);

            const std::vector<std::vector<uint8_t>> frames = DecodeAll("odd.avi");
            ASSERT_EQ(frames.size(), 3u);
            for (size_t i = 0; i < 3; ++i)
                EXPECT_EQ(frames[i], AVIFixtureFrame(fixture, i)) << i;
            ExpectWholeSoundTrack("odd.avi", 900);
            if (HasFailure())
                return;
        }
}

// Each case breaks a good file one way: it is refused with the reason, or plays the frames it
// still holds whole; nothing crashes.
TEST_F(CAVIFileTest, BrokenAndHostileFilesAreRefusedWithTheReasonOrPlayWhatIsWhole)
{
    SAVIFixture fixture;
    fixture.m_sEncoder = "mjpeg";
    ASSERT_TRUE(WriteAVIFixture("good.avi", fixture));
    const std::vector<uint8_t> good = ReadFileBytes("good.avi");
    const size_t strh = FindChunk(good, "strh") + 8;
    const size_t strf = FindChunk(good, "strf");
    const size_t movi = FindChunk(good, "movi");
    const size_t idx1 = FindChunk(good, "idx1");
    struct SCase
    {
        const char* m_sName;
        std::function<void(std::vector<uint8_t>&)> m_fnBreak;
        const char* m_sReason;  // null: it plays
        int32_t m_iFrames;      // the frames it plays
    };
    const std::vector<SCase> cases = {
        {"cut in its headers", [&](auto& b) { b.resize(100); }, "a chunk of its headers runs past the end of the file",
         0},
        // A header chunk that claims more than the file holds is never read into memory.
        {"a huge stream name", [&](auto& b) { SetU32At(b, FindChunk(b, "strn") + 4, 0x53494C08u); },
         "a chunk of its headers runs past the end of the file", 0},
        {"empty", [&](auto& b) { b.clear(); }, "it is no AVI file FFmpeg can read: ", 0},
        {"no AVI file", [&](auto& b) { std::memcpy(b.data() + 8, "WAVE", 4); }, "it is no AVI file FFmpeg can read: ",
         0},
        {"a format over 4136 bytes",
         [&](auto& b) {
             // The list grows to hold a format of 5000 bytes.
             b.insert(b.begin() + std::ptrdiff_t(strf + 8 + 40), 5000 - 40, 0);
             SetU32At(b, strf + 4, 5000);
             SetU32At(b, strf + 8, 5000);
             SetU32At(b, 16, U32At(b, 16) + 4960);
             const size_t strl = FindChunk(b, "strl") - 8;
             SetU32At(b, strl + 4, U32At(b, strl + 4) + 4960);
             SetU32At(b, 4, U32At(b, 4) + 4960);
         },
         "a stream format of 5000 bytes is larger than 4136", 0},
        {"a codec FFmpeg lacks", [&](auto& b) { std::memcpy(b.data() + strf + 8 + 16, "ZZZZ", 4); },
         "its pictures are in 'ZZZZ', a codec FFmpeg cannot decode", 0},
        {"huge frames", [&](auto& b) { SetU32At(b, strf + 8 + 4, 100000); }, "pixels are beyond 4096 x 4096", 0},
        {"frames far larger than the file",
         [&](auto& b) {
             SetU32At(b, strf + 8 + 4, 4096);
             SetU32At(b, strf + 8 + 8, 4096);
         },
         "its frames are far larger than the whole file", 0},
        {"no video", [&](auto& b) { std::memcpy(b.data() + strh, "txts", 4); }, "it has no video stream", 0},
        {"no frames", [&](auto& b) { b.resize(movi + 4); }, "it has no whole frame", 0},
        // What FFmpeg reads past.
        {"cut in its index", [&](auto& b) { b.resize(b.size() - 30); }, nullptr, 3},
        {"a huge RIFF size", [&](auto& b) { SetU32At(b, 4, 0xFFFFFFF0u); }, nullptr, 3},
        // The index lies, the chunk in the data does not.
        {"an index entry past the data", [&](auto& b) { SetU32At(b, idx1 + 8 + 16 + 12, 0xFFFFFFF0u); }, nullptr, 3},
        {"a rate of 0", [&](auto& b) { SetU32At(b, strh + 24, 0); }, nullptr, 3},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_sName);
        std::vector<uint8_t> bytes = good;
        test.m_fnBreak(bytes);
        m_Folder.WriteFile("broken.avi", bytes);
        CMovieVideo video;
        std::string error;
        const bool opened = video.Open("broken.avi", error);
        if (test.m_sReason)
        {
            EXPECT_FALSE(opened);
            EXPECT_NE(error.find(test.m_sReason), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(opened) << error;
        EXPECT_EQ(video.GetFrameCount(), test.m_iFrames);
        std::vector<uint8_t> pixels(8 * 6 * 3);
        EXPECT_TRUE(video.ReadFrame(test.m_iFrames - 1, pixels.data()));
    }

    // A frame that is no picture decodes to nothing and leaves the pixels as they were; the
    // frames after it decode.
    std::vector<uint8_t> bytes = good;
    const size_t firstFrame = movi + U32At(bytes, idx1 + 8 + 8) + 8;
    std::memset(bytes.data() + firstFrame, 0, U32At(bytes, idx1 + 8 + 12));
    m_Folder.WriteFile("garbled.avi", bytes);
    CMovieVideo video;
    std::string error;
    ASSERT_TRUE(video.Open("garbled.avi", error)) << error;
    std::vector<uint8_t> pixels(8 * 6 * 3, 7);
    EXPECT_FALSE(video.ReadFrame(0, pixels.data()));
    EXPECT_EQ(pixels, std::vector<uint8_t>(8 * 6 * 3, 7));
    for (int32_t i : {2, 1})
    {
        EXPECT_TRUE(video.ReadFrame(i, pixels.data()));
        EXPECT_LE(LargestDifference(pixels, AVIFixtureFrame(fixture, size_t(i)), 8, 6), 12) << i;
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// FFmpeg allocates a packet of the size an index entry gives before it reads the frame: an entry of
// 19.8 MB in a file of a few kilobytes is read as what the file holds. While the file plays the
// process may map only 16 MB more (an address-space limit, which the sanitizer's reserved memory
// rules out).
TEST_F(CAVIFileTest, AnIndexEntryLargerThanTheFileAllocatesNoMoreThanTheFileHolds)
{
    if (UnderAddressSanitizer)
        GTEST_SKIP() << "an address-space limit under the sanitizer";
    SAVIFixture fixture;
    ASSERT_TRUE(WriteAVIFixture("good.avi", fixture));
    std::vector<uint8_t> bytes = ReadFileBytes("good.avi");
    const size_t idx1 = FindChunk(bytes, "idx1");
    // Two entries at one place make FFmpeg read by the index; the third claims 19.8 MB.
    SetU32At(bytes, idx1 + 8 + 16 + 8, U32At(bytes, idx1 + 8 + 8));
    SetU32At(bytes, idx1 + 8 + 2 * 16 + 12, 19841740u);
    m_Folder.WriteFile("huge entry.avi", bytes);
    // What a first movie makes once (FFmpeg's tables, the decoder's) is made before the limit.
    ASSERT_EQ(DecodeAll("good.avi").size(), 3u);

    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    statm >> pages;
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = rlim_t(pages * sysconf(_SC_PAGESIZE) + (16 << 20));
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    const std::vector<std::vector<uint8_t>> frames = DecodeAll("huge entry.avi");
    setrlimit(RLIMIT_AS, &previous);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], AVIFixtureFrame(fixture, 0));
    EXPECT_EQ(frames[2], AVIFixtureFrame(fixture, 2));
}

TEST_F(CAVIFileTest, NamesEndingInHGWPlusOpenWithoutThePlusOnceInstalled)
{
    // Installing is for the whole process: the names before it are taken first.
    const std::vector<std::pair<std::string, std::string>> before = {{"intro.hgw+", "intro.hgw+"}};
    for (const auto& [name, path] : before)
        EXPECT_EQ(MovieFilePath(name), path);
    InstallMovieIOProc();
    const std::vector<std::pair<std::string, std::string>> after = {
        {"intro.hgw+", "intro.hgw"}, {"Data/INTRO.HGW+", "Data/INTRO.HGW"}, {"intro.avi+", "intro.avi+"},
        {"intro.hgw", "intro.hgw"},  {"hgw+", "hgw+"},                      {"a.hgw/b+", "a.hgw/b+"},
        {std::string(300, 'x') + ".hgw+", std::string(300, 'x') + ".hgw+"}};
    for (const auto& [name, path] : after)
        EXPECT_EQ(MovieFilePath(name), path) << name;
}

TEST_F(CAVIFileTest, TheMovieListIsWrittenBackInItsFixedForm)
{
    // File names go through the text macros.
    CEngineGlobals engine;
    engine.m_TextMacros.Adopt(new CTextMacroTable);
    engine.m_TextMacros->Add("MOVIES", "Data/Movies");
    g_pEngine = &engine;
    m_Folder.WriteFile("Data/movies.scr",
                       "!Movie(s,i)\r\n!Bink(s,s,i)\r\n!Other(s)\r\n"
                       "Movie(\"&MOVIES&/intro.avi\", 0)\r\nBink(\"logo.bik\", \"logo.wav\", 1)\r\nOther(\"x\")\r\n"
                       "Movie(\"end.hgw+\", 0)\r\nMovie(\"credits.avi\", 2)\r\nMovie(\"fourth.avi\", 0)\r\n");
    m_Folder.WriteFile("scripts/.keep", "");
    CMovieList list;
    g_pEngine = nullptr;
    ASSERT_EQ(list.GetEntries().size(), 5u);
    EXPECT_STREQ(list.GetName(2), "end.hgw+");
    EXPECT_EQ(list.GetName(5), nullptr);
    EXPECT_EQ(list.GetName(-1), nullptr);
    // A movie that cannot be played (there is no such file) is seen, and goes at once.
    list.Play(0);
    EXPECT_FALSE(list.IsPlaying());
    list.Play(1);
    EXPECT_FALSE(list.IsPlaying());
    list.Play(7);
    EXPECT_FALSE(list.Update(640, 480));
    list.Save();
    EXPECT_TRUE(list.GetEntries().empty());
    const std::vector<uint8_t> expected = ReadFileBytes(FixturePath("sound/movies.scr"));
    EXPECT_EQ(m_Folder.ReadFile("scripts/movies.scr"), std::string(expected.begin(), expected.end()));
}

// Run by hand to write the checked-in seeds of the AVI fuzz target anew.
TEST(AVIFuzzSeeds, DISABLED_WriteSeeds)
{
    EXPECT_TRUE(WriteAVIFuzzSeeds(SourceDir() + "/tests/fuzz/seeds/avi_file"));
}
} // namespace
