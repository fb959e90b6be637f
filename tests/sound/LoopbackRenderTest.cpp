// The mix itself, rendered sample by sample through the loopback device: where a sound stands,
// its volume in hundredths of a decibel, silence past the maximum distance, and the environment
// reverb on positional sounds only.
#include "SoundTestSupport.h"

#include "platform/Environment.h"
#include "sound/SoundMixerDS3D.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
class CLoopbackRenderTest : public CSoundTest
{
protected:
    // Levels of the next quarter second, after a few frames the device takes to move gains.
    SLevels Measure()
    {
        Render(Rate / 20);
        return Levels(Render(Rate / 4));
    }

    // A mono click: a loud burst of 20 ms, then silence, half a second in all.
    void WriteClick(const std::string& name, uint16_t channels)
    {
        SWaveFixture click;
        click.m_uChannels = channels;
        click.m_uFrames = Rate / 50;
        click.m_fAmplitude = 0.9f;
        std::vector<uint8_t> samples = MakeWaveTone(click);
        samples.resize(size_t(Rate / 2) * 2 * channels, 0);
        m_Folder.WriteFile(name, MakeWaveFile(click, samples));
    }
};

TEST_F(CLoopbackRenderTest, ASoundIsHeardFromWhereItStands)
{
    // The listener at the origin faces +z with +y up: +x is to its right.
    const struct
    {
        int m_iAPI;
        CVector3 m_vPosition;
        const char* m_sHeard;  // "right", "left", "both" or "none"
    } cases[] = {
        {3, {3000, 0, 0}, "right"}, {3, {-3000, 0, 0}, "left"},   {3, {0, 0, 3000}, "both"},
        {3, {12000, 0, 0}, "none"}, {4, {3000, 0, 0}, "right"},   {4, {-3000, 0, 0}, "left"},
        // Past its maximum distance the device mutes it (without, the fall-off would stop at 1/5).
        {4, {9000, 0, 0}, "right"}, {4, {10500, 0, 0}, "none"},
    };
    for (const auto& test : cases)
    {
        CSoundMixer& mixer = MakeMixer(test.m_iAPI);
        WriteWave("tone.wav");
        CSoundEffect* sound = mixer.CreateSound("tone.wav");
        sound->SetPosition(test.m_vPosition);
        sound->Play(true);
        Frame();
        const SLevels levels = Measure();
        const std::string where = std::to_string(test.m_iAPI) + " at x " + std::to_string(test.m_vPosition.x);
        const std::string heard = levels.m_dLeft < 1.0 && levels.m_dRight < 1.0 ? "none"
                                  : levels.m_dRight > 4.0 * levels.m_dLeft      ? "right"
                                  : levels.m_dLeft > 4.0 * levels.m_dRight      ? "left"
                                                                                : "both";
        EXPECT_EQ(heard, test.m_sHeard) << where << ": " << levels.m_dLeft << " / " << levels.m_dRight;
        delete g_pSoundMixer;
        CAudioDevice::EndLoopback();
    }
}

TEST_F(CLoopbackRenderTest, HalfTheVolumeIsMinus693HundredthsOfADecibel)
{
    CSoundMixer& mixer = MakeMixer();
    SWaveFixture stereo;
    stereo.m_uChannels = 2;
    WriteWave("stereo.wav", stereo);
    CSoundEffect* sound = mixer.CreateSound("stereo.wav");
    sound->Play(true);
    Frame();
    const SLevels full = Measure();
    ASSERT_GT(full.m_dLeft, 1000.0);
    sound->SetVolume(0.5f);
    Frame();
    const SLevels half = Measure();
    EXPECT_EQ(DSVolume(0.5f), -693);
    const double expected = std::pow(10.0, -693.0 / 2000.0);
    EXPECT_NEAR(half.m_dLeft / full.m_dLeft, expected, 0.005);
    EXPECT_NEAR(half.m_dRight / full.m_dRight, expected, 0.005);

    // The effects volume multiplies it: 0.5 x 0.5.
    mixer.SetVolume(0.5f);
    Frame();
    EXPECT_NEAR(Measure().m_dLeft / full.m_dLeft, std::pow(10.0, DSVolume(0.25f) / 2000.0), 0.005);
    const struct
    {
        float m_fVolume;
        int32_t m_iHundredths;
    } conversions[] = {{1.0f, 0}, {2.0f, 0}, {0.0f, -10000}, {-1.0f, -10000}, {0.1f, -2302}, {1e-6f, -10000}};
    for (const auto& test : conversions)
        EXPECT_EQ(DSVolume(test.m_fVolume), test.m_iHundredths) << test.m_fVolume;
}

