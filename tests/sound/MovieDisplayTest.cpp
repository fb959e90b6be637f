// Frames read back from a real frame: what the recorder wrote in each compressor against what
// the frame held (read by an outside reader, and played back by the engine), and movies drawn in
// the 2D overlay of an 800 x 600 window: files the ffmpeg program made in several codecs, the
// layout modes, the frame shown one upload late (the first at once), a frame split into halves on
// small textures, looping without the file, the end of a movie with a sound track, files that
// cannot be played.
#include "AVITestSupport.h"
#include "SoundTestSupport.h"

#include "core/EngineGlobals.h"
#include "platform/Clock.h"
#include "platform/MovieFile.h"
#include "render/Render.h"

#include "GLTestContext.h"
#include "RenderProbe.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

namespace
{
constexpr int Width = 800;
constexpr int Height = 600;
constexpr int64_t Millisecond = CClock::CounterFrequency / 1000;

struct SColour
{
    int r, g, b;
    bool operator==(const SColour&) const = default;
};
constexpr SColour Grey = {64, 64, 64}, Red = {255, 0, 0}, Green = {0, 255, 0},
                  Blue = {0, 0, 255};

std::ostream& operator<<(std::ostream& out, const SColour& colour)
{
    return out << "(" << colour.r << ", " << colour.g << ", " << colour.b << ")";
}

// The pixel at (x, y) from the window's top left.
SColour At(int x, int y, int windowHeight = Height)
{
    unsigned char rgb[3];
    ReadPixelRGB(x, windowHeight - 1 - y, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

class CMovieDisplayTest : public CSoundTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Context.IsReady());
        g_pEngine = &m_Engine;
        CreateRenderManagers(m_Engine);
        CClock::UseManualTime(1000 * Millisecond);
    }
    void TearDown() override
    {
        CMovieSpritePlayer::SetTextureSizeLimit(0);
        m_Engine.m_MaterialManager.Release();
        m_Engine.m_TextureManager.Release();
        m_Engine.m_RenderStateCache.Release();
        g_pEngine = nullptr;
        CClock::UseRealTime();
    }

    // A movie of solid frames (red, green, blue unless given) at 10 frames a second.
    void WriteMovie(const char* name, int width, int height, std::vector<uint32_t> colours = {0x0000FF, 0x00FF00,
                                                                                              0xFF0000},
                    uint32_t audioFrames = 0)
    {
        SAVIFixture fixture;
        fixture.m_iWidth = width;
        fixture.m_iHeight = height;
        fixture.m_auColours = std::move(colours);
        fixture.m_uAudioFrames = audioFrames;
        fixture.m_uAudioChunk = 800;
        ASSERT_TRUE(WriteAVIFixture(name, fixture));
    }

    // One frame of the overlay over a grey screen, the movie in it.
    static void Draw(CMovieQuad& movie)
    {
        SetRenderViewport(0, 0, Width, Height);
        CRenderProbe::Clear(64.0f / 255.0f, 64.0f / 255.0f, 64.0f / 255.0f, 1.0f, true);
        ASSERT_TRUE(BeginSpriteOverlay(Width, Height));
        movie.SetScreenSize(Width, Height);
        movie.Update();
        BindOverlayTextureName(0);
        EndOverlay();
    }

    static void Advance(int64_t milliseconds) { CClock::AdvanceManual(milliseconds * Millisecond); }

    CGLTestContext m_Context {Width, Height};
    CEngineGlobals m_Engine;
};

// The pixels of a frame read back (blue, green, red, rows bottom first, padded) at (x, y) from the
// window's top left.
SColour PixelOf(const std::vector<uint8_t>& frame, int x, int y, int width = Width, int height = Height)
{
    const uint8_t* pixel = frame.data() + size_t(height - 1 - y) * BitmapRowBytes(width) + size_t(x) * 3;
    return {pixel[2], pixel[1], pixel[0]};
}

