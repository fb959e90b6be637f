// AVI files without a display: what the recorder writes (headers, rate, key frames, padded rows,
// Motion JPEG, the settings file, new files past the limit), what an outside reader makes of it,
// what the movie reader reads back (pictures, sound track across chunks, both index forms) and
// what it refuses; the ".HGW+" names and the movie list.
#include "AVITestSupport.h"
#include "SoundTestSupport.h"

#include "core/EngineGlobals.h"
#include "core/TextMacroTable.h"
#include "sound/AVIReader.h"
#include "sound/MJPEGCodec.h"
#include "sound/MovieFrames.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr auto EncodeMJPEG = &EncodeAVIFixtureFrame;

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
        CAVIRecorder::SetDefaultCompressor(EAVICompressor::None, 90);
        CAVIRecorder::SetPartLimit(CAVIRecorder::PartLimit);
    }

    // Records the fixture's frames through the recorder's pixel road.
    void Record(const char* file, const SAVIFixture& fixture, float framesPerSecond)
    {
        ASSERT_TRUE(CAVIRecorder::Start(file, framesPerSecond));
        for (size_t i = 0; i < fixture.m_auColours.size(); ++i)
        {
            // Given with tight rows: the recorder pads them.
            const std::vector<uint8_t> top = AVIFixtureFrame(fixture, i);
            std::vector<uint8_t> bottomUp;
            for (int32_t y = fixture.m_iHeight - 1; y >= 0; --y)
                bottomUp.insert(bottomUp.end(), top.begin() + y * fixture.m_iWidth * 3,
                                top.begin() + (y + 1) * fixture.m_iWidth * 3);
            ASSERT_TRUE(CAVIRecorder::AddFrame(fixture.m_iWidth, fixture.m_iHeight, bottomUp.data(),
                                               size_t(fixture.m_iWidth) * 3));
        }
        CAVIRecorder::Stop();
    }

    // Every frame of a movie file decoded, rows top first.
    static std::vector<std::vector<uint8_t>> DecodeAll(const std::string& path)
    {
        CAVIVideoDecoder decoder;
        std::string error;
        EXPECT_TRUE(decoder.Open(path, error)) << error;
        std::vector<std::vector<uint8_t>> frames;
        for (int32_t i = 0; i < decoder.GetFrameCount(); ++i)
        {
            frames.emplace_back(size_t(decoder.GetWidth()) * size_t(decoder.GetHeight()) * 3);
            EXPECT_TRUE(decoder.ReadFrame(i, frames.back().data())) << i;
        }
        return frames;
    }
};

TEST_F(CAVIFileTest, TheRecorderWritesKeyFramesOfPaddedRowsAtTheRateAsked)
{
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
    SKIP_WITHOUT_FFPROBE(probe);
    EXPECT_EQ(probe.m_iExitCode, 0) << probe.m_sErrors;
    EXPECT_EQ(probe.m_sErrors, "");
    for (const char* line : {"width=5\n", "height=3\n", "r_frame_rate=30/1\n", "nb_frames=3\n", "nb_read_frames=3\n"})
        EXPECT_NE(probe.m_sOutput.find(line), std::string::npos) << line << probe.m_sOutput;
}

