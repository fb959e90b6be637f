// Wave files as the engine finds and reads them: the search, the RIFF walk, and the files it
// refuses, each with its message naming the file.
#include "SoundTestSupport.h"

#include "sound/WaveFile.h"

#include <algorithm>
#include <cstddef>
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
        uint32_t m_uFrames;    // ... and the frames it gives, the tone's first ones
        const char* m_sMessage;  // in the console, "" for none
    };
    SWaveFixture formatTag3 = Stereo16(22050, 100);
    formatTag3.m_uFormatTag = 3;
    SWaveFixture shortFormat = Stereo16(22050, 100);
    shortFormat.m_uFormatChunkSize = 14;
    SWaveFixture threeChannels = Stereo16(22050, 100);
    threeChannels.m_uChannels = 3;
    SWaveFixture twelveBits = Stereo16(22050, 100);
    twelveBits.m_uBits = 12;
    SWaveFixture rateZero = Stereo16(0, 100);
    SWaveFixture rateHuge = Stereo16(4000000000u, 10);
    SWaveFixture dataFirst = Stereo16(22050, 100);
    dataFirst.m_bDataBeforeFormat = true;
    SWaveFixture noData = Stereo16(22050, 100);
    noData.m_bNoData = true;
    SWaveFixture mono8 = Stereo16(11025, 300);
    mono8.m_uChannels = 1;
    mono8.m_uBits = 8;

    // Odd-sized chunks, each followed by its padding byte: the metadata list of 17 bytes many
    // tools write before the samples, and 8-bit samples of an odd count with a list after them.
    SWaveFixture oddList = Stereo16(22050, 100);
    oddList.m_sChunkBefore = std::string("INFOISFT\x05\0\0\0tool\0", 17);
    SWaveFixture oddData = mono8;
    oddData.m_uFrames = 301;
    oddData.m_sChunkAfter = std::string("INFOICMT\x03\0\0\0ok\0", 15);
    // The last chunk's padding byte left out at the end of the file, counted in the RIFF size or not.
    SWaveFixture lastPadCounted = oddData;
    lastPadCounted.m_uCutBytes = 1;
    SWaveFixture lastPadUncounted = lastPadCounted;
    lastPadUncounted.m_iRiffSizeChange = -1;
    // A writer that left the padding byte out before "data": where the header should stand, a
    // byte further on, no chunk id stands, and the header is found where the writer put it.
    SWaveFixture unpadded = oddList;
    unpadded.m_bNoPaddingBytes = true;

    // Sizes a streaming writer leaves (0 or 0xFFFFFFFF: not known when the header was written),
    // and sizes that disagree with the file.
    SWaveFixture streamed = Stereo16(22050, 100);
    streamed.m_uRiffSize = 0xFFFFFFFF;
    streamed.m_uDataSize = 0xFFFFFFFF;
    SWaveFixture streamedZero = streamed;
    streamedZero.m_uRiffSize = 0;
    streamedZero.m_uDataSize = 0;
    SWaveFixture riffZero = Stereo16(22050, 100);
    riffZero.m_uRiffSize = 0;
    SWaveFixture capped = Stereo16(22050, 100);  // a recorder that wrote the largest length it allows
    capped.m_uRiffSize = 0x80000023;
    capped.m_uDataSize = 0x7FFFFFFF;
    SWaveFixture riffTooLong = Stereo16(22050, 100);
    riffTooLong.m_iRiffSizeChange = 8;
    SWaveFixture riffTooShort = Stereo16(22050, 100);  // ends inside the samples
    riffTooShort.m_iRiffSizeChange = -4;
    SWaveFixture riffEndsBeforeList = oddData;
    riffEndsBeforeList.m_iRiffSizeChange = -int64_t(8 + 15 + 1);
    // Files cut short: inside the samples (what is there plays), and before them.
    SWaveFixture truncated = Stereo16(22050, 100);
    truncated.m_uCutBytes = 10;
    SWaveFixture cutInDataHeader = Stereo16(22050, 100);
    cutInDataHeader.m_uCutBytes = 404;
    SWaveFixture cutInList = oddList;
    cutInList.m_uCutBytes = 8 + 400 + 10;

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
        {"short fmt.wav", shortFormat, false, 0,
         "[LoadWave] ERROR! Broken WAV file short fmt.wav: its format chunk holds 14 bytes, fewer than 16"},
        {"three.wav", threeChannels, false, 0, "[LoadWave] ERROR! Broken WAV file three.wav: it has 3 channels"},
        {"twelve.wav", twelveBits, false, 0, "[LoadWave] ERROR! Broken WAV file twelve.wav: it has 12 bits per sample"},
        {"rate zero.wav", rateZero, false, 0, "[LoadWave] ERROR! Broken WAV file rate zero.wav: its sample rate is 0"},
        {"rate huge.wav", rateHuge, false, 0, "its sample rate is 4000000000"},
        {"data first.wav", dataFirst, true, 100, ""},
        {"no data.wav", noData, false, 0, "WARNING: the sound no data.wav cannot be played: it has no data chunk\n"},
        {"odd list.wav", oddList, true, 100, ""},
        {"odd data.wav", oddData, true, 301, ""},
        {"last pad counted.wav", lastPadCounted, true, 301, ""},
        {"last pad uncounted.wav", lastPadUncounted, true, 301, ""},
        {"unpadded.wav", unpadded, true, 100, ""},
        {"streamed.wav", streamed, true, 100, ""},
        {"streamed zero.wav", streamedZero, true, 100, ""},
        {"riff zero.wav", riffZero, true, 100, ""},
        {"capped.wav", capped, true, 100,
         "[LoadWave] ERROR! Broken WAV file capped.wav: its \"data\" chunk at byte 36 holds 2147483647 bytes, but the "
         "file ends 400 bytes after its start\n"},
        {"riff long.wav", riffTooLong, true, 100, ""},
        {"riff short.wav", riffTooShort, true, 100, ""},
        {"riff before list.wav", riffEndsBeforeList, true, 301, ""},
        {"cut.wav", truncated, true, 97,
         "[LoadWave] ERROR! Broken WAV file cut.wav: its \"data\" chunk at byte 36 holds 400 bytes, but the file ends "
         "390 bytes after its start\n"},
        {"cut in data header.wav", cutInDataHeader, false, 0,
         "[LoadWave] ERROR! Broken WAV file cut in data header.wav: its last 4 bytes are too few for a chunk\n"
         "WARNING: the sound cut in data header.wav cannot be played: the file is broken: its last 4 bytes are too few "
         "for a chunk, before its data chunk\n"},
        {"cut in list.wav", cutInList, false, 0,
         "WARNING: the sound cut in list.wav cannot be played: the file is broken: its \"LIST\" chunk at byte 36 holds "
         "17 bytes, but the file ends 8 bytes after its start, before its data chunk\n"},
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
        if (test.m_bRead)
        {
            // The samples are the tone's, from its first frame.
            const std::vector<uint8_t> tone = MakeWaveTone(test.m_Fixture);
            const size_t bytes = size_t(test.m_uFrames) * test.m_Fixture.m_uChannels * test.m_Fixture.m_uBits / 8;
            ASSERT_GE(wave.m_aData.size(), bytes) << test.m_sName;
            EXPECT_TRUE(std::equal(tone.begin(), tone.begin() + std::ptrdiff_t(bytes), wave.m_aData.begin()))
                << test.m_sName;
        }
        else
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

