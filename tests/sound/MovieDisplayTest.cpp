// Frames read back from a real frame: the recorder's three solid frames against what the frame
// held (and against an outside reader), and movies drawn in the 2D overlay of an 800 x 600
// window: the layout modes, the frame shown one upload late (the first at once), a frame split
// into halves on small textures, looping without the file, the end of a movie with a sound
// track, files that cannot be played.
#include "AVITestSupport.h"
#include "SoundTestSupport.h"

#include "core/EngineGlobals.h"
#include "platform/Clock.h"
#include "render/Render.h"

#include "GLTestContext.h"
#include "RenderProbe.h"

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
        ASSERT_TRUE(WriteAVIFixture(name, fixture, EncodeAVIFixtureFrame));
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

TEST_F(CMovieDisplayTest, ThreeFramesReadBackAreRecordedAsTheyWereDrawn)
{
    CGLTestContext& context = m_Context;
    int width = 0;
    int height = 0;
    context.Window().GetSize(width, height);
    CAVIRecorder::CreateDIB(&context.Window());
    ASSERT_TRUE(CAVIRecorder::Start("frames.avi", 30.0f));
    std::vector<std::vector<uint8_t>> drawn;
    const float colours[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, {0.2f, 0.4f, 1.0f}};
    for (const auto& colour : colours)
    {
        SetRenderViewport(0, 0, width, height);
        CRenderProbe::Clear(colour[0], colour[1], colour[2], 1.0f, true);
        drawn.emplace_back();
        ASSERT_TRUE(ReadBackFrame(width, height, drawn.back()));
        CAVIRecorder::CaptureFrame();
    }
    CAVIRecorder::Stop();
    CAVIRecorder::CreateDIB(nullptr);
    // The read-back rows: blue, green, red bytes of the colour cleared to.
    EXPECT_EQ(std::vector<int>(drawn[1].begin(), drawn[1].begin() + 3), (std::vector<int> {0, 128, 0}));
    EXPECT_EQ(std::vector<int>(drawn[2].begin(), drawn[2].begin() + 3), (std::vector<int> {255, 102, 51}));

    const std::vector<uint8_t> bytes = ReadFileBytes("frames.avi");
    EXPECT_EQ(std::string(bytes.begin() + std::ptrdiff_t(FindChunk(bytes, "strh") + 8),
                          bytes.begin() + std::ptrdiff_t(FindChunk(bytes, "strh") + 12)),
              "vids");
    const size_t movi = FindChunk(bytes, "movi");
    const size_t idx1 = FindChunk(bytes, "idx1");
    ASSERT_EQ(U32At(bytes, idx1 + 4), 48u);
    for (size_t i = 0; i < 3; ++i)
    {
        const size_t entry = idx1 + 8 + 16 * i;
        EXPECT_EQ(U32At(bytes, entry + 4), 0x10u) << "key frame " << i;
        const size_t data = movi + U32At(bytes, entry + 8) + 8;
        ASSERT_EQ(U32At(bytes, entry + 12), drawn[i].size());
        EXPECT_TRUE(std::equal(drawn[i].begin(), drawn[i].end(), bytes.begin() + std::ptrdiff_t(data))) << i;
    }

    const SOutsideProbe probe = ProbeWithFFprobe("frames.avi");
    SKIP_WITHOUT_FFPROBE(probe);
    EXPECT_EQ(probe.m_iExitCode, 0) << probe.m_sErrors;
    for (const char* line : {"r_frame_rate=30/1\n", "nb_frames=3\n", "nb_read_frames=3\n"})
        EXPECT_NE(probe.m_sOutput.find(line), std::string::npos) << line << probe.m_sOutput;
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
            EXPECT_EQ(At(r[0] - 1, r[1]), Grey);
        if (r[1] > 0)
            EXPECT_EQ(At(r[0], r[1] - 1), Grey);
        if (r[2] < Width)
            EXPECT_EQ(At(r[2], r[3] - 1), Grey);
        if (r[3] < Height)
            EXPECT_EQ(At(r[2] - 1, r[3]), Grey);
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

TEST_F(CMovieDisplayTest, AFileThatCannotBePlayedDrawsNothingAndNeverFinishes)
{
    m_Folder.WriteFile("text.avi", "RIFF....AVI this is no movie");
    for (const char* file : {"missing.avi", "text.avi"})
    {
        CMovieSpritePlayer movie(file, 2);
        EXPECT_FALSE(movie.IsReady());
        Advance(10000);
        Draw(movie);
        EXPECT_EQ(At(400, 300), Grey) << file;
        EXPECT_FALSE(movie.IsFinished()) << file;
    }
    EXPECT_NE(TakeConsole().find("[CAVIFrameSource] the movie text.avi cannot be played: "), std::string::npos);
}
} // namespace
