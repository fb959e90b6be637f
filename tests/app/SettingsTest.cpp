#include "app/GameEntry.h"
#include "app/AudioSettings.h"
#include "app/ControllerSettings.h"
#include "core/EngineGlobals.h"
#include "app/GameSettings.h"
#include "core/TextMacroTable.h"
#include "app/TextTable.h"

#include "TestSupport.h"
#include "WaveFixtures.h"
#include "platform/AudioDevice.h"
#include "render/VideoDevice.h"
#include "sound/Sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
constexpr const char* AudioDeclarations = "!API(s)\r\n!MixFrequency(i)\r\n!Channels(i)\r\n!ForceSoftware()\r\n"
                                          "!UseEAX()\r\n!ExtraSounds01()\r\n!CDVolume(i)\r\n!FXVolume(i)\r\n";

TEST(GameSettingsTest, TheAppliedQualityIsWrittenBackWithItsDeclaration)
{
    CTestFolder folder;
    struct SCase
    {
        const char* m_sFile;
        const char* m_sWritten;
    };
    const SCase cases[] = {
        {"!WaterQuality(s)\r\nWaterQuality(\"high\")\r\n", "WaterQuality(\"High\")\r\n"},
        {"!WaterQuality(s)\r\nWaterQuality(\"LOW\")\r\n", "WaterQuality(\"Low\")\r\n"},
        {"!WaterQuality(s)\r\nWaterQuality(\"Low\")\r\nWaterQuality(\"Normal\")\r\n", "WaterQuality(\"Normal\")\r\n"},
        {"!WaterQuality(s)\r\nWaterQuality(\"Ultra\")\r\n", "WaterQuality(\"Normal\")\r\n"},
        {"!WaterQuality(i)\r\nWaterQuality(2)\r\n", "WaterQuality(\"Normal\")\r\n"},
    };
    for (const SCase& test : cases)
    {
        folder.WriteFile("data/GameSettings.scr", test.m_sFile);
        CGameSettings settings;
        settings.Read("data/GameSettings.scr");
        settings.Apply();
        ASSERT_TRUE(settings.Write("data/GameSettings.scr"));
        EXPECT_EQ(folder.ReadFile("data/GameSettings.scr"), std::string("!WaterQuality(s)\r\n") + test.m_sWritten)
            << test.m_sFile;
    }
}