// Only the length wanted: a whole file without samples lasts 0 seconds, said by no one; one cut
// short before them is refused with why.
TEST_F(CWaveFileTest, ALengthIsRefusedOnlyWhereTheWalkEndedBeforeTheSamples)
{
    SWaveFixture noData = Stereo16(22050, 100);
    noData.m_bNoData = true;
    m_Folder.WriteFile("no data.wav", MakeWaveFile(noData));
    SWaveFixture cut = Stereo16(22050, 100);
    cut.m_uCutBytes = 404;
    m_Folder.WriteFile("cut.wav", MakeWaveFile(cut));
    TakeConsole();
    SWave wave;
    EXPECT_TRUE(LoadWave("no data.wav", wave, true));
    EXPECT_FALSE(wave.m_bHasData);
    EXPECT_EQ(TakeConsole(), "");
    EXPECT_FALSE(LoadWave("cut.wav", wave, true));
    EXPECT_NE(TakeConsole().find("WARNING: the sound cut.wav cannot be played: the file is broken: its last 4 bytes are "
                                 "too few for a chunk, before its data chunk\n"),
              std::string::npos);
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
    broken.m_uCutBytes = 404;
    m_Folder.WriteFile("broken.wav", MakeWaveFile(broken));
    EXPECT_FLOAT_EQ(GetWaveDuration("broken.wav"), 0.0f);
    // A list of odd size before the samples, followed by its padding byte.
    SWaveFixture listed = Stereo16(22050, 11025);
    listed.m_sChunkBefore = std::string("INFOISFT\x05\0\0\0tool\0", 17);
    m_Folder.WriteFile("listed.wav", MakeWaveFile(listed));
    EXPECT_FLOAT_EQ(GetWaveDuration("listed.wav"), 0.5f);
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

// The stream reader walks the same layout: a file broken before its samples makes no stream, so
// PlayWave answers 0, and a walk cut short is said, what it found playing.
TEST_F(CWaveFileTest, AStreamOfABrokenFileIsNotMadeAndOneCutShortPlaysWhatItHolds)
{
    CSoundMixer& mixer = MakeMixer();
    SWaveFixture cut = Stereo16(22050, 100);
    cut.m_uCutBytes = 404;
    m_Folder.WriteFile("cut.wav", MakeWaveFile(cut));
    SWaveFixture floats = Stereo16(22050, 100);
    floats.m_uFormatTag = 3;
    m_Folder.WriteFile("float.wav", MakeWaveFile(floats));
    TakeConsole();
    EXPECT_EQ(mixer.CreateStreamingSound("cut.wav", true), nullptr);
    EXPECT_EQ(mixer.CreateStreamingSound("float.wav", true), nullptr);
    EXPECT_EQ(mixer.CreateStreamingSound("absent.wav", true), nullptr);
    EXPECT_EQ(mixer.CreateMP3StreamingSound("float.wav", true), nullptr);
    std::string console = TakeConsole();
    EXPECT_NE(console.find("[CStreamingSoundFromFile] ERROR! Broken WAV file cut.wav: its last 4 bytes are too few for "
                           "a chunk\nWARNING: the wave cut.wav cannot be played: the file is broken: its last 4 bytes "
                           "are too few for a chunk, before its data chunk\n"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("[CStreamingSoundFromFile] non PCM wave format in file float.wav"), std::string::npos);
    EXPECT_NE(console.find("[CStreamingSoundFromFile] cannot open file absent.wav"), std::string::npos);
    EXPECT_NE(console.find("[CStreamingSoundFromMP3] non PCM wave format in file float.wav"), std::string::npos);
    EXPECT_EQ(mixer.GetStreams(), nullptr);

    // Cut inside its samples, or with a list of odd size before them: the tone plays.
    SWaveFixture half = Stereo16(22050, 11025);
    half.m_fAmplitude = 0.8f;
    SWaveFixture listed = half;
    listed.m_sChunkBefore = std::string("INFOISFT\x05\0\0\0tool\0", 17);
    m_Folder.WriteFile("listed.wav", MakeWaveFile(listed));
    half.m_uCutBytes = 4 * 5512 + 2;
    m_Folder.WriteFile("half.wav", MakeWaveFile(half));
    const struct
    {
        const char* m_sFile;
        float m_fDuration;
        const char* m_sSaid;
    } played[] = {
        {"listed.wav", 0.5f, ""},
        {"half.wav", 5512.0f / 22050.0f,
         "[CStreamingSoundFromFile] ERROR! Broken WAV file half.wav: its \"data\" chunk at byte 36 holds 44100 bytes, "
         "but the file ends 22050 bytes after its start\n"},
    };
    for (const auto& test : played)
    {
        CSoundMixer& own = MakeMixer();
        TakeConsole();
        CStreamingSound* stream = own.CreateStreamingSound(test.m_sFile, false);
        ASSERT_NE(stream, nullptr) << test.m_sFile;
        EXPECT_FLOAT_EQ(stream->GetDuration(), test.m_fDuration) << test.m_sFile;
        Frame();
        EXPECT_GT(Levels(Render(Rate / 5)).m_dLeft, 10000.0) << test.m_sFile;
        const std::string said = TakeConsole();
        EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
        if (*test.m_sSaid)
            EXPECT_NE(said.find(test.m_sSaid), std::string::npos) << said;
        else
            EXPECT_EQ(said.find("[CStreamingSoundFromFile]"), std::string::npos) << said;
    }
}
} // namespace