TEST_F(CAVIFileTest, MotionJPEGFromTheSettingsFileAndRatesThatAreNotWhole)
{
    m_Folder.WriteFile(CAVIRecorder::SettingsPath, "!Compressor(s)\r\n!Quality(i)\r\nCompressor(\"MJPG\")\r\nQuality(95)\r\n");
    SAVIFixture fixture;
    fixture.m_iWidth = 64;
    fixture.m_iHeight = 48;
    fixture.m_bGradient = true;
    Record("jpeg.avi", fixture, 29.97f);
    const std::vector<uint8_t> bytes = ReadFileBytes("jpeg.avi");
    const size_t strh = FindChunk(bytes, "strh") + 8;
    EXPECT_EQ(Text(bytes, strh + 4), "MJPG");
    EXPECT_EQ(U32At(bytes, strh + 20), 1000u);
    EXPECT_EQ(U32At(bytes, strh + 24), 29970u);
    EXPECT_EQ(Text(bytes, FindChunk(bytes, "strf") + 8 + 16), "MJPG");
    EXPECT_EQ(Text(bytes, FindChunk(bytes, "movi") + 4), "00dc");
    EXPECT_EQ(CAVIRecorder::GetFrameInterval(), 33);

    // Lossy, but close to every pixel.
    const std::vector<std::vector<uint8_t>> frames = DecodeAll("jpeg.avi");
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        const std::vector<uint8_t> expected = AVIFixtureFrame(fixture, i);
        int worst = 0;
        for (size_t b = 0; b < expected.size(); ++b)
            worst = std::max(worst, std::abs(int(frames[i][b]) - int(expected[b])));
        EXPECT_LE(worst, 12) << i;
    }

    // A compressor nobody knows: said, and the frames are not compressed.
    m_Folder.WriteFile(CAVIRecorder::SettingsPath, "!Compressor(s)\r\nCompressor(\"Indeo\")\r\n");
    Record("plain.avi", fixture, 25.0f);
    EXPECT_EQ(Text(ReadFileBytes("plain.avi"), FindChunk(ReadFileBytes("plain.avi"), "strh") + 12), "DIB ");
    EXPECT_NE(TakeConsole().find("[CAVIRecorder] data/AVISettings.scr names the compressor \"Indeo\", which is "
                                 "unknown; the frames are not compressed\n"),
              std::string::npos);

    const SOutsideProbe probe = ProbeWithFFprobe("jpeg.avi");
    SKIP_WITHOUT_FFPROBE(probe);
    EXPECT_EQ(probe.m_iExitCode, 0) << probe.m_sErrors;
    for (const char* line : {"codec_name=mjpeg\n", "r_frame_rate=2997/100\n", "nb_read_frames=3\n"})
        EXPECT_NE(probe.m_sOutput.find(line), std::string::npos) << line << probe.m_sOutput;
}

TEST_F(CAVIFileTest, ARecordingPastTheLimitGoesOnInANewFile)
{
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
    EXPECT_NE(console.find("[Start] Cant create .avi file no/such/folder/x.avi\n"), std::string::npos) << console;
    EXPECT_NE(console.find("[CAVIRecorder::Start] x.avi cannot be recorded at 0 frames per second\n"),
              std::string::npos);
    EXPECT_FALSE(CAVIRecorder::IsRecording());
    // Capturing without a recording or a window does nothing.
    CAVIRecorder::CaptureFrame();
}

TEST_F(CAVIFileTest, TheSoundTrackIsReadAcrossItsChunks)
{
    SAVIFixture fixture;
    fixture.m_uAudioFrames = 1500;
    fixture.m_uAudioChunk = 400;
    ASSERT_TRUE(WriteAVIFixture("sound.avi", fixture, EncodeMJPEG));
    CAVIFileAudioStream* stream = CAVIFileAudioStream::Open("sound.avi");
    ASSERT_NE(stream, nullptr);
    SWaveFormat format;
    ASSERT_TRUE(stream->GetFormat(format));
    EXPECT_EQ(format.m_uSamplesPerSec, 8000u);
    EXPECT_EQ(stream->GetLength(), 1500u);
    // 300 frames from 350: the end of the first chunk, the second and the start of the third.
    std::vector<uint8_t> samples(600);
    EXPECT_EQ(stream->Read(350, 300, samples.data(), uint32_t(samples.size())), 300u);
    for (uint32_t f = 0; f < 300; ++f)
    {
        const int16_t value = int16_t(samples[2 * f] | (samples[2 * f + 1] << 8));
        EXPECT_EQ(value, ((350 + f) % 20 < 10) ? 8000 : -8000) << f;
    }
    // Past the end: what is there.
    EXPECT_EQ(stream->Read(1400, 300, samples.data(), uint32_t(samples.size())), 100u);
    stream->Release();
    // A file without sound has no track.
    fixture.m_uAudioFrames = 0;
    ASSERT_TRUE(WriteAVIFixture("silent.avi", fixture, EncodeMJPEG));
    EXPECT_EQ(CAVIFileAudioStream::Open("silent.avi"), nullptr);
}