// The largest difference of one colour byte between two frames read back, leaving out the
// pixels near the edges of the rectangles drawn (whose blocks a codec may blend).
int LargestFrameDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const int rectangle[4])
{
    constexpr int Margin = 8;
    int worst = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
        {
            const bool nearX = std::abs(x - rectangle[0]) < Margin || std::abs(x - rectangle[2]) < Margin;
            const bool nearY = std::abs(y - rectangle[1]) < Margin || std::abs(y - rectangle[3]) < Margin;
            if (nearX || nearY)
                continue;
            const SColour p = PixelOf(a, x, y);
            const SColour q = PixelOf(b, x, y);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return worst;
}

// Three frames drawn (a colour, and a rectangle of another that moves) and recorded in each
// compressor: the file holds the frames as an outside reader decodes them, and the engine's
// player shows them again, within the codec's loss.
TEST_F(CMovieDisplayTest, FramesReadBackAreRecordedAsTheyWereDrawnInEachCompressor)
{
    struct SCase
    {
        const char* m_sCompressor;
        const char* m_sCodec;  // FFmpeg's name of it
        int m_iTolerance;      // of one colour byte, away from the rectangles' edges
    };
    const SCase cases[] = {{"MSVC", "msvideo1", 8}, {"MJPG", "mjpeg", 6}, {"None", "rawvideo", 0}};
    const float colours[3][6] = {{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
                                 {0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 0.0f},
                                 {0.2f, 0.4f, 1.0f, 0.6f, 0.1f, 0.3f}};
    const int rectangles[3][4] = {{100, 100, 300, 260}, {200, 160, 480, 400}, {520, 40, 760, 560}};
    CAVIRecorder::CreateDIB(&m_Context.Window());
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_sCompressor);
        m_Folder.WriteFile(CAVIRecorder::SettingsPath,
                           std::string("!Compressor(s)\r\nCompressor(\"") + test.m_sCompressor + "\")\r\n");
        ASSERT_TRUE(CAVIRecorder::Start("frames.avi", 30.0f));
        std::vector<std::vector<uint8_t>> drawn;
        for (int i = 0; i < 3; ++i)
        {
            const float* colour = colours[i];
            const int* r = rectangles[i];
            SetRenderViewport(0, 0, Width, Height);
            CRenderProbe::Clear(colour[0], colour[1], colour[2], 1.0f, true);
            BeginOverlay(Width, Height);
            DrawOverlayRect(float(r[0]), float(r[1]), float(r[2]), float(r[3]), colour[3], colour[4], colour[5], 1.0f);
            EndOverlay();
            drawn.emplace_back();
            ASSERT_TRUE(ReadBackFrame(Width, Height, drawn.back()));
            CAVIRecorder::CaptureFrame();
        }
        CAVIRecorder::Stop();
        // The read-back rows: blue, green, red bytes of the colours drawn.
        EXPECT_EQ(PixelOf(drawn[1], 10, 10), (SColour {0, 128, 0}));
        EXPECT_EQ(PixelOf(drawn[1], 300, 300), (SColour {255, 255, 0}));
        EXPECT_EQ(PixelOf(drawn[2], 10, 10), (SColour {51, 102, 255}));

        const std::vector<uint8_t> bytes = ReadFileBytes("frames.avi");
        const size_t idx1 = FindChunk(bytes, "idx1");
        ASSERT_EQ(U32At(bytes, idx1 + 4), 48u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(U32At(bytes, idx1 + 8 + 16 * i + 4), 0x10u) << "key frame " << i;
        if (std::string(test.m_sCompressor) == "None")
        {
            // Uncompressed, the frames are the bytes read back.
            const size_t movi = FindChunk(bytes, "movi");
            for (size_t i = 0; i < 3; ++i)
            {
                const size_t entry = idx1 + 8 + 16 * i;
                const size_t data = movi + U32At(bytes, entry + 8) + 8;
                ASSERT_EQ(U32At(bytes, entry + 12), drawn[i].size());
                EXPECT_TRUE(std::equal(drawn[i].begin(), drawn[i].end(), bytes.begin() + std::ptrdiff_t(data))) << i;
            }
        }
        const SOutsideProbe probe = ProbeWithFFprobe("frames.avi");
        ASSERT_FFPROBE_RAN(probe);
        EXPECT_EQ(probe.m_iExitCode, 0) << probe.m_sErrors;
        for (const std::string& line : {std::string("codec_name=") + test.m_sCodec, std::string("width=800"),
                                        std::string("r_frame_rate=30/1"), std::string("nb_frames=3"),
                                        std::string("nb_read_frames=3")})
            EXPECT_NE(probe.m_sOutput.find(line + "\n"), std::string::npos) << line << "\n" << probe.m_sOutput;

        // Played on the whole screen: each frame shows one upload late, the first at once; the last
        // is uploaded but never shown.
        CMovieSpritePlayer movie("frames.avi", 2);
        ASSERT_TRUE(movie.IsReady());
        for (int step = 0; step < 4; ++step)
        {
            Draw(movie);
            std::vector<uint8_t> shown;
            ASSERT_TRUE(ReadBackFrame(Width, Height, shown));
            const int frame = std::min(std::max(step - 1, 0), 1);
            EXPECT_LE(LargestFrameDifference(shown, drawn[size_t(frame)], rectangles[frame]), test.m_iTolerance) << step;
            Advance(34);
        }
    }
    CAVIRecorder::CreateDIB(nullptr);
}

// Movies the ffmpeg program made from frames of coloured blocks, one codec each, played centred on
// a sprite: at each step of the clock the frame shown is the one uploaded before the latest (so
// the last is never shown), and it is the source frame within the codec's loss.
TEST_F(CMovieDisplayTest, MoviesInTheCodecsOfTheSystemPlayOnASprite)
{
    SAVIFixture source;
    source.m_iWidth = 64;
    source.m_iHeight = 48;
    source.m_bBlocks = true;
    source.m_auColours.assign(5, 0);
    ASSERT_TRUE(WriteRawFrames("frames.bgr", source));
    // A second of a 441 Hz tone at 22050 Hz, for the sound track.
    std::vector<uint8_t> tone;
    for (int i = 0; i < 22050; ++i)
    {
        const int16_t value = int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * 441.0 * i / 22050.0)));
        tone.push_back(uint8_t(value));
        tone.push_back(uint8_t(uint16_t(value) >> 8));
    }
    ASSERT_TRUE(WriteFileBytes("tone.raw", tone));
    struct SCase
    {
        const char* m_sName;
        std::vector<std::string> m_asOptions;
        int m_iTolerance;  // of one colour byte, inside the blocks
        bool m_bSound;
    };
    const SCase cases[] = {
        {"cinepak", {"-c:v", "cinepak"}, 6, false},
        {"msvideo1", {"-c:v", "msvideo1"}, 8, false},
        {"mjpeg", {"-c:v", "mjpeg", "-q:v", "2"}, 4, false},
        {"rawvideo", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, 0, false},
        {"cinepak with sound", {"-c:v", "cinepak", "-c:a", "pcm_s16le"}, 6, true},
    };
    constexpr int Left = (Width - 64) / 2;
    constexpr int Top = (Height - 48) / 2;
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_sName);
        CSoundMixer& mixer = MakeMixer();
        std::vector<std::string> arguments = RawFramesInput("frames.bgr", source);
        if (test.m_bSound)
            arguments.insert(arguments.end(), {"-f", "s16le", "-ar", "22050", "-ac", "1", "-i", "tone.raw"});
        arguments.insert(arguments.end(), test.m_asOptions.begin(), test.m_asOptions.end());
        arguments.push_back("movie.avi");
        const SProgramRun run = RunFFmpeg(arguments);
        ASSERT_FFMPEG_MADE(run);

        CClock::UseManualTime(1000 * Millisecond);
        auto movie = std::make_unique<CMovieSpritePlayer>("movie.avi", 0);
        ASSERT_TRUE(movie->IsReady());
        EXPECT_EQ(movie->GetFrameCount(), 5);
        EXPECT_EQ(movie->GetSound() != nullptr, test.m_bSound);
        for (int step = 0; step < 7; ++step)
        {
            Draw(*movie);
            std::vector<uint8_t> shown;
            ASSERT_TRUE(ReadBackFrame(Width, Height, shown));
            std::vector<uint8_t> picture;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x)
                {
                    const SColour colour = PixelOf(shown, Left + x, Top + y);
                    picture.insert(picture.end(), {uint8_t(colour.b), uint8_t(colour.g), uint8_t(colour.r)});
                }
            const size_t frame = size_t(std::min(std::max(step - 1, 0), 3));
            EXPECT_LE(LargestDifference(picture, AVIFixtureFrame(source, frame), 64, 48, 2), test.m_iTolerance)
                << step;
            EXPECT_EQ(At(Left - 1, Top), Grey);
            EXPECT_EQ(At(Left + 64, Top + 47), Grey);
            Advance(100);
        }
        EXPECT_TRUE(movie->IsFinished());
        if (test.m_bSound)
        {
            // The tone plays through the mixer, and the movie ends with it.
            EXPECT_FALSE(movie->HasEnded());
            Frame();
            EXPECT_GT(Levels(Render(Rate / 10)).m_dLeft, 4000.0);
            EXPECT_EQ(mixer.GetStreams(), movie->GetSound());
        }
        movie.reset();
        EXPECT_EQ(mixer.GetStreams(), nullptr);
    }
}

