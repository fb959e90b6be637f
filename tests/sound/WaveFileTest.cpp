// Wave files as the engine finds and reads them: the search, the RIFF walk, and the files it
// refuses, each with its message naming the file.
#include "SoundTestSupport.h"

#include "sound/WaveFile.h"

#include <cstdio>

namespace
{
class CWaveFileTest : public CSoundTest
{
};

SWaveFixture Stereo16(uint32_t rate, uint32_t frames)
{
    SWaveFixture fixture;
    fixture.m_uChannels = 2;
    fixture.m_uRate = rate;
    fixture.m_uFrames = frames;
    return fixture;
}

TEST_F(CWaveFileTest, FilesAreReadOrRefusedWithTheirMessage)
{
    struct SCase
    {
        const char* m_sName;
        SWaveFixture m_Fixture;
        bool m_bRead;          // LoadWave's answer
        uint32_t m_uFrames;    // ... and the frames it gives
        const char* m_sMessage;  // in the console, "" for none
    };
    SWaveFixture formatTag3 = Stereo16(22050, 100);
    formatTag3.m_uFormatTag = 3;
    SWaveFixture truncated = Stereo16(22050, 100);
    truncated.m_uCutBytes = 10;
    SWaveFixture shortFormat = Stereo16(22050, 100);
    shortFormat.m_uFormatChunkSize = 14;
    SWaveFixture threeChannels = Stereo16(22050, 100);
    threeChannels.m_uChannels = 3;
    SWaveFixture twelveBits = Stereo16(22050, 100);
    twelveBits.m_uBits = 12;
    SWaveFixture rateZero = Stereo16(0, 100);
    SWaveFixture rateHuge = Stereo16(4000000000u, 10);
    SWaveFixture oddChunk = Stereo16(22050, 100);
    oddChunk.m_sChunkBefore = "odd";
    SWaveFixture dataFirst = Stereo16(22050, 100);
    dataFirst.m_bDataBeforeFormat = true;
    SWaveFixture noData = Stereo16(22050, 100);
    noData.m_bNoData = true;
    SWaveFixture riffTooLong = Stereo16(22050, 100);
    riffTooLong.m_iRiffSizeChange = 8;
    SWaveFixture riffTooShort = Stereo16(22050, 100);
    riffTooShort.m_iRiffSizeChange = -4;
    SWaveFixture mono8 = Stereo16(11025, 300);
    mono8.m_uChannels = 1;
    mono8.m_uBits = 8;

    const SCase cases[] = {
        {"one second.wav", Stereo16(22050, 22050), true, 22050, ""},
        {"mono 8.wav", mono8, true, 300, ""},
        {"float.wav", formatTag3, false, 0, "[LoadWave] non PCM wave format in file float.wav"},
        {"cut.wav", truncated, false, 0, "[LoadWave] ERROR! Broken WAV file cut.wav: its data chunk holds 400 bytes"},
        {"short fmt.wav", shortFormat, false, 0,
         "[LoadWave] ERROR! Broken WAV file short fmt.wav: its format chunk holds 14 bytes, fewer than 16"},
        {"three.wav", threeChannels, false, 0, "[LoadWave] ERROR! Broken WAV file three.wav: it has 3 channels"},
        {"twelve.wav", twelveBits, false, 0, "[LoadWave] ERROR! Broken WAV file twelve.wav: it has 12 bits per sample"},
        {"rate zero.wav", rateZero, false, 0, "[LoadWave] ERROR! Broken WAV file rate zero.wav: its sample rate is 0"},
        {"rate huge.wav", rateHuge, false, 0, "its sample rate is 4000000000"},
        // No padding byte after an odd chunk: "data" follows at once and is found.
        {"odd chunk.wav", oddChunk, true, 100, ""},
        {"data first.wav", dataFirst, true, 100, ""},
        {"no data.wav", noData, true, 0, ""},
        // A RIFF size past the file's end: the walk stops there, keeping what it found.
        {"riff long.wav", riffTooLong, true, 100, "[LoadWave] ERROR! Broken WAV file riff long.wav\n"},
        // One that ends inside the data chunk: the chunk does not fit, no data.
        {"riff short.wav", riffTooShort, true, 0, "[LoadWave] ERROR! Broken WAV file riff short.wav\n"},
    };
    for (const SCase& test : cases)
    {
        m_Folder.WriteFile(test.m_sName, MakeWaveFile(test.m_Fixture));
        TakeConsole();
        SWave wave;
        EXPECT_EQ(LoadWave(test.m_sName, wave, false), test.m_bRead) << test.m_sName;
        EXPECT_EQ(wave.m_uFrames, test.m_uFrames) << test.m_sName;
        if (!test.m_bRead)
        {
            EXPECT_TRUE(wave.m_aData.empty() && !wave.m_bHasFormat) << test.m_sName;
        }
        const std::string console = TakeConsole();
        if (*test.m_sMessage)
        {
            EXPECT_NE(console.find(test.m_sMessage), std::string::npos) << test.m_sName << ": " << console;
        }
        else
        {
            EXPECT_EQ(console, "") << test.m_sName;
        }
    }
}

TEST_F(CWaveFileTest, TheOddChunkIsWalkedWithoutAPaddingByte)
{
    // A writer that padded the odd chunk leaves a zero byte before "data": read one byte early,
    // the header is no chunk the walk knows, and the samples are not found.
    SWaveFixture padded = Stereo16(22050, 4);
    padded.m_sChunkBefore = std::string("odd") + '\0';
    padded.m_iRiffSizeChange = 0;
    std::vector<uint8_t> bytes = MakeWaveFile(padded);
    // Tell the chunk it holds 3 bytes: its padding byte then stands between it and "data".
    const size_t listSize = 12 + 8 + 16 + 4;
    bytes[listSize] = 3;
    m_Folder.WriteFile("padded.wav", bytes);
    SWave wave;
    EXPECT_TRUE(LoadWave("padded.wav", wave, false));
    EXPECT_FALSE(wave.m_bHasData);
}

TEST_F(CWaveFileTest, TheSearchTriesEachFolderWithTheBareNameFirstThenTheDefault)
{
    // One frame of a distinct length marks each file.
    auto write = [this](const std::string& path, uint32_t frames) {
        m_Folder.WriteFile(path, MakeWaveFile(Stereo16(22050, frames)));
    };
    write("data/sounds/boom", 1);
    write("data/sounds/boom.wav", 2);
    write("sounds/boom.wav", 3);
    write("sounds/whirr.wav", 4);
    write("data/interface/default.wav", 5);

    const struct
    {
        const char* m_sName;
        uint32_t m_uFrames;
    } cases[] = {
        {"boom", 1},       // ".\data\sounds\" before ".\sounds\", the bare name before ".wav"
        {"boom.wav", 2},
        {"whirr", 4},
        {"Sounds\\WHIRR.wav", 4},  // through the path resolver
        {"nowhere", 5},            // the default
    };
    for (const auto& test : cases)
    {
        SWave wave;
        EXPECT_TRUE(LoadWave(test.m_sName, wave, false)) << test.m_sName;
        EXPECT_EQ(wave.m_uFrames, test.m_uFrames) << test.m_sName;
    }
    TakeConsole();
    std::remove((m_Folder.Path() + "/data/interface/default.wav").c_str());
    SWave wave;
    EXPECT_FALSE(LoadWave("nowhere", wave, false));
    // The engine's line, then where the file was looked for.
    EXPECT_NE(TakeConsole().find("[LoadWave] cannot open file nowhere\nWARNING: the sound nowhere was not found: "
                                 "looked for nowhere and nowhere.wav in the game folder, data/sounds/ and sounds/ "
                                 "(names are matched without regard to case), then for the stand-in "
                                 "data/interface/default.wav; none of them is there\n"),
              std::string::npos);
}

TEST_F(CWaveFileTest, DurationsComeFromTheFormatAndDataSizeAlone)
{
    m_Folder.WriteFile("second.wav", MakeWaveFile(Stereo16(22050, 22050)));
    EXPECT_FLOAT_EQ(GetWaveDuration("second.wav"), 1.0f);
    SWaveFixture mono8 = Stereo16(11025, 5513);
    mono8.m_uChannels = 1;
    mono8.m_uBits = 8;
    m_Folder.WriteFile("half.wav", MakeWaveFile(mono8));
    EXPECT_FLOAT_EQ(GetWaveDuration("half.wav"), 5513.0f / 11025.0f);
    EXPECT_FLOAT_EQ(GetWaveDuration("missing"), 0.0f);
    SWaveFixture broken = Stereo16(22050, 100);
    broken.m_uCutBytes = 1;
    m_Folder.WriteFile("broken.wav", MakeWaveFile(broken));
    EXPECT_FLOAT_EQ(GetWaveDuration("broken.wav"), 0.0f);
}

// The stream reader walks the same layout: a broken file makes no stream, so PlayWave answers 0.
TEST_F(CWaveFileTest, AStreamOfABrokenFileIsNotMade)
{
    CSoundMixer& mixer = MakeMixer();
    SWaveFixture truncated = Stereo16(22050, 100);
    truncated.m_uCutBytes = 10;
    m_Folder.WriteFile("cut.wav", MakeWaveFile(truncated));
    SWaveFixture floats = Stereo16(22050, 100);
    floats.m_uFormatTag = 3;
    m_Folder.WriteFile("float.wav", MakeWaveFile(floats));
    TakeConsole();
    EXPECT_EQ(mixer.CreateStreamingSound("cut.wav", true), nullptr);
    EXPECT_EQ(mixer.CreateStreamingSound("float.wav", true), nullptr);
    EXPECT_EQ(mixer.CreateStreamingSound("absent.wav", true), nullptr);
    EXPECT_EQ(mixer.CreateMP3StreamingSound("float.wav", true), nullptr);
    const std::string console = TakeConsole();
    EXPECT_NE(console.find("[CStreamingSoundFromFile] ERROR! Broken WAV file cut.wav: its data chunk"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("[CStreamingSoundFromFile] non PCM wave format in file float.wav"), std::string::npos);
    EXPECT_NE(console.find("[CStreamingSoundFromFile] cannot open file absent.wav"), std::string::npos);
    EXPECT_NE(console.find("[CStreamingSoundFromMP3] non PCM wave format in file float.wav"), std::string::npos);
    EXPECT_EQ(mixer.GetStreams(), nullptr);
}
} // namespace