// A settings file the user broke by hand is not replaced by defaults at exit: every writer
// leaves it as it is, and crash.log says so once for each file.
TEST(SettingsFileTest, AFileThatFailedToParseIsNeverWrittenBack)
{
    CTestFolder folder;
    const std::string broken = "!WaterQuality(s)\r\nWaterQuality(\"Low\"\r\n";
    folder.WriteFile("data/GameSettings.scr", broken);
    folder.WriteFile("data/Controller.scr", "!MouseSensitivity(i)\r\nMouseSensitivity(7)\r\nMouse(");
    folder.WriteFile("data/AudioSettings.scr", "API(\"OpenAL\")\r\n");

    CGameSettings game;
    game.Read("data/GameSettings.scr");
    EXPECT_FALSE(game.Write("data/GameSettings.scr"));
    EXPECT_FALSE(game.Write("DATA\\gamesettings.scr"));
    CControllerSettings controller;
    controller.Read("data/Controller.scr");
    EXPECT_FALSE(controller.Write("data/Controller.scr"));
    CAudioSettings audio;
    audio.Read("data/AudioSettings.scr");
    EXPECT_FALSE(audio.Write("data/AudioSettings.scr"));

    EXPECT_EQ(folder.ReadFile("data/GameSettings.scr"), broken);
    EXPECT_EQ(folder.ReadFile("data/Controller.scr"), "!MouseSensitivity(i)\r\nMouseSensitivity(7)\r\nMouse(");
    EXPECT_EQ(folder.ReadFile("data/AudioSettings.scr"), "API(\"OpenAL\")\r\n");
    const std::string log = folder.ReadFile("crash.log");
    const std::string told =
        "Settings file data/GameSettings.scr could not be parsed when read: it is left as it is, not written\n";
    ASSERT_NE(log.find(told), std::string::npos) << log;
    EXPECT_EQ(log.find(told, log.find(told) + 1), std::string::npos) << log;
    EXPECT_NE(log.find("Settings file data/Controller.scr could not be parsed"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR: Nie można zapisać"), std::string::npos) << log;

    // Mended and read again, it is written as usual; a file never read may always be written.
    folder.WriteFile("data/GameSettings.scr", "!WaterQuality(s)\r\nWaterQuality(\"Low\")\r\n");
    game.Read("data/GameSettings.scr");
    game.Apply();
    EXPECT_TRUE(game.Write("data/GameSettings.scr"));
    EXPECT_EQ(folder.ReadFile("data/GameSettings.scr"), "!WaterQuality(s)\r\nWaterQuality(\"Low\")\r\n");
    EXPECT_TRUE(CGameSettings().Write("data/Other.scr"));
}

// The four settings files of a game folder as one player's choices write them.
struct SChoices
{
    CGameSettings m_Game;
    CControllerSettings m_Controller;
    CAudioSettings m_Audio;
    CVideoDevice m_Video;

    SChoices(int water, int sensitivity, int volume, int width)
    {
        m_Game.SetPendingWaterQuality(water);
        m_Game.Apply();
        m_Controller.SetMouseSensitivity(sensitivity);
        m_Audio.SetFXVolume(volume);
        m_Video.SetResolution(width, width * 3 / 4);
    }
    void Write()
    {
        m_Video.SaveSettings("data/VideoSettings.scr");
        m_Audio.Write("data/AudioSettings.scr");
        m_Game.Write("data/GameSettings.scr");
        m_Controller.Write("data/Controller.scr");
    }
};

constexpr const char* SettingsFiles[] = {"data/VideoSettings.scr", "data/AudioSettings.scr", "data/GameSettings.scr",
                                         "data/Controller.scr"};

std::vector<std::string> ReadSettings(const CTestFolder& folder)
{
    std::vector<std::string> texts;
    for (const char* file : SettingsFiles)
        texts.push_back(folder.ReadFile(file));
    return texts;
}

// Every start writes the settings back. A start killed at any moment of that leaves each file with
// the choices before it or after it, never a cut file that the next start would read as defaults
// (a mouse sensitivity of 9 back to 5). Only a file whose text changes is written; the
// temporaries of a killed run go with the next write.
TEST(SettingsFileTest, AKillWhileWritingLeavesEachFileOldOrNew)
{
    CTestFolder folder(true);
    std::filesystem::create_directory("data");
    SChoices before(CGameSettings::WaterHigh, 9, 2, 1024);
    SChoices after(CGameSettings::WaterLow, 3, 7, 800);
    after.Write();
    const std::vector<std::string> newTexts = ReadSettings(folder);
    before.Write();
    const std::vector<std::string> oldTexts = ReadSettings(folder);
    ASSERT_NE(oldTexts[3].find("MouseSensitivity(9)"), std::string::npos) << oldTexts[3];

    const std::vector<std::string> problems = RunKillLoop(
        200,
        [&] {
            after.Write();
            before.Write();
        },
        [&] {
            const std::vector<std::string> texts = ReadSettings(folder);
            std::string cut;
            for (size_t i = 0; i < texts.size(); ++i)
                if (texts[i] != oldTexts[i] && texts[i] != newTexts[i])
                    cut += std::string(SettingsFiles[i]) + " (" + std::to_string(texts[i].size()) + " bytes) ";
            return cut;
        });
    EXPECT_TRUE(problems.empty()) << problems.size() << " of 200 kills left cut files, the first: " << problems.front();

    // Unchanged text: the files stay the very files they were.
    before.Write();
    struct stat first {};
    stat("data/Controller.scr", &first);
    before.Write();
    struct stat again {};
    stat("data/Controller.scr", &again);
    EXPECT_EQ(again.st_ino, first.st_ino);
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("data"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>({"AudioSettings.scr", "Controller.scr", "GameSettings.scr",
                                               "VideoSettings.scr"}));
}

TEST(GameSettingsTest, ApplyReportsWhetherTheQualityChanged)
{
    CGameSettings settings;
    EXPECT_FALSE(settings.Apply());
    settings.SetPendingWaterQuality(CGameSettings::WaterHigh);
    EXPECT_EQ(settings.GetWaterQuality(), CGameSettings::WaterNormal);
    EXPECT_TRUE(settings.Apply());
    EXPECT_EQ(settings.GetWaterQuality(), CGameSettings::WaterHigh);
    EXPECT_FALSE(settings.Apply());
}

TEST(ControllerSettingsTest, TheSensitivityIsClampedAndWrittenBackClamped)
{
    CTestFolder folder;
    struct SCase
    {
        const char* m_sStatement;
        int m_iSensitivity;
        float m_fModifier;
    };
    const SCase cases[] = {
        {"MouseSensitivity(0)", 1, 0.6f},  {"MouseSensitivity(25)", 10, 1.5f}, {"MouseSensitivity(-3)", 1, 0.6f},
        {"MouseSensitivity(7)", 7, 1.2f},  {"", 5, 1.0f},
    };
    for (const SCase& test : cases)
    {
        folder.WriteFile("data/Controller.scr", std::string("!MouseSensitivity(i)\r\n") + test.m_sStatement + "\r\n");
        CControllerSettings settings;
        settings.Read("data/Controller.scr");
        EXPECT_EQ(settings.GetMouseSensitivity(), test.m_iSensitivity) << test.m_sStatement;
        EXPECT_FLOAT_EQ(settings.GetMouseSensitivityModifier(), test.m_fModifier) << test.m_sStatement;
        ASSERT_TRUE(settings.Write("data/Controller.scr"));
        EXPECT_EQ(folder.ReadFile("data/Controller.scr"),
                  "!MouseSensitivity(i)\r\nMouseSensitivity(" + std::to_string(test.m_iSensitivity) + ")\r\n");
    }
}

TEST(ControllerSettingsTest, AFileThatCannotBeWrittenIsReported)
{
    CTestFolder folder;
    CControllerSettings settings;
    EXPECT_FALSE(settings.Write("no such folder/Controller.scr"));
    CAudioSettings audio;
    EXPECT_FALSE(audio.Write("no such folder/AudioSettings.scr"));
    std::string log = folder.ReadFile("crash.log");
    EXPECT_NE(log.find("ERROR: Nie można zapisać ustawień kontrolerow do pliku no such folder/Controller.scr\n"),
              std::string::npos);
    EXPECT_NE(log.find("ERROR: Nie można zapisać ustawień audio do pliku no such folder/AudioSettings.scr\n"),
              std::string::npos);
}

TEST(AudioSettingsTest, WhatIsReadIsWrittenBackByteForByteEvenBeforeAnyApply)
{
    CTestFolder folder;
    // Later statements win; API names in any case; the switches only switch on.
    const std::string file = std::string(AudioDeclarations) +
                             "API(\"NoSound\")\r\nAPI(\"a3d\")\r\nMixFrequency(44100)\r\nChannels(16)\r\n"
                             "UseEAX()\r\nExtraSounds01()\r\nCDVolume(-5)\r\nFXVolume(100)\r\n";
    folder.WriteFile("data/AudioSettings.scr", file);
    CAudioSettings settings;
    settings.Read("data/AudioSettings.scr");
    // A dedicated server writes the file without ever applying it: it keeps what was read.
    ASSERT_TRUE(settings.Write("data/AudioSettings.scr"));
    EXPECT_EQ(folder.ReadFile("data/AudioSettings.scr"),
              std::string(AudioDeclarations) + "API(\"A3D\")\r\nMixFrequency(44100)\r\nChannels(16)\r\nUseEAX()\r\n"
                                               "ExtraSounds01()\r\nFXVolume(100)\r\nCDVolume(-5)\r\n");
}

TEST(AudioSettingsTest, UnknownNamesAndMissingSwitchesKeepTheDefaults)
{
    CTestFolder folder;
    folder.WriteFile("data/AudioSettings.scr", "!API(s)\r\n!MixFrequency(s)\r\nAPI(\"OpenAL\")\r\nMixFrequency(\"x\")\r\n");
    CAudioSettings settings;
    settings.Read("data/AudioSettings.scr");
    EXPECT_EQ(settings.InForce().m_iAPI, CAudioSettings::AudioDS3D);
    EXPECT_FALSE(settings.InForce().m_bEAX);
    EXPECT_FALSE(settings.InForce().m_bForceSoftware);
    ASSERT_TRUE(settings.Write("data/AudioSettings.scr"));
    EXPECT_EQ(folder.ReadFile("data/AudioSettings.scr"),
              std::string(AudioDeclarations) + "API(\"DS3D\")\r\nMixFrequency(0)\r\nChannels(8)\r\nFXVolume(10)\r\n"
                                               "CDVolume(10)\r\n");
}

TEST(AudioSettingsTest, PendingOutputTakesEffectOnlyWhenApplied)
{
    CTestFolder folder;
    CAudioSettings settings;
    settings.Pending().m_iAPI = CAudioSettings::AudioNone;
    settings.Pending().m_bForceSoftware = true;
    EXPECT_EQ(settings.InForce().m_iAPI, CAudioSettings::AudioDS3D);
    EXPECT_FALSE(settings.IsApplied());
    settings.Apply(nullptr);
    EXPECT_TRUE(settings.IsApplied());
    EXPECT_EQ(settings.InForce().m_iAPI, CAudioSettings::AudioNone);
    EXPECT_TRUE(settings.InForce().m_bForceSoftware);
    ASSERT_TRUE(settings.Write("AudioSettings.scr"));
    EXPECT_NE(folder.ReadFile("AudioSettings.scr").find("API(\"NoSound\")\r\nMixFrequency(22050)\r\nChannels(8)\r\n"
                                                             "ForceSoftware()\r\n"),
              std::string::npos);
    // The silent mixer the apply made is the game's to free; here there is no game. (The next
    // settings object would clear the pointer and leave it to nobody.)
    delete g_pSoundMixer;
    g_pSoundMixer = nullptr;
}

// The volumes reach the mixer at once; a changed output makes a new mixer, which frees the old
// one's sounds (their handles then name nothing) and takes the volumes over.
TEST(AudioSettingsTest, TheVolumesReachTheMixerAndANewOutputMakesANewMixer)
{
    CTestFolder folder;
    ASSERT_TRUE(CAudioDevice::BeginLoopback({}));
    SWaveFixture tone;
    tone.m_uFrames = 2205;
    folder.WriteFile("tone.wav", MakeWaveFile(tone));
    CAudioSettings settings;
    settings.Apply(nullptr);
    ASSERT_NE(g_pSoundMixer, nullptr);
    settings.SetCDVolume(5);
    settings.SetFXVolume(3);
    EXPECT_FLOAT_EQ(g_pSoundMixer->GetMusicVolume(), 0.5f);
    EXPECT_FLOAT_EQ(g_pSoundMixer->GetVolume(), 0.3f);

    CSoundMixer* first = g_pSoundMixer;
    CSoundEffect* sound = first->CreateSound("tone.wav");
    ASSERT_NE(sound, nullptr);
    const int32_t handle = sound->GetHandle();
    settings.Apply(nullptr);
    EXPECT_EQ(g_pSoundMixer, first);
    EXPECT_EQ(CSoundEffect::FromHandle(handle), sound);

    settings.Pending().m_iChannels = 16;
    settings.Apply(nullptr);
    ASSERT_NE(g_pSoundMixer, nullptr);
    EXPECT_EQ(CSoundEffect::FromHandle(handle), nullptr);
    EXPECT_EQ(g_pSoundMixer->GetChannelCount(), 16);
    EXPECT_FLOAT_EQ(g_pSoundMixer->GetMusicVolume(), 0.5f);
    EXPECT_FLOAT_EQ(g_pSoundMixer->GetVolume(), 0.3f);
    delete g_pSoundMixer;
    g_pSoundMixer = nullptr;
    CAudioDevice::EndLoopback();
}

TEST(TextTableTest, StringStatementsBecomeMacrosAndLaterFilesWin)
{
    CTestFolder folder;
    folder.WriteFile("strings.scr", "!String(s,s)\r\n!Other(s)\r\nString(\"HELLO\", \"Hello\")\r\nOther(\"x\")\r\n"
                                    "String(\"GREETING\", \"&HELLO&, player\")\r\n");
    folder.WriteFile("more.scr", "!String(s,s)\r\nString(\"HELLO\", \"Hi\")\r\n");
    CTextMacroTable table;
    EXPECT_TRUE(LoadStringFile("strings.scr", table));
    std::string text = "&GREETING&!";
    table.Expand(text);
    EXPECT_EQ(text, "Hello, player!");
    EXPECT_EQ(table.Find("Other"), nullptr);

    EXPECT_TRUE(LoadStringFile("more.scr", table));
    EXPECT_STREQ(table.Find("HELLO"), "Hi");
    // A missing file reads as empty.
    EXPECT_TRUE(LoadStringFile("missing.scr", table));
}

TEST(TextTableTest, AFileWithASyntaxErrorAddsNothing)
{
    CTestFolder folder;
    folder.WriteFile("broken.scr", "!String(s,s)\r\nString(\"FIRST\", \"one\")\r\nString(\"SECOND\" \"two\")\r\n");
    CTextMacroTable table;
    EXPECT_FALSE(LoadStringFile("broken.scr", table));
    EXPECT_EQ(table.Find("FIRST"), nullptr);
}

// Each text doubles the one before: 15 lines of about 32 bytes would make the last text 2^20
// times the first and the table gigabytes. The file's texts may grow through their macros by
// MaxGrowth in all (or by what the file holds, where that is more); a text that would pass it
// stays as written, and the file, key and macro are named.
TEST(TextTableTest, ATextThatWouldGrowPastTheBoundStaysAsWritten)
{
    CTestFolder folder;
    std::string file = "!String(s,s)\r\nString(\"K0\", \"" + std::string(32, 'x') + "\")\r\n";
    for (int i = 1; i < 40; ++i)
        file += "String(\"K" + std::to_string(i) + "\", \"&K" + std::to_string(i - 1) + "&&K" + std::to_string(i - 1) +
                "&\")\r\n";
    folder.WriteFile("strings.scr", file);
    CTextMacroTable table;
    EXPECT_TRUE(LoadStringFile("strings.scr", table));

    // 32 << 18 = 8 MB is the last text within the bound: 32 << 19 in all was added up to it.
    EXPECT_TRUE(std::string(table.Find("K18")) == std::string(size_t(32) << 18, 'x'));
    EXPECT_STREQ(table.Find("K19"), "&K18&&K18&");
    EXPECT_STREQ(table.Find("K20"), "&K18&&K18&&K18&&K18&");
    EXPECT_LE(table.GetTextBytes(), file.size() + CTextMacroTable::MaxGrowth);
    EXPECT_NE(folder.ReadFile("crash.log").find("WARNING: text of key K19 in strings.scr would grow the file's texts "
                                                "by more than 16777216 bytes through macro &K18& of strings.scr - "
                                                "left unexpanded\n"),
              std::string::npos);

    // Expanding later through the table is bounded by what the table holds.
    std::string text = "&K18&&K18&&K18&";
    CTextMacroTable::STooLong tooLong;
    EXPECT_FALSE(table.Expand(text, &tooLong));
    EXPECT_EQ(tooLong.m_sMacro, "K18");
    EXPECT_EQ(tooLong.m_sSource, "strings.scr");
    EXPECT_EQ(text, "&K18&&K18&&K18&");
    text = "&K18&&K17&&K16&";
    EXPECT_TRUE(table.Expand(text, &tooLong));
    EXPECT_EQ(tooLong.m_sMacro, "");
    EXPECT_EQ(text.size(), size_t(32 * 7) << 16);
}

TEST(TextTableTest, TheStringTableGoesIntoTheEnginesTable)
{
    CTestFolder folder;
    folder.WriteFile("data/strings.scr", "!String(s,s)\r\nString(\"KEY\", \"value\")\r\n");
    CEngineGlobals engine;
    CreateEngineManagers(engine);
    g_pEngine = &engine;
    LoadStringTable();
    g_pEngine = nullptr;
    EXPECT_STREQ(engine.m_TextMacros->Find("KEY"), "value");
}
} // namespace