TEST_F(CMovieDisplayTest, TheLayoutModesPlaceTheFrameOnTheScreen)
{
    WriteMovie("quarter.avi", 320, 240);
    WriteMovie("band.avi", 320, 120);
    struct SCase
    {
        const char* m_sFile;
        int m_iMode;
        int m_aiInside[4];  // the rectangle covered: left, top, right, bottom (exclusive)
    };
    const SCase cases[] = {
        {"quarter.avi", 0, {240, 180, 560, 420}},
        {"band.avi", 1, {0, 150, 800, 450}},  // 120 x 800 / 320 = 300 high, centred
        {"band.avi", 2, {0, 0, 800, 600}},
        {"band.avi", 3, {30, 30, 670, 270}},  // (15, 15) to (335, 135), scaled by 2
    };
    for (const SCase& test : cases)
    {
        CMovieSpritePlayer movie(test.m_sFile, test.m_iMode);
        ASSERT_TRUE(movie.IsReady());
        movie.m_afPosition[0] = 15.0f;
        movie.m_afPosition[1] = 15.0f;
        movie.m_afScale[0] = 2.0f;
        movie.m_afScale[1] = 2.0f;
        Draw(movie);
        // The first frame is in both buffers: it shows at once.
        const int* r = test.m_aiInside;
        EXPECT_EQ(At(r[0], r[1]), Red) << test.m_iMode;
        Advance(100);
        Draw(movie);
        SCOPED_TRACE(test.m_iMode);
        EXPECT_EQ(At(r[0], r[1]), Red);
        EXPECT_EQ(At(r[2] - 1, r[1]), Red);
        EXPECT_EQ(At(r[0], r[3] - 1), Red);
        EXPECT_EQ(At(r[2] - 1, r[3] - 1), Red);
        if (r[0] > 0)
        {
            EXPECT_EQ(At(r[0] - 1, r[1]), Grey);
        }
        if (r[1] > 0)
        {
            EXPECT_EQ(At(r[0], r[1] - 1), Grey);
        }
        if (r[2] < Width)
        {
            EXPECT_EQ(At(r[2], r[3] - 1), Grey);
        }
        if (r[3] < Height)
        {
            EXPECT_EQ(At(r[2] - 1, r[3]), Grey);
        }
    }
    // Any other mode puts every corner at the origin: nothing shows.
    CMovieSpritePlayer hidden("quarter.avi", 9);
    Advance(100);
    Draw(hidden);
    EXPECT_EQ(At(0, 0), Grey);
    EXPECT_EQ(At(400, 300), Grey);
}

