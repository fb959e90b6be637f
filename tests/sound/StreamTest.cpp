// Streams and the background music: a ring of four seconds refilled each frame, finished once a
// ring of silence followed the data, at the music volume; AVI audio streams; the looping music.
#include "SoundTestSupport.h"

#include "sound/SoundMixerDS3D.h"
#include "sound/StreamingSound.h"

#include <cmath>
#include <cstring>

namespace
{
class CStreamTest : public CSoundTest
{
protected:
    // Frames of the game of a twentieth of a second each, rendered; the seconds played when the
    // stream first reports finished, or -1 when it has not within the time.
    double PlayUntilFinished(CStreamingSound* stream, double seconds)
    {
        const int32_t step = Rate / 20;
        for (int32_t played = 0; played <= int32_t(seconds * Rate); played += step)
        {
            if (stream->IsFinished())
                return double(played) / Rate;
            Frame();
            Render(step);
        }
        return -1.0;
    }
};

TEST_F(CStreamTest, ATenSecondFileFinishesAfterItsDataAndARingOfSilence)
{
    CSoundMixer& mixer = MakeMixer();
    WriteWave("ten.wav", {}, 10.0f);
    CStreamingSound* stream = mixer.CreateStreamingSound("ten.wav", false);
    ASSERT_NE(stream, nullptr);
    EXPECT_FLOAT_EQ(stream->GetDuration(), 10.0f);
    EXPECT_EQ(stream->GetRingLength(), uint32_t(Rate * 4));
    EXPECT_FALSE(stream->IsFinished());

    // The data is heard for ten seconds ...
    Frame();
    int32_t quietWindows = 0;
    for (int window = 0; window < 99; ++window)
    {
        const SLevels levels = Levels(Render(Rate / 10));
        quietWindows += levels.m_dLeft < 1000.0;
        Frame();
    }
    EXPECT_EQ(quietWindows, 0);
    EXPECT_FALSE(stream->IsFinished());
    EXPECT_EQ(stream->GetRemaining(), 0u) << "the ring is four seconds ahead";
    // ... and it is finished once four seconds of silence have been queued after it.
    const double finished = PlayUntilFinished(stream, 1.0);
    EXPECT_GE(finished, 0.0);
    EXPECT_GE(stream->GetSilenceWritten(), stream->GetRingLength());
    Render(Rate / 5);
    EXPECT_LT(Levels(Render(Rate / 10)).m_dLeft, 1.0);

    // Kept when finished, it goes on (with silence) until deleted; one that is deleted when
    // finished goes at the next update.
    Frame();
    EXPECT_EQ(mixer.FindStream(stream->GetId()), stream);
    WriteWave("short.wav", {}, 0.2f);
    CStreamingSound* wave = mixer.CreateStreamingSound("short.wav", true);
    ASSERT_NE(wave, nullptr);
    const int32_t id = wave->GetId();
    // Its ring went out with the data and silence behind it: finished once the data has played.
    EXPECT_NEAR(PlayUntilFinished(wave, 5.0), 0.2, 0.15);
    Frame();
    EXPECT_EQ(mixer.FindStream(id), nullptr);
}

TEST_F(CStreamTest, TheDurationComesFromTheDataSize)
{
    CSoundMixer& mixer = MakeMixer();
    // 1,764,000 bytes of 44100 Hz stereo 16-bit.
    SWaveFixture stereo;
    stereo.m_uChannels = 2;
    stereo.m_uRate = 44100;
    stereo.m_uFrames = 441000;
    m_Folder.WriteFile("long.wav", MakeWaveFile(stereo, std::vector<uint8_t>(1764000, 0)));
    CStreamingSound* stream = mixer.CreateStreamingSound("long.wav", false);
    ASSERT_NE(stream, nullptr);
    EXPECT_FLOAT_EQ(stream->GetDuration(), 10.0f);
    EXPECT_FLOAT_EQ(GetWaveDuration("long.wav"), 10.0f);
}

TEST_F(CStreamTest, StreamsPlayAtTheMusicVolume)
{
    CSoundMixer& mixer = MakeMixer();
    SWaveFixture stereo;
    stereo.m_uChannels = 2;
    WriteWave("music.wav", stereo, 5.0f);
    CStreamingSound* stream = mixer.CreateStreamingSound("music.wav", false);
    Frame();
    const double full = Levels(Render(Rate / 4)).m_dLeft;
    ASSERT_GT(full, 1000.0);
    const double half = std::pow(10.0, -693.0 / 2000.0);

    // A change of the music volume reaches every stream at the next update.
    mixer.SetMusicVolume(0.5f);
    Frame();
    Render(Rate / 20);
    EXPECT_NEAR(Levels(Render(Rate / 4)).m_dLeft / full, half, 0.005);
    // The stream's own volume multiplies it, at once.
    stream->SetVolume(0.5f);
    Render(Rate / 20);
    EXPECT_NEAR(Levels(Render(Rate / 4)).m_dLeft / full, std::pow(10.0, DSVolume(0.25f) / 2000.0), 0.005);
    stream->SetVolume(7.0f);
    EXPECT_EQ(stream->GetVolume(), 1.0f);
    mixer.DeleteStream(stream);

    // A stream made later plays at the volume in force.
    CStreamingSound* later = mixer.CreateStreamingSound("music.wav", false);
    Frame();
    Render(Rate / 20);
    EXPECT_NEAR(Levels(Render(Rate / 4)).m_dLeft / full, half, 0.005);
    mixer.DeleteStream(later);
}

class CToneStream : public CAVIAudioStream
{
public:
    bool GetFormat(SWaveFormat& format) override
    {
        format = {1, 1, 22050, 44100, 2, 16, 0};
        return m_bFormat;
    }
    uint32_t GetLength() override { return 6 * 22050; }
    uint32_t Read(uint32_t start, uint32_t frames, uint8_t* buffer, uint32_t) override
    {
        m_uLastStart = start;
        for (uint32_t i = 0; i < frames; ++i)
        {
            const int16_t sample = int16_t(10000.0 * std::sin(0.1 * double(start + i)));
            std::memcpy(buffer + 2 * i, &sample, 2);
        }
        return frames;
    }
    void Release() override { ++m_iReleased; }

