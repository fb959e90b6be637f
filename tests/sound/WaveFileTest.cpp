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
    // The extensible record (tag 0xFFFE) with a sub-format, as most tools write it.
    auto extensible = [](SWaveFixture fixture) {
        fixture.m_bExtensible = true;
        return fixture;
    };
    SWaveFixture twelveValid = extensible(Stereo16(22050, 100));
    twelveValid.m_uValidBits = 12;
    SWaveFixture twentyValid = extensible(Stereo16(22050, 100));
    twentyValid.m_uValidBits = 20;
    SWaveFixture sixChannels = extensible(Stereo16(48000, 100));
    sixChannels.m_uChannels = 6;
    SWaveFixture twentyFour = extensible(Stereo16(48000, 100));
    twentyFour.m_uBits = 24;
    SWaveFixture foreign = extensible(Stereo16(22050, 100));
    foreign.m_bForeignSubFormat = true;
    SWaveFixture extensibleShort = extensible(Stereo16(22050, 100));
    extensibleShort.m_uFormatChunkSize = 18;

    const SCase cases[] = {
        {"one second.wav", Stereo16(22050, 22050), true, 22050, ""},
        {"mono 8.wav", mono8, true, 300, ""},
        {"float.wav", formatTag3, false, 0,
         "[LoadWave] non PCM wave format in file float.wav\nWARNING: the sound float.wav cannot be played: its format "
         "tag is 3, not PCM (1), and the engine plays"},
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
        {"ext stereo 16.wav", extensible(Stereo16(22050, 100)), true, 100, ""},
        {"ext mono 8.wav", extensible(mono8), true, 300, ""},
        {"ext 12 valid.wav", twelveValid, true, 100, ""},
        {"ext 20 valid.wav", twentyValid, false, 0,
         "[LoadWave] ERROR! Broken WAV file ext 20 valid.wav: it has 20 valid bits in samples of 16 bits\n"
         "WARNING: the sound ext 20 valid.wav cannot be played: the file is broken: it has 20 valid bits"},
        {"ext six.wav", sixChannels, false, 0,
         "[LoadWave] ERROR! Broken WAV file ext six.wav: it has 6 channels\n"
         "WARNING: the sound ext six.wav cannot be played: the file is broken: it has 6 channels"},
        {"ext 24.wav", twentyFour, false, 0, "ext 24.wav cannot be played: the file is broken: it has 24 bits"},
        {"ext float.wav", extensible(formatTag3), false, 0,
         "[LoadWave] non PCM wave format in file ext float.wav\n"
         "WARNING: the sound ext float.wav cannot be played: its extensible format's sub-format is 3, not PCM (1), "
         "and the engine plays PCM samples of 8 or 16 bits in 1 or 2 channels\n"},
        {"ext foreign.wav", foreign, false, 0,
         "[LoadWave] non PCM wave format in file ext foreign.wav\n"
         "WARNING: the sound ext foreign.wav cannot be played: its extensible format names a sub-format that is no "
         "format tag, not PCM"},
        {"ext short.wav", extensibleShort, false, 0,
         "[LoadWave] ERROR! Broken WAV file ext short.wav: its extensible format chunk holds 18 bytes, fewer than 40"},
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

// Tools write the extensible record for any format; in each the engine plays, a file reads, lasts
// and streams as the same samples in the plain record do.
TEST_F(CWaveFileTest, TheExtensibleFormOfEachPlayedFormatPlaysAsThePlainForm)
{
    for (const uint16_t channels : {1, 2})
        for (const uint16_t bits : {8, 16})
        {
            SWaveFixture plain = Stereo16(22050, 11025);
            plain.m_uChannels = channels;
            plain.m_uBits = bits;
            plain.m_fAmplitude = 0.8f;
            SWaveFixture extensible = plain;
            extensible.m_bExtensible = true;
            const std::string label = std::to_string(channels) + " channels of " + std::to_string(bits) + " bits";
            m_Folder.WriteFile("plain.wav", MakeWaveFile(plain));
            m_Folder.WriteFile("extensible.wav", MakeWaveFile(extensible));

            SWave read[2];
            ASSERT_TRUE(LoadWave("plain.wav", read[0], false)) << label;
            ASSERT_TRUE(LoadWave("extensible.wav", read[1], false)) << label;
            EXPECT_EQ(read[1].m_Format.m_uFormatTag, 1u) << label;
            EXPECT_TRUE(read[0].m_Format == read[1].m_Format) << label;
            EXPECT_EQ(read[1].m_aData, MakeWaveTone(plain)) << label;
            EXPECT_FLOAT_EQ(GetWaveDuration("extensible.wav"), 0.5f) << label;

            // What the mixer's output holds of each, played as a stream on a mixer of its own.
            std::vector<int16_t> heard[2];
            for (int i = 0; i < 2; ++i)
            {
                CSoundMixer& mixer = MakeMixer();
                CStreamingSound* stream = mixer.CreateStreamingSound(i ? "extensible.wav" : "plain.wav", false);
                ASSERT_NE(stream, nullptr) << label;
                EXPECT_FLOAT_EQ(stream->GetDuration(), 0.5f) << label;
                Frame();
                heard[i] = Render(Rate / 4);
            }
            EXPECT_GT(Levels(heard[1]).m_dLeft, 1000.0) << label;
            EXPECT_EQ(heard[0], heard[1]) << label;
            const std::string console = TakeConsole();
            for (const char* refusal : {"WARNING", "[LoadWave]", "[CStreamingSoundFromFile]"})
                EXPECT_EQ(console.find(refusal), std::string::npos) << label << ": " << console;
        }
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