TEST_F(CMovieDisplayTest, TheFrameShownIsTheOneUploadedBeforeTheLatest)
{
    WriteMovie("three.avi", 32, 16);
    CMovieSpritePlayer movie("three.avi", 0);
    std::vector<SColour> shown;
    std::vector<int32_t> uploaded;
    for (int step = 0; step < 4; ++step)
    {
        Draw(movie);
        shown.push_back(At(400, 300));
        uploaded.push_back(movie.GetCurrentFrame());
        Advance(100);
    }
    EXPECT_EQ(uploaded, (std::vector<int32_t> {0, 1, 2, 2}));
    // The first frame goes into both textures: the movie starts on it, not on black.
    EXPECT_EQ(shown, (std::vector<SColour> {Red, Red, Green, Green}));
    // Past its last frame a movie that does not loop stays there and has finished: with no
    // sound track it has ended for its owner.
    EXPECT_TRUE(movie.IsFinished());
    EXPECT_TRUE(movie.HasEnded());
}

// Opening a movie may take long (the first of a run loads FFmpeg's libraries, about 200 ms, and
// the sound track opens the file again): its clock starts once both are open, so that it plays
// from frame 0 and lasts its length from then. A clock started before the open skipped its first
// frames and ended early.
TEST_F(CMovieDisplayTest, AMoviesClockStartsOnceItsFileIsOpen)
{
    MakeMixer();
    // Six frames at 5 a second (1,200 ms), with a second of sound.
    SAVIFixture fixture;
    fixture.m_iWidth = 16;
    fixture.m_iHeight = 16;
    fixture.m_uRate = 5;
    fixture.m_auColours = {0x0000FF, 0x00FF00, 0xFF0000, 0x0000FF, 0x00FF00, 0xFF0000};
    fixture.m_uAudioFrames = 8000;
    ASSERT_TRUE(WriteAVIFixture("slow.avi", fixture));
    SetMovieOpenObserver([] { Advance(210); });
    CMovieSpritePlayer movie("slow.avi", 0);
    SetMovieOpenObserver(nullptr);
    ASSERT_TRUE(movie.IsReady());
    ASSERT_NE(movie.GetSound(), nullptr);

    // Drawn every 100 ms from the moment the player is made.
    std::vector<int32_t> uploaded;
    int finishedAt = -1;
    for (int step = 0; step < 14; ++step)
    {
        Draw(movie);
        if (step == 0)
        {
            EXPECT_EQ(At(400, 300), Red);
        }
        uploaded.push_back(movie.GetCurrentFrame());
        if (movie.IsFinished() && finishedAt < 0)
            finishedAt = step * 100;
        Advance(100);
    }
    EXPECT_EQ(uploaded, (std::vector<int32_t> {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 5, 5}));
    EXPECT_EQ(finishedAt, 1200);
}

