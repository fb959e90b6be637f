// Wave files whose odd-sized chunk before the samples is followed by its padding byte, as RIFF has
// it, or not, as many writers leave it: every reader of waves plays both alike, whatever the next
// header's bytes look like one byte further on.
#include "SoundTestSupport.h"

#include "platform/CDDevice.h"
#include "platform/Environment.h"
#include "sound/CDAudio.h"
#include "sound/WaveFile.h"

#include <string>
#include <vector>

namespace
{
class CPaddingByteTest : public CSoundTest
{
protected:
    ~CPaddingByteTest() override { CDMusicShutdown(); }
};

// After a 3-byte list or a 17-byte format chunk written without its padding byte, the place past
// that byte holds "ata" and the low byte of the data size: for 95 low bytes of 256 four printable
// characters, which a reader could take for a chunk id. Each (odd chunk, padding, low byte) is one
// row: the file is read whole (LoadWave), its length (GetWaveDuration), streamed (PlayWave),
// made a sound template and played, and played as a virtual disc's track.
TEST_F(CPaddingByteTest, EveryReaderPlaysAWaveWithOrWithoutThePaddingByteAfterAnOddChunk)
{
    constexpr uint32_t WaveRate = 44100;
    CSoundMixer& mixer = MakeMixer();
    CCDDevice::UseScript(nullptr);
    const struct
    {
        const char* m_sName;
        void (*m_fnOdd)(SWaveFixture&);
    } oddChunks[] = {
        {"3-byte list", [](SWaveFixture& fixture) { fixture.m_sChunkBefore = "abc"; }},
        {"17-byte format", [](SWaveFixture& fixture) { fixture.m_uFormatChunkSize = 17; }},
    };
    for (const auto& odd : oddChunks)
        for (const bool padded : {true, false})
            for (uint32_t low = 0; low < 256; ++low)
            {
                // 8-bit mono, so that the data size may be odd: 44,032 to 44,287 bytes (44,100 is 0xAC44).
                SWaveFixture fixture;
                fixture.m_uBits = 8;
                fixture.m_uRate = WaveRate;
                fixture.m_uFrames = 0xAC00 + low;
                fixture.m_bNoPaddingBytes = !padded;
                odd.m_fnOdd(fixture);
                const std::string row = std::string(odd.m_sName) + (padded ? ", padded" : ", unpadded") +
                                        ", data size " + std::to_string(fixture.m_uFrames);
                SCOPED_TRACE(row);
                const std::string name = "row " + std::to_string(low) + ".wav";
                const std::vector<uint8_t> bytes = MakeWaveFile(fixture);
                m_Folder.WriteFile(name, bytes);
                m_Folder.WriteFile("disc/Track02.wav", bytes);
                const float seconds = float(fixture.m_uFrames) / float(WaveRate);
                TakeConsole();

                SWave wave;
                ASSERT_TRUE(LoadWave(name.c_str(), wave, false));
                EXPECT_EQ(wave.m_uFrames, fixture.m_uFrames);
                EXPECT_EQ(wave.m_aData, MakeWaveTone(fixture));
                EXPECT_FLOAT_EQ(GetWaveDuration(name.c_str()), seconds);

                // What PlayWave makes and returns the id of.
                CStreamingSound* stream = mixer.CreateStreamingSound(name.c_str(), true);
                ASSERT_NE(stream, nullptr);
                EXPECT_FLOAT_EQ(stream->GetDuration(), seconds);
                Frame();
                EXPECT_GT(Levels(Render(Rate / 10)).m_dLeft, 1000.0) << "the stream";
                mixer.DeleteStream(stream);

                CSoundEffect* sound = mixer.PlaySound(name.c_str());
                ASSERT_NE(sound, nullptr);
                Frame();
                EXPECT_GT(Levels(Render(Rate / 10)).m_dLeft, 1000.0) << "the sound";
                mixer.DeleteSoundsByName(name.c_str());
                Frame();

                SetEnvironment("PINWHEEL_CD_DISC", "disc");
                const int opened = CDMusicInitialize(nullptr, 0);
                SetEnvironment("PINWHEEL_CD_DISC", "");
                ASSERT_EQ(opened, 0);
                // Track 1, which has no file, is the game's data.
                ASSERT_EQ(CDAudioGetTrackCount(), 2);
                // In frames of 1/75 s, rounded up.
                const uint32_t frames = (fixture.m_uFrames * 75 + WaveRate - 1) / WaveRate;
                const uint8_t* length = CDAudioGetTocEntry(2).m_aLength;
                EXPECT_EQ(uint32_t(length[1]) * 75 + length[2], frames);
                CDMusicAddTrack("row", 2);
                CDMusicPlayGroup("row");
                CDMusicUpdate();
                EXPECT_GT(Levels(Render(Rate / 10)).m_dLeft, 1000.0) << "the track";
                CDMusicShutdown();

                EXPECT_EQ(TakeConsole(), "");
                if (HasFailure())
                    return;
            }
}

// A chunk of an id no reader knows after the odd list: of the two places, the one whose chunk fits
// and is followed by a further header is taken. The place past the missing padding byte holds
// "zzzC", a chunk of no bytes; what follows it is no header.
TEST_F(CPaddingByteTest, AnUnknownChunkAfterAnOddOneIsTakenWhereTheWalkGoesOn)
{
    SWaveFixture fixture;
    fixture.m_uFrames = 100;
    fixture.m_sChunkBefore = "abc";
    for (const bool padded : {true, false})
    {
        SCOPED_TRACE(padded ? "padded" : "unpadded");
        fixture.m_bNoPaddingBytes = !padded;
        std::vector<uint8_t> bytes = MakeWaveFile(fixture);
        // 67 bytes of zeros ('C' is 67) before the samples' header.
        const size_t data = 12 + 24 + 11 + (padded ? 1 : 0);
        ASSERT_EQ(std::string(bytes.begin() + std::ptrdiff_t(data), bytes.begin() + std::ptrdiff_t(data + 4)), "data");
        std::vector<uint8_t> unknown = {'z', 'z', 'z', 'z', 67, 0, 0, 0};
        unknown.resize(unknown.size() + 67 + (padded ? 1 : 0), 0);
        bytes.insert(bytes.begin() + std::ptrdiff_t(data), unknown.begin(), unknown.end());
        const uint32_t riffSize = uint32_t(bytes.size() - 8);
        for (int i = 0; i < 4; ++i)
            bytes[size_t(4 + i)] = uint8_t(riffSize >> (8 * i));
        m_Folder.WriteFile("unknown.wav", bytes);
        TakeConsole();
        SWave wave;
        ASSERT_TRUE(LoadWave("unknown.wav", wave, false));
        EXPECT_EQ(wave.m_aData, MakeWaveTone(fixture));
        EXPECT_EQ(TakeConsole(), "");
    }
}
} // namespace
