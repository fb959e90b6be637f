#pragma once

#include "MixerFrame.h"
#include "TestSupport.h"
#include "WaveFixtures.h"

#include "core/Console.h"
#include "platform/AudioDevice.h"
#include "sound/Sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// A test in a fresh folder whose mixer (if it makes one) mixes on a loopback device: nothing is
// heard, and the test renders the mix sample by sample.
class CSoundTest : public ::testing::Test
{
protected:
    static constexpr int32_t Rate = 22050;

    ~CSoundTest() override
    {
        StopBackgroundMusic();
        delete g_pSoundMixer;
        CAudioDevice::EndLoopback();
    }

    // The mixer of the API (3 the 3D mixer, 4 the A3D mixer, 0 the silent one), mixing at 22050 Hz
    // stereo 16-bit with the distance factor 100.
    CSoundMixer& MakeMixer(int api = 3, int channels = 8, bool eax = false, CAudioDevice::SLoopback loopback = {},
                           int mixingFrequency = Rate)
    {
        delete g_pSoundMixer;
        loopback.m_Format = {Rate, 2, 16};
        EXPECT_TRUE(CAudioDevice::BeginLoopback(loopback));
        SetSoundMixerConfig(mixingFrequency, api, eax, false);
        CreateSoundMixer(nullptr, 100.0f, channels);
        EXPECT_NE(g_pSoundMixer, nullptr);
        return *g_pSoundMixer;
    }

    // A frame of the game: the default listener when none was added, then the mixer's update.
    void Frame()
    {
        UpdateMixerWithListener(*g_pSoundMixer);
        UpdateBackgroundMusic();
    }

    // The next frames of the mix, left and right interleaved.
    std::vector<int16_t> Render(int32_t frames)
    {
        std::vector<int16_t> samples(size_t(frames) * 2);
        EXPECT_TRUE(CAudioDevice::RenderLoopback(samples.data(), frames));
        return samples;
    }

    struct SLevels
    {
        double m_dLeft = 0.0;
        double m_dRight = 0.0;
    };

    // Root mean square of each channel.
    static SLevels Levels(const std::vector<int16_t>& samples)
    {
        SLevels levels;
        const size_t frames = samples.size() / 2;
        for (size_t i = 0; i < frames; ++i)
        {
            levels.m_dLeft += double(samples[2 * i]) * samples[2 * i];
            levels.m_dRight += double(samples[2 * i + 1]) * samples[2 * i + 1];
        }
        if (frames)
        {
            levels.m_dLeft = std::sqrt(levels.m_dLeft / double(frames));
            levels.m_dRight = std::sqrt(levels.m_dRight / double(frames));
        }
        return levels;
    }

    // A tone file in the test folder: mono 16-bit at 22050 Hz unless the fixture says otherwise.
    void WriteWave(const std::string& name, SWaveFixture fixture = {}, float seconds = 1.0f)
    {
        if (fixture.m_uFrames == 0)
            fixture.m_uFrames = uint32_t(float(fixture.m_uRate) * seconds);
        m_Folder.WriteFile(name, MakeWaveFile(fixture));
    }

    // The console's lines since the last call.
    std::string TakeConsole()
    {
        std::string text;
        for (const std::string& line : CConsole::Instance().Lines())
            text += line;
        CConsole::Instance().Clear();
        return text;
    }

    CTestFolder m_Folder;
};