TEST_F(CMovieDisplayTest, AWideFrameOnSmallTexturesIsSplitIntoTwoHalves)
{
    // 640 wide: the left half red, the right half blue, twice, so that the second upload shows
    // the first.
    std::vector<uint8_t> bitmap(size_t(BitmapRowBytes(640)) * 48, 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 640; ++x)
            bitmap[size_t(y) * BitmapRowBytes(640) + size_t(x) * 3 + (x < 320 ? 2 : 0)] = 255;
    CAVIWriter writer;
    CAVIWriter::SVideo video;
    video.m_iWidth = 640;
    video.m_iHeight = 48;
    video.m_uRate = 10;
    ASSERT_TRUE(writer.Open("wide.avi", video));
    ASSERT_TRUE(writer.WriteVideo(bitmap));
    ASSERT_TRUE(writer.WriteVideo(bitmap));
    ASSERT_TRUE(writer.Close());

    for (int limit : {256, 0})
    {
        SCOPED_TRACE(limit);
        CMovieSpritePlayer::SetTextureSizeLimit(limit);
        CMovieSpritePlayer movie("wide.avi", 3);
        EXPECT_EQ(movie.IsSplit(), limit == 256);
        Draw(movie);
        Advance(100);
        Draw(movie);
        for (int x : {0, 100, 318})
            EXPECT_EQ(At(x, 20), Red) << x;
        for (int x : {321, 500, 639})
            EXPECT_EQ(At(x, 20), Blue) << x;
        EXPECT_EQ(At(640, 20), Grey);
        EXPECT_EQ(At(100, 48), Grey);
    }
}