TEST_F(CAVIFileTest, IndexOffsetsFromTheFileStartAndFilesWithoutAnIndexRead)
{
    SAVIFixture fixture;
    ASSERT_TRUE(WriteAVIFixture("movie.avi", fixture, EncodeMJPEG));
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

// Each case breaks a good file one way: it is refused with the reason, and nothing crashes.
TEST_F(CAVIFileTest, BrokenAndHostileFilesAreRefusedWithTheReason)
{
    SAVIFixture fixture;
    fixture.m_uCompression = AVI::MJPG;
    ASSERT_TRUE(WriteAVIFixture("good.avi", fixture, EncodeMJPEG));
    const std::vector<uint8_t> good = ReadFileBytes("good.avi");
    const size_t strh = FindChunk(good, "strh") + 8;
    const size_t strf = FindChunk(good, "strf");
    const size_t movi = FindChunk(good, "movi");
    const size_t idx1 = FindChunk(good, "idx1");
    struct SCase
    {
        const char* m_sName;
        std::function<void(std::vector<uint8_t>&)> m_fnBreak;
        const char* m_sReason;
    };
    const std::vector<SCase> cases = {
        {"cut short", [&](auto& b) { b.resize(b.size() - 30); }, "the file is cut short: it says"},
        {"cut in its headers", [&](auto& b) { b.resize(100); }, "the file is cut short"},
        {"empty", [&](auto& b) { b.clear(); }, "it is no AVI file"},
        {"a huge RIFF size", [&](auto& b) { SetU32At(b, 4, 0xFFFFFFF0u); }, "the file is cut short"},
        {"a huge header list", [&](auto& b) { SetU32At(b, 16, 0x7FFFFFF0u); }, "a chunk runs past the end of the file"},
        {"a huge stream format", [&](auto& b) { SetU32At(b, strf + 4, 0x7FFFFF00u); },
         "a header chunk runs past its list"},
        {"a format over 4136 bytes",
         [&](auto& b) {
             // The list grows to hold a format of 5000 bytes.
             b.insert(b.begin() + std::ptrdiff_t(strf + 8), 5000 - 40, 0);
             SetU32At(b, strf + 4, 5000);
             SetU32At(b, 16, U32At(b, 16) + 4960);
             const size_t strl = FindChunk(b, "strl") - 8;
             SetU32At(b, strl + 4, U32At(b, strl + 4) + 4960);
             SetU32At(b, 4, U32At(b, 4) + 4960);
         },
         "a stream format of 5000 bytes is larger than 4136"},
        {"no movie data", [&](auto& b) { std::memcpy(b.data() + movi, "mova", 4); }, "it has no movie data"},
        {"an index past the data", [&](auto& b) { SetU32At(b, idx1 + 8 + 8, 0x10000000u); },
         "the index does not point at its chunks"},
        {"an entry past the data", [&](auto& b) { SetU32At(b, idx1 + 8 + 16 + 12, 0xFFFFFFF0u); },
         "a chunk lies outside the movie data"},
        {"an entry of a stream that is not there", [&](auto& b) { std::memcpy(b.data() + idx1 + 8 + 16, "07dc", 4); },
         "a chunk names stream 7, which the file does not have"},
        {"a rate of 0", [&](auto& b) { SetU32At(b, strh + 24, 0); }, "its frame rate is 0 / 1"},
        {"a scale of 0", [&](auto& b) { SetU32At(b, strh + 20, 0); }, "its frame rate is 10 / 0"},
        {"another codec", [&](auto& b) { std::memcpy(b.data() + strf + 8 + 16, "XVID", 4); },
         "its pictures are 'XVID', a codec that cannot be decoded"},
        {"8-bit pictures",
         [&](auto& b) {
             SetU32At(b, strf + 8 + 16, 0);
             b[strf + 8 + 14] = 8;
         },
         "its pictures are uncompressed 8-bit, a codec that cannot be decoded"},
        {"huge frames", [&](auto& b) { SetU32At(b, strf + 8 + 4, 100000); }, "pixels are beyond 4096 x 4096"},
        {"frames far larger than the file",
         [&](auto& b) {
             SetU32At(b, strf + 8 + 4, 4096);
             SetU32At(b, strf + 8 + 8, 4096);
         },
         "its frames are far larger than the whole file"},
        {"no video", [&](auto& b) { std::memcpy(b.data() + strh, "txts", 4); }, "it has no video stream"},
    };
    for (const SCase& test : cases)
    {
        std::vector<uint8_t> bytes = good;
        test.m_fnBreak(bytes);
        m_Folder.WriteFile("broken.avi", bytes);
        CAVIVideoDecoder decoder;
        std::string error;
        EXPECT_FALSE(decoder.Open("broken.avi", error)) << test.m_sName;
        EXPECT_NE(error.find(test.m_sReason), std::string::npos) << test.m_sName << ": " << error;
    }

    // Frames that are no pictures, or only part of one, decode to nothing and leave the pixels
    // as they were.
    std::vector<uint8_t> bytes = good;
    const size_t firstFrame = movi + U32At(bytes, idx1 + 8 + 8) + 8;
    std::memset(bytes.data() + firstFrame, 0x55, 2);
    SetU32At(bytes, idx1 + 8 + 16 + 12, 200);
    m_Folder.WriteFile("garbled.avi", bytes);
    CAVIVideoDecoder decoder;
    std::string error;
    ASSERT_TRUE(decoder.Open("garbled.avi", error)) << error;
    std::vector<uint8_t> pixels(8 * 6 * 3, 7);
    EXPECT_FALSE(decoder.ReadFrame(0, pixels.data()));
    EXPECT_FALSE(decoder.ReadFrame(1, pixels.data()));
    EXPECT_EQ(pixels, std::vector<uint8_t>(8 * 6 * 3, 7));
    EXPECT_TRUE(decoder.ReadFrame(2, pixels.data()));

    // Uncompressed rows fewer than the picture has.
    fixture.m_uCompression = 0;
    ASSERT_TRUE(WriteAVIFixture("rows.avi", fixture, EncodeMJPEG));
    bytes = ReadFileBytes("rows.avi");
    SetU32At(bytes, FindChunk(bytes, "idx1") + 8 + 12, 100);
    m_Folder.WriteFile("rows.avi", bytes);
    ASSERT_TRUE(decoder.Open("rows.avi", error)) << error;
    EXPECT_FALSE(decoder.ReadFrame(0, pixels.data()));
    EXPECT_TRUE(decoder.ReadFrame(1, pixels.data()));
}

TEST_F(CAVIFileTest, NamesEndingInHGWPlusOpenWithoutThePlusOnceInstalled)
{
    // Installing is for the whole process: the names before it are taken first.
    const std::vector<std::pair<std::string, std::string>> before = {{"intro.hgw+", "intro.hgw+"}};
    for (const auto& [name, path] : before)
        EXPECT_EQ(CAVIFile::MovieFilePath(name), path);
    InstallMovieIOProc();
    const std::vector<std::pair<std::string, std::string>> after = {
        {"intro.hgw+", "intro.hgw"}, {"Data/INTRO.HGW+", "Data/INTRO.HGW"}, {"intro.avi+", "intro.avi+"},
        {"intro.hgw", "intro.hgw"},  {"hgw+", "hgw+"},                      {"a.hgw/b+", "a.hgw/b+"},
        {std::string(300, 'x') + ".hgw+", std::string(300, 'x') + ".hgw+"}};
    for (const auto& [name, path] : after)
        EXPECT_EQ(CAVIFile::MovieFilePath(name), path) << name;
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