TEST_F(CLoopbackRenderTest, TheReverbIsOnPositionalSoundsOnly)
{
    const struct
    {
        bool m_bEAX;
        bool m_bDeviceReverb;
        const char* m_sSound;  // "mono" positional, "stereo" not positional, "stream"
        bool m_bTail;          // something is heard after the click
    } cases[] = {
        {true, true, "mono", true},     {true, true, "stereo", false}, {true, true, "stream", false},
        {false, true, "mono", false},   {true, false, "mono", false},
    };
    for (const auto& test : cases)
    {
        CAudioDevice::SLoopback loopback;
        loopback.m_bNoReverb = !test.m_bDeviceReverb;
        auto& mixer = static_cast<CSoundMixerDS3D&>(MakeMixer(3, 8, test.m_bEAX, loopback));
        const std::string what = std::string(test.m_sSound) + (test.m_bEAX ? " with" : " without") + " reverb" +
                                 (test.m_bDeviceReverb ? "" : " (device without)");
        EXPECT_EQ(mixer.IsEAXOn(), test.m_bEAX && test.m_bDeviceReverb) << what;
        const std::string console = TakeConsole();
        EXPECT_EQ(console.find("has no EFX") != std::string::npos, test.m_bEAX && !test.m_bDeviceReverb) << what;
        const bool stereo = std::string(test.m_sSound) == "stereo";
        WriteClick("click.wav", stereo ? 2 : 1);
        if (std::string(test.m_sSound) == "stream")
            ASSERT_NE(mixer.CreateStreamingSound("click.wav", false), nullptr);
        else
        {
            CSoundEffect* sound = mixer.CreateSound("click.wav");
            sound->SetPosition({0, 0, 1000});
            sound->Play(false);
        }
        Frame();
        const SLevels click = Levels(Render(Rate / 50));
        EXPECT_GT(click.m_dLeft, 1000.0) << what;
        Render(Rate / 50);
        const SLevels tail = Levels(Render(Rate / 5));
        EXPECT_EQ(tail.m_dLeft + tail.m_dRight > 5.0, test.m_bTail)
            << what << ": " << tail.m_dLeft << " / " << tail.m_dRight;
        delete g_pSoundMixer;
        CAudioDevice::EndLoopback();
    }
}

TEST_F(CLoopbackRenderTest, ADeviceThatCannotBeOpenedLeavesAMixerThatMakesNothing)
{
    // The library reads which outputs it may use once, at its first call in a process: after any
    // other sound test in the same process it has long read them. So the mixer is made in a
    // process of its own (this test program again, running this test alone), in which the
    // library is told of an output that does not exist before its first call.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetEnvironment("ALSOFT_DRIVERS", "none-such");
            SetSoundMixerConfig(Rate, 3, false, false);
            CreateSoundMixer(nullptr, 100.0f, 8);
            auto* mixer = static_cast<CSoundMixerDS3D*>(g_pSoundMixer);
            const bool told = TakeConsole().find("[CSoundMixerDS3D] cannot create dsound object No sound driver is "
                                                 "available for use. ") != std::string::npos;
            WriteWave("tone.wav");
            const bool madeNothing = mixer && mixer->GetDevice() == nullptr && !mixer->PlaySound("tone.wav") &&
                                     !mixer->CreateStreamingSound("tone.wav", true);
            Frame();
            std::fprintf(stderr, "mixer %d, told %d, made nothing %d\n", mixer != nullptr, told, madeNothing);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "mixer 1, told 1, made nothing 1");
    GTEST_FLAG_SET(death_test_style, style);
}
} // namespace