TEST_F(CMovieDisplayTest, ALoopingMovieStartsAgainWithoutItsFile)
{
    WriteMovie("loop.avi", 16, 16);
    CMovieSpritePlayer movie("loop.avi", 0);
    movie.m_bLoop = true;
    // Gone from the disk: the player keeps the file it opened.
    std::filesystem::remove("loop.avi");
    std::vector<int32_t> uploaded;
    std::vector<SColour> shown;
    for (int step = 0; step < 7; ++step)
    {
        Draw(movie);
        uploaded.push_back(movie.GetCurrentFrame());
        shown.push_back(At(400, 300));
        Advance(100);
    }
    EXPECT_EQ(uploaded, (std::vector<int32_t> {0, 1, 2, 0, 1, 2, 0}));
    EXPECT_EQ(shown, (std::vector<SColour> {Red, Red, Green, Blue, Red, Green, Blue}));
    EXPECT_FALSE(movie.IsFinished());
}

TEST_F(CMovieDisplayTest, AMovieWithASoundTrackEndsWhenItsStreamHasFinished)
{
    CSoundMixer& mixer = MakeMixer();
    // 0.3 s of pictures, 1 s of sound at 8000 Hz.
    WriteMovie("talk.avi", 16, 16, {0x0000FF, 0x00FF00, 0xFF0000}, 8000);
    CMovieSpritePlayer movie("talk.avi", 0);
    ASSERT_NE(movie.GetSound(), nullptr);
    EXPECT_EQ(mixer.GetStreams(), movie.GetSound());
    Frame();
    EXPECT_GT(Levels(Render(Rate / 10)).m_dLeft, 1000.0);
    Advance(500);
    Draw(movie);
    EXPECT_TRUE(movie.IsFinished());
    EXPECT_FALSE(movie.HasEnded());
    // The stream finishes once a whole ring (four seconds) of silence has been written after its
    // data, which takes a second of mixing more.
    int tenths = 0;
    while (!movie.HasEnded() && tenths < 100)
    {
        Frame();
        Render(Rate / 10);
        ++tenths;
    }
    EXPECT_TRUE(movie.HasEnded());
    EXPECT_GE(tenths, 5);
}

TEST_F(CMovieDisplayTest, TheSoundTrackGoneWithTheMixersSoundsOrTheMixerLeavesNothingDangling)
{
    MakeMixer();
    WriteMovie("talk.avi", 16, 16, {0x0000FF}, 8000);
    auto movie = std::make_unique<CMovieSpritePlayer>("talk.avi", 0);
    ASSERT_NE(movie->GetSound(), nullptr);
    g_pSoundMixer->DeleteAllSounds();
    EXPECT_EQ(movie->GetSound(), nullptr);
    Advance(500);
    Draw(*movie);
    EXPECT_TRUE(movie->HasEnded());
    movie.reset();

    // A new mixer gives its streams ids from 1 again: an old player's id names none of them.
    movie = std::make_unique<CMovieSpritePlayer>("talk.avi", 0);
    ASSERT_NE(movie->GetSound(), nullptr);
    MakeMixer();
    WriteWave("tone.wav");
    CStreamingSound* stream = g_pSoundMixer->CreateStreamingSound("tone.wav", false);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(movie->GetSound(), nullptr);
    movie.reset();
    EXPECT_EQ(g_pSoundMixer->GetStreams(), stream);
}