    bool m_bFormat = true;
    uint32_t m_uLastStart = 0;
    int m_iReleased = 0;
};

TEST_F(CStreamTest, AnAVIAudioStreamPlaysAndIsReleasedWithItsStream)
{
    for (int api : {3, 4})
    {
        CSoundMixer& mixer = MakeMixer(api);
        CToneStream audio;
        CStreamingSound* stream = mixer.CreateAVISound(&audio);
        ASSERT_NE(stream, nullptr);
        EXPECT_FALSE(stream->GetDeleteWhenFinished());
        EXPECT_FLOAT_EQ(stream->GetDuration(), 6.0f);
        Frame();
        EXPECT_GT(Levels(Render(Rate / 4)).m_dLeft, 1000.0) << api;
        Frame();
        EXPECT_GT(audio.m_uLastStart, 0u);
        EXPECT_EQ(audio.m_iReleased, 0);
        mixer.DeleteStream(stream);
        EXPECT_EQ(audio.m_iReleased, 1);

        // Without a format there is nothing to play: finished at once, released all the same.
        CToneStream formatless;
        formatless.m_bFormat = false;
        CStreamingSound* empty = mixer.CreateAVISound(&formatless);
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->IsFinished());
        delete g_pSoundMixer;
        EXPECT_EQ(formatless.m_iReleased, 1);
        CAudioDevice::EndLoopback();
    }
}

TEST_F(CStreamTest, TheBackgroundMusicGoesRoundWithOrWithoutAMixer)
{
    SWaveFixture stereo;
    stereo.m_uChannels = 2;
    WriteWave("music.wav", stereo, 0.3f);
    for (bool withMixer : {false, true})
    {
        if (withMixer)
            MakeMixer();
        else
            ASSERT_TRUE(CAudioDevice::BeginLoopback({{Rate, 2, 16}}));
        PlayBackgroundMusic("music.wav");
        ASSERT_TRUE(IsBackgroundMusicPlaying()) << withMixer;
        // Ten times the file's length, never quiet.
        int32_t quietWindows = 0;
        for (int window = 0; window < 30; ++window)
        {
            quietWindows += Levels(Render(Rate / 10)).m_dLeft < 1000.0;
            if (withMixer)
                Frame();
            else
                UpdateBackgroundMusic();
        }
        EXPECT_EQ(quietWindows, 0) << withMixer;
        StopBackgroundMusic();
        EXPECT_FALSE(IsBackgroundMusicPlaying());
        // With the mixer's session the device stays open, and is quiet after the device's short
        // fade-out.
        if (withMixer)
        {
            Render(Rate / 50);
            EXPECT_LT(Levels(Render(Rate / 10)).m_dLeft, 1.0);
        }
        delete g_pSoundMixer;
        CAudioDevice::EndLoopback();
    }

    // It follows the music volume; a file that cannot play plays nothing, and says why.
    CSoundMixer& mixer = MakeMixer();
    PlayBackgroundMusic("music.wav");
    Frame();
    const double full = Levels(Render(Rate / 10)).m_dLeft;
    mixer.SetMusicVolume(0.5f);
    Frame();
    Render(Rate / 20);
    EXPECT_NEAR(Levels(Render(Rate / 10)).m_dLeft / full, std::pow(10.0, -693.0 / 2000.0), 0.01);
    TakeConsole();
    PlayBackgroundMusic("absent.wav");
    EXPECT_FALSE(IsBackgroundMusicPlaying());
    EXPECT_NE(TakeConsole().find("[CBackgroundMusic] cannot open file absent.wav\nWARNING: the music absent.wav "
                                 "cannot be played: there is no such file\n"),
              std::string::npos);
    MakeFifo(m_Folder.Path() + "/pipe.wav");
    PlayBackgroundMusic("pipe.wav");
    EXPECT_FALSE(IsBackgroundMusicPlaying());
    EXPECT_NE(TakeConsole().find("WARNING: the music pipe.wav cannot be played: it is a FIFO\n"), std::string::npos);
}
} // namespace