// A movie whose sound track cannot be read plays its picture and ends: whatever rate the sound's
// header declares, also those FFmpeg refuses the whole file for (0, and 2^31 and past in the
// 32-bit field), the sound is refused with the value and the picture is kept.
TEST_F(CMovieDisplayTest, AMovieWhoseSoundTrackCannotBeReadPlaysItsPictureAndEnds)
{
    CSoundMixer& mixer = MakeMixer();
    WriteMovie("talk.avi", 16, 16, {0x0000FF, 0x00FF00, 0xFF0000}, 8000);
    const std::vector<uint8_t> good = ReadFileBytes("talk.avi");
    const size_t rate = FindChunk(good, "strf", FindChunk(good, "auds")) + 8 + 4;
    for (uint32_t declared : {0u, 1u, 3999u, 192001u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(declared);
        std::vector<uint8_t> bytes = good;
        SetU32At(bytes, rate, declared);
        m_Folder.WriteFile("rate.avi", bytes);
        CMovieSpritePlayer movie("rate.avi", 0);
        ASSERT_TRUE(movie.IsReady());
        EXPECT_EQ(movie.GetSound(), nullptr);
        EXPECT_EQ(mixer.GetStreams(), nullptr);
        Draw(movie);
        EXPECT_EQ(At(400, 300), Red);
        EXPECT_FALSE(movie.IsFinished());
        Advance(200);
        Draw(movie);
        EXPECT_EQ(movie.GetCurrentFrame(), 2);
        EXPECT_FALSE(movie.IsFinished());
        Advance(300);
        Draw(movie);
        EXPECT_TRUE(movie.HasEnded());
        const std::string log = m_Folder.ReadFile("crash.log");
        EXPECT_NE(log.find("[CAVIFileAudioStream] the sound track of rate.avi cannot be played: its rate is " +
                           std::to_string(declared) + " Hz, beyond 4000 to 192000\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("[CAVIFrameSource]"), std::string::npos) << log;
    }
}

// Files that cannot be played are refused by name, with the reason, in "crash.log": the player is
// not ready, draws nothing and never finishes.
TEST_F(CMovieDisplayTest, AFileThatCannotBePlayedDrawsNothingAndNeverFinishes)
{
    WriteMovie("good.avi", 16, 16);
    const std::vector<uint8_t> good = ReadFileBytes("good.avi");
    const size_t strf = FindChunk(good, "strf") + 8;
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 150);
    m_Folder.WriteFile("truncated.avi", truncated);
    std::vector<uint8_t> huge = good;
    SetU32At(huge, strf + 4, 20000);
    SetU32At(huge, strf + 8, 20000);
    m_Folder.WriteFile("huge.avi", huge);
    std::vector<uint8_t> unknown = good;
    std::memcpy(unknown.data() + strf + 16, "QQ42", 4);
    m_Folder.WriteFile("unknown.avi", unknown);
    m_Folder.WriteFile("text.avi", "RIFF....AVI this is no movie");
    const std::pair<const char*, const char*> cases[] = {
        {"missing.avi", "the file cannot be opened"},
        {"text.avi", "a chunk of its headers runs past the end of the file"},
        {"truncated.avi", "a chunk of its headers runs past the end of the file"},
        {"huge.avi", "its frames of 20000 x 20000 pixels are beyond 4096 x 4096"},
        {"unknown.avi", "its pictures are in 'QQ42', a codec FFmpeg cannot decode"},
    };
    for (const auto& [file, reason] : cases)
    {
        SCOPED_TRACE(file);
        CMovieSpritePlayer movie(file, 2);
        EXPECT_FALSE(movie.IsReady());
        Advance(10000);
        Draw(movie);
        EXPECT_EQ(At(400, 300), Grey);
        EXPECT_FALSE(movie.IsFinished());
        const std::string log = m_Folder.ReadFile("crash.log");
        EXPECT_NE(log.find(std::string("[CAVIFrameSource] the movie ") + file + " cannot be played: " + reason),
                  std::string::npos)
            << log;
    }
}
} // namespace
