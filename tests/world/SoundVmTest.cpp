// The game-wide sound natives and attached sounds as Java calls them, with a mixer on a loopback
// device: streamed waves by id, sounds at objects and points, a sound riding a moving object,
// DeleteAllSounds, the name limit, and the CD natives without a drive and with a scripted one.
#include "WorldVmTestSupport.h"

#include "WaveFixtures.h"
#include "core/Log.h"
#include "platform/AudioDevice.h"
#include "platform/CDDevice.h"
#include "platform/Clock.h"
#include "sound/Sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

namespace
{
class CSoundVmTest : public CWorldVmTest
{
protected:
    static constexpr int32_t Rate = 22050;

    void SetUp() override
    {
        CWorldVmTest::SetUp();
        ASSERT_TRUE(CAudioDevice::BeginLoopback({{Rate, 2, 16}}));
        SetSoundMixerConfig(Rate, 3, false, false);
        CreateSoundMixer(nullptr, 100.0f, 8);
        ASSERT_NE(g_pSoundMixer, nullptr);
        SWaveFixture tone;
        tone.m_uFrames = Rate;
        m_Folder.WriteFile("tone.wav", MakeWaveFile(tone));
        m_pSound = static_cast<jclass>(Env()->NewGlobalRef(Env()->FindClass("WorldSound")));
        ASSERT_NE(m_pSound, nullptr);
    }

    void TearDown() override
    {
        if (m_pSound)
            Env()->DeleteGlobalRef(m_pSound);
        delete g_pSoundMixer;
        CAudioDevice::EndLoopback();
    }

    jmethodID Method(const char* name, const char* signature)
    {
        jmethodID method = Env()->GetStaticMethodID(m_pSound, name, signature);
        EXPECT_NE(method, nullptr) << name;
        return method;
    }

    static constexpr int64_t Millisecond = CClock::CounterFrequency / 1000;

    // The CD player's scene on the manual clock: a disc of a data track, then 2 s and 3 s of
    // music, and a level whose "game" object hears the player's trouble until a "receiver" does.
    struct SCDScene
    {
        std::shared_ptr<SCDScript> m_pScript;
        CLevel* m_pLevel = nullptr;
        CGSObject* m_pGame = nullptr;
        CGSObject* m_pReceiver = nullptr;
    };

    SCDScene MakeCDScene()
    {
        CClock::UseManualTime(1000 * Millisecond);
        SCDScene scene;
        scene.m_pScript = std::make_shared<SCDScript>();
        scene.m_pScript->m_auTrackLengths = {750, 150, 225};
        CCDDevice::UseScript(scene.m_pScript);
        scene.m_pLevel = NewLevel();
        scene.m_pGame = Create<CGSObject>("WorldCDReceiver", scene.m_pLevel, "game");
        scene.m_pReceiver = Create<CGSObject>("WorldCDReceiver", scene.m_pLevel, "receiver");
        CDMusicSetGameObject(scene.m_pGame);
        return scene;
    }

    static void EndCDScene(const SCDScene& scene)
    {
        CDMusicShutdown();
        CDMusicSetGameObject(nullptr);
        CCDDevice::UseScript(nullptr);
        scene.m_pGame->Delete();
        delete scene.m_pLevel;
    }

    std::string CallString(const char* name, const char* signature, jobject argument, const char* text)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 8);
        jmethodID method = Method(name, signature);
        auto result =
            static_cast<jstring>(env->CallStaticObjectMethod(m_pSound, method, argument, env->NewStringUTF(text)));
        Manager().CheckJavaException();
        return result ? JavaStringToUtf8(env, result) : "<null>";
    }

    // The game's frame: the listener at the origin facing +z, the mixer's update, a tenth of a
    // second rendered; its levels, left and right.
    std::pair<double, double> Frame()
    {
        CSoundMixer& mixer = *g_pSoundMixer;
        mixer.AddListener();
        mixer.SetListenerPosition({0, 0, 0});
        mixer.SetListenerOrientation({0, 0, 1}, {0, 1, 0});
        mixer.Update();
        std::vector<int16_t> samples(size_t(Rate / 10) * 2);
        EXPECT_TRUE(CAudioDevice::RenderLoopback(samples.data(), Rate / 10));
        double left = 0.0;
        double right = 0.0;
        for (size_t i = 0; i < samples.size(); i += 2)
        {
            left += double(samples[i]) * samples[i];
            right += double(samples[i + 1]) * samples[i + 1];
        }
        return {std::sqrt(left / (Rate / 10)), std::sqrt(right / (Rate / 10))};
    }

    jclass m_pSound = nullptr;
};

TEST_F(CSoundVmTest, WavesAreStreamedByIdAndAnIdOfZeroIsNeverFound)
{
    CLevel* level = NewLevel();
    EXPECT_EQ(CallString("Waves", "(LGameObject;Ljava/lang/String;)Ljava/lang/String;", level->GetPeer(), "tone.wav"),
              "id 1 playing true length 1.0 of file 1.0 | id 0 playing false length 0.0 | stopped false | missing 0 "
              "0.0");
    EXPECT_EQ(g_pSoundMixer->GetStreams(), nullptr);
    delete level;
}

// Tools write the extensible record (tag 0xFFFE) for PCM too: it streams; a file the engine
// cannot play is refused to the Java caller with its name and why.
TEST_F(CSoundVmTest, AnExtensibleWaveStreamsAndARefusedOneIsToldToTheCaller)
{
    CLevel* level = NewLevel();
    SWaveFixture tone;
    tone.m_uFrames = Rate;
    tone.m_uChannels = 2;
    tone.m_bExtensible = true;
    m_Folder.WriteFile("extensible.wav", MakeWaveFile(tone));
    tone.m_uFormatTag = 3;
    m_Folder.WriteFile("float.wav", MakeWaveFile(tone));
    tone.m_uFormatTag = 1;
    tone.m_uChannels = 6;
    m_Folder.WriteFile("six.wav", MakeWaveFile(tone));
    const char* waves = "(LGameObject;Ljava/lang/String;)Ljava/lang/String;";
    EXPECT_EQ(CallString("Waves", waves, level->GetPeer(), "extensible.wav"),
              "id 1 playing true length 1.0 of file 1.0 | id 0 playing false length 0.0 | stopped false | missing 0 "
              "0.0");

    const struct
    {
        const char* m_sFile;
        const char* m_sWhy;
    } refused[] = {
        {"float.wav", "its extensible format's sub-format is 3, not PCM (1), and the engine plays PCM samples of 8 "
                      "or 16 bits in 1 or 2 channels"},
        {"six.wav", "the file is broken: it has 6 channels"},
    };
    for (const auto& test : refused)
    {
        const std::string before = CrashLog();
        EXPECT_EQ(CallString("Waves", waves, level->GetPeer(), test.m_sFile),
                  "id 0 playing false length 0.0 of file 0.0 | id 0 playing false length 0.0 | stopped false | "
                  "missing 0 0.0");
        const std::string logged = CrashLog().substr(before.size());
        for (const std::string& line :
             {"WARNING: GameObject.PlayWave: the wave " + std::string(test.m_sFile) + " cannot be played: " +
                  test.m_sWhy + "; called from WorldSound.Waves::8\n",
              "WARNING: GameObject.GetWaveDuration: the sound " + std::string(test.m_sFile) + " cannot be played: " +
                  test.m_sWhy + "; called from WorldSound.Waves::10\n"})
            EXPECT_NE(logged.find(line), std::string::npos) << line << "\nin\n" << logged;
    }
    EXPECT_EQ(g_pSoundMixer->GetStreams(), nullptr);
    delete level;
}

// A wave with a list chunk of odd size before its samples, followed by its padding byte as RIFF
// has it, streams and lasts its length; one cut short before its samples is told to the Java
// caller of each native with why.
TEST_F(CSoundVmTest, AWaveWithAnOddChunkStreamsAndOneCutShortIsToldToTheCaller)
{
    CLevel* level = NewLevel();
    SWaveFixture tone;
    tone.m_uFrames = Rate;
    tone.m_uChannels = 2;
    tone.m_sChunkBefore = std::string("INFOISFT\x05\0\0\0tool\0", 17);
    m_Folder.WriteFile("listed.wav", MakeWaveFile(tone));
    tone.m_uCutBytes = uint32_t(Rate) * 4 + 4;
    m_Folder.WriteFile("cut.wav", MakeWaveFile(tone));
    const char* waves = "(LGameObject;Ljava/lang/String;)Ljava/lang/String;";
    std::string before = CrashLog();
    EXPECT_EQ(CallString("Waves", waves, level->GetPeer(), "listed.wav"),
              "id 1 playing true length 1.0 of file 1.0 | id 0 playing false length 0.0 | stopped false | missing 0 "
              "0.0");
    EXPECT_EQ(CrashLog().substr(before.size()).find("listed.wav"), std::string::npos);

    before = CrashLog();
    EXPECT_EQ(CallString("Waves", waves, level->GetPeer(), "cut.wav"),
              "id 0 playing false length 0.0 of file 0.0 | id 0 playing false length 0.0 | stopped false | missing 0 "
              "0.0");
    const std::string logged = CrashLog().substr(before.size());
    const std::string why = "the file is broken: its last 4 bytes are too few for a chunk, before its data chunk";
    for (const std::string& line :
         {"[CStreamingSoundFromFile] ERROR! Broken WAV file cut.wav: its last 4 bytes are too few for a chunk\n"
          "WARNING: GameObject.PlayWave: the wave cut.wav cannot be played: " + why + "; called from WorldSound.Waves::8\n",
          "[LoadWave] ERROR! Broken WAV file cut.wav: its last 4 bytes are too few for a chunk\n"
          "WARNING: GameObject.GetWaveDuration: the sound cut.wav cannot be played: " + why +
              "; called from WorldSound.Waves::10\n"})
        EXPECT_NE(logged.find(line), std::string::npos) << line << "\nin\n" << logged;
    EXPECT_EQ(g_pSoundMixer->GetStreams(), nullptr);
    delete level;
}

// A wave's name that names no file (a FIFO no writer opens, a link to a device, a folder) gives no
// id and no length, each said with what stands there; the sound search goes on past it to the
// stand-in, which says so too. A wave without a sample to play (no data chunk, or one of 0 bytes
// under a RIFF size that is known) gives no id either, and says why; its length is 0.
TEST_F(CSoundVmTest, AWaveThatIsNoFileOrHasNoSampleGivesNoIdAndSaysWhy)
{
    CLevel* level = NewLevel();
    MakeFifo(m_Folder.Path() + "/fifo.wav");
    std::filesystem::create_symlink("/dev/zero", m_Folder.Path() + "/zero.wav");
    std::filesystem::create_directory(m_Folder.Path() + "/folder.wav");
    SWaveFixture tone;
    tone.m_uFrames = Rate;
    tone.m_bNoData = true;
    m_Folder.WriteFile("no data.wav", MakeWaveFile(tone));
    tone.m_bNoData = false;
    tone.m_uFrames = 0;
    m_Folder.WriteFile("empty.wav", MakeWaveFile(tone));
    const struct
    {
        const char* m_sFile;
        std::string m_sWave;   // PlayWave's warning
        std::string m_sSound;  // GetWaveDuration's, "" for none
    } cases[] = {
        {"fifo.wav", "the wave fifo.wav cannot be played: it is a FIFO",
         "the sound fifo.wav cannot be played: fifo.wav is there, but it is a FIFO"},
        {"zero.wav", "the wave zero.wav cannot be played: it is a character device",
         "the sound zero.wav cannot be played: zero.wav is there, but it is a character device"},
        {"folder.wav", "the wave folder.wav cannot be played: it is a folder",
         "the sound folder.wav cannot be played: folder.wav is there, but it is a folder"},
        {"no data.wav", "the wave no data.wav cannot be played: it has no data chunk", ""},
        {"empty.wav", "the wave empty.wav cannot be played: its data chunk holds 0 bytes, not one whole sample frame",
         ""},
    };
    const char* waves = "(LGameObject;Ljava/lang/String;)Ljava/lang/String;";
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_sFile);
        const std::string before = CrashLog();
        EXPECT_EQ(CallString("Waves", waves, level->GetPeer(), test.m_sFile),
                  "id 0 playing false length 0.0 of file 0.0 | id 0 playing false length 0.0 | stopped false | "
                  "missing 0 0.0");
        const std::string logged = CrashLog().substr(before.size());
        EXPECT_EQ(CountOf(logged, "WARNING: GameObject.PlayWave: " + test.m_sWave + "; called from WorldSound.Waves::8\n"),
                  1u)
            << logged;
        if (!test.m_sSound.empty())
            EXPECT_EQ(CountOf(logged, "WARNING: GameObject.GetWaveDuration: " + test.m_sSound +
                                          "; called from WorldSound.Waves::10\n"),
                      1u)
                << logged;
        else
            EXPECT_EQ(CountOf(logged, "GameObject.GetWaveDuration: the sound " + std::string(test.m_sFile)), 0u)
                << logged;
        EXPECT_EQ(CountOf(logged, std::string(test.m_sFile) + " cannot be played: there is no such file"), 0u)
            << logged;
    }
    EXPECT_EQ(g_pSoundMixer->GetStreams(), nullptr);

    // With the stand-in there, it plays in the place of what is no file, and that is said.
    m_Folder.WriteFile("data/interface/default.wav", MakeWaveFile(SWaveFixture {.m_uFrames = Rate / 2}));
    const std::string before = CrashLog();
    EXPECT_EQ(CallString("Waves", waves, level->GetPeer(), "fifo.wav"),
              "id 0 playing false length 0.0 of file 0.5 | id 0 playing false length 0.0 | stopped false | "
              "missing 0 0.5");
    EXPECT_EQ(CountOf(CrashLog().substr(before.size()),
                      "WARNING: GameObject.GetWaveDuration: the sound fifo.wav is not read: fifo.wav is there, but it "
                      "is a FIFO; the stand-in data/interface/default.wav plays in its place; called from "
                      "WorldSound.Waves::10\n"),
              1u)
        << CrashLog().substr(before.size());
    delete level;
}

// A list of sound templates with several files the engine cannot play: each is told to the
// Java caller, not only the first.
TEST_F(CSoundVmTest, EachUnplayableFileOfASoundListIsToldToTheCaller)
{
    CLevel* level = NewLevel();
    SWaveFixture tone;
    tone.m_uFrames = Rate;
    tone.m_uFormatTag = 3;
    m_Folder.WriteFile("float.wav", MakeWaveFile(tone));
    m_Folder.WriteFile("text.wav", std::string("not a wave"));
    tone.m_uFormatTag = 1;
    tone.m_bNoData = true;
    m_Folder.WriteFile("silent.wav", MakeWaveFile(tone));
    tone.m_bNoData = false;
    tone.m_uCutBytes = uint32_t(Rate) * 2 + 4;
    m_Folder.WriteFile("cut.wav", MakeWaveFile(tone));
    // A name long enough that its refusal, which names it three times, runs past 512 bytes.
    const std::string longName = "missing-" + std::string(200, 'x') + ".wav";
    m_Folder.WriteFile("sounds.scr", "!Wave(s)\r\nWave(\"float.wav\")\r\nWave(\"tone.wav\")\r\n"
                                     "Wave(\"missing.wav\")\r\nWave(\"text.wav\")\r\nWave(\"silent.wav\")\r\n"
                                     "Wave(\"cut.wav\")\r\nWave(\"" +
                                         longName + "\")\r\n");
    const std::string before = CrashLog();
    JNIEnv* env = Env();
    {
        CJavaLocalFrame frame(env, 4);
        env->CallStaticVoidMethod(m_pSound, Method("LoadTemplates", "(LGameObject;Ljava/lang/String;)V"),
                                  level->GetPeer(), env->NewStringUTF("sounds.scr"));
        Manager().CheckJavaException();
    }
    const std::string logged = CrashLog().substr(before.size());
    for (const std::string& why :
         {std::string("the sound float.wav cannot be played: its format tag is 3, not PCM (1)"),
          std::string("the sound missing.wav was not found"),
          std::string("the sound text.wav cannot be played: it is no wave file"),
          std::string("the sound silent.wav cannot be played: it has no data chunk"),
          std::string("the sound cut.wav cannot be played: the file is broken: its last 4 bytes are too few for a "
                      "chunk, before its data chunk"),
          "the sound " + longName + " was not found"})
    {
        const std::string line = "WARNING: GameObject.LoadSoundTemplates: " + why;
        const size_t at = logged.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\nin\n" << logged;
        // The whole line, with its caller at the end.
        if (at != std::string::npos)
            EXPECT_NE(logged.substr(at, logged.find('\n', at) - at).find("; called from WorldSound.LoadTemplates::"),
                      std::string::npos);
    }
    // The long one's reason is whole, to its last words.
    const size_t at = logged.find("the sound " + longName);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(logged.substr(at, logged.find('\n', at) - at)
                  .find("then for the stand-in data/interface/default.wav; none of them is there; called from "),
              std::string::npos)
        << logged;
    delete level;
}

// A list that loads nothing at all is told to the caller, naming the list.
TEST_F(CSoundVmTest, ASoundListThatIsNotThereOrDoesNotParseIsToldToTheCaller)
{
    CLevel* level = NewLevel();
    m_Folder.WriteFile("broken.scr", "!Wave(s)\r\nWave(\"tone.wav\"\r\n");
    m_Folder.WriteFile("folder.scr/keep", "");
    MakeFifo(m_Folder.Path() + "/fifo.scr");
    const struct
    {
        const char* m_sList;
        const char* m_sWhy;
    } cases[] = {
        {"absent.scr", "the sound list absent.scr cannot be read: there is no such file, and no sound of it is "
                       "loaded; called from WorldSound.LoadTemplates::"},
        {"folder.scr", "the sound list folder.scr cannot be read: it is a folder, and no sound of it is "
                       "loaded; called from WorldSound.LoadTemplates::"},
        {"fifo.scr", "the sound list fifo.scr cannot be read: it is a FIFO, and no sound of it is loaded; called "
                     "from WorldSound.LoadTemplates::"},
        {"broken.scr", "the sound list broken.scr does not parse, and no sound of it is loaded; called from "
                       "WorldSound.LoadTemplates::"},
    };
    JNIEnv* env = Env();
    for (const auto& test : cases)
    {
        const std::string before = CrashLog();
        {
            CJavaLocalFrame frame(env, 4);
            env->CallStaticVoidMethod(m_pSound, Method("LoadTemplates", "(LGameObject;Ljava/lang/String;)V"),
                                      level->GetPeer(), env->NewStringUTF(test.m_sList));
            Manager().CheckJavaException();
        }
        const std::string logged = CrashLog().substr(before.size());
        EXPECT_NE(logged.find("WARNING: GameObject.LoadSoundTemplates: " + std::string(test.m_sWhy)),
                  std::string::npos)
            << test.m_sList << ":\n" << logged;
    }
    EXPECT_EQ(g_pSoundMixer->GetTemplates(), nullptr);
    delete level;
}

TEST_F(CSoundVmTest, AnAttachedSoundFollowsItsMovingObjectUntilAllSoundsAreDeleted)
{
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 16);
    CLevel* level = NewLevel();
    auto* carrier = Create<CControlObject>("WorldProbe", level, "carrier");
    ASSERT_NE(carrier, nullptr);
    jmethodID attach = Method("Attach", "(LControlObject;Ljava/lang/String;)I");
    jmethodID moveTo = Method("MoveTo", "(LControlObject;FFF)V");
    jmethodID isPlaying = Method("IsSoundPlaying", "(LControlObject;I)Z");
    jmethodID deleteAll = Method("DeleteAllSounds", "(LGameObject;)V");
    const jint handle = env->CallStaticIntMethod(m_pSound, attach, carrier->GetPeer(), env->NewStringUTF("tone.wav"));
    Manager().CheckJavaException();
    ASSERT_NE(handle, 0);

    // Right of the listener, then left: the sound follows at the object's next update.
    const struct
    {
        float m_fX;
        bool m_bRightLouder;
    } path[] = {{3000.0f, true}, {-3000.0f, false}, {2500.0f, true}};
    for (const auto& step : path)
    {
        env->CallStaticVoidMethod(m_pSound, moveTo, carrier->GetPeer(), step.m_fX, 0.0f, 1000.0f);
        Manager().CheckJavaException();
        carrier->Update(0.1f);
        Frame();
        const auto [left, right] = Frame();
        EXPECT_EQ(right > 4.0 * left, step.m_bRightLouder) << step.m_fX << ": " << left << " / " << right;
        EXPECT_EQ(left > 4.0 * right, !step.m_bRightLouder) << step.m_fX;
        EXPECT_TRUE(env->CallStaticBooleanMethod(m_pSound, isPlaying, carrier->GetPeer(), handle));
        Manager().CheckJavaException();
    }

    // DeleteAllSounds frees it: the object's handle names nothing, and the object lets go of it.
    env->CallStaticVoidMethod(m_pSound, deleteAll, level->GetPeer());
    Manager().CheckJavaException();
    EXPECT_EQ(g_pSoundMixer->GetSounds(), nullptr);
    EXPECT_FALSE(env->CallStaticBooleanMethod(m_pSound, isPlaying, carrier->GetPeer(), handle));
    Manager().CheckJavaException();
    carrier->Update(0.1f);
    EXPECT_EQ(carrier->GetAttachedSoundCount(), 0);
    Frame();
    const auto [left, right] = Frame();
    EXPECT_LT(left + right, 2.0);
    delete level;
}

TEST_F(CSoundVmTest, PlaySoundAtObjectsAndPointsWithClampedVolumes)
{
    JNIEnv* env = Env();
    CLevel* level = NewLevel();
    auto* object = Create<CControlObject>("WorldProbe", level, "source");
    object->SetWorldPosition({700, 0, 0});
    jmethodID play = Method("Play", "(LGameObject;Ljava/lang/String;FLVector;)V");
    CSoundMixer& mixer = *g_pSoundMixer;
    // Where the listener was left: the level plays there.
    mixer.AddListener();
    mixer.SetListenerPosition({-500, 0, 0});
    mixer.Update();

    const struct
    {
        jobject m_pAt;
        float m_fVolume;  // < 0: the form without one
        bool m_bPoint;
        CVector3 m_vPosition;  // mixer units
        float m_fExpectedVolume;
    } cases[] = {
        {object->GetPeer(), -1.0f, false, {7, 0, 0}, 1.0f},
        {level->GetPeer(), -1.0f, false, {-5, 0, 0}, 1.0f},
        {object->GetPeer(), 2.0f, false, {7, 0, 0}, 1.0f},
        {level->GetPeer(), 0.0f, false, {-5, 0, 0}, 0.0f},
        {object->GetPeer(), 0.25f, true, {1, 2, 3}, 0.25f},
    };
    for (const auto& test : cases)
    {
        CJavaLocalFrame frame(env, 8);
        jobject point = test.m_bPoint ? NewVector(100, 200, 300) : nullptr;
        env->CallStaticVoidMethod(m_pSound, play, test.m_pAt, env->NewStringUTF("tone.wav"), test.m_fVolume, point);
        Manager().CheckJavaException();
        CSoundEffect* sound = mixer.GetSounds();
        ASSERT_NE(sound, nullptr);
        EXPECT_TRUE(sound->GetFlags() & CSoundEffect::FlagOneShot);
        EXPECT_FLOAT_EQ(sound->GetPosition().x, test.m_vPosition.x);
        EXPECT_FLOAT_EQ(sound->GetPosition().y, test.m_vPosition.y);
        EXPECT_FLOAT_EQ(sound->GetPosition().z, test.m_vPosition.z);
        EXPECT_FLOAT_EQ(sound->GetVolume(), test.m_fExpectedVolume);
        mixer.DeleteSound(sound);
    }

    // A name longer than 1,023 bytes is refused by name, and plays nothing.
    const std::string before = CrashLog();
    jmethodID playLongName = Method("PlayLongName", "(LGameObject;)V");
    env->CallStaticVoidMethod(m_pSound, playLongName, level->GetPeer());
    Manager().CheckJavaException();
    EXPECT_NE(CrashLog().substr(before.size()).find("WARNING: GameObject.PlaySound: the sound name is 1100 bytes "
                                                    "long; at most 1023 fit; called from WorldSound.PlayLongName::"),
              std::string::npos)
        << CrashLog().substr(before.size());
    EXPECT_EQ(mixer.GetSounds(), nullptr);

    // A sound that is nowhere: the engine's line, then where it was looked for, under the native
    // and its caller.
    const std::string missing = CrashLog();
    CJavaLocalFrame frame(env, 8);
    env->CallStaticVoidMethod(m_pSound, play, level->GetPeer(), env->NewStringUTF("nosuch"), -1.0f, nullptr);
    Manager().CheckJavaException();
    std::ifstream source(SourceDir() + "/tests/world/java/WorldSound.java");
    int line = 0;
    std::string text;
    for (int number = 1; std::getline(source, text) && line == 0; ++number)
        line = text.find("at.PlaySound(file);") != std::string::npos ? number : 0;
    EXPECT_EQ(CrashLog().substr(missing.size()),
              "[LoadWave] cannot open file nosuch\n"
              "WARNING: GameObject.PlaySound: the sound nosuch was not found: looked for nosuch and nosuch.wav in the "
              "game folder, data/sounds/ and sounds/ (names are matched without regard to case), then for the "
              "stand-in data/interface/default.wav; none of them is there; called from WorldSound.Play::" +
                  std::to_string(line) + "\n[CSoundEffectDS3D] wave data is not loaded\n");
    EXPECT_EQ(mixer.GetSounds(), nullptr);
    delete level;
}

// A wave whose data chunk holds no sample frame plays nothing from PlaySound or PlayWave, and each
// native's Java caller hears why once for the file, however often the game asks for it.
TEST_F(CSoundVmTest, AWaveWithoutASampleFrameIsToldToTheCallerOnce)
{
    CLevel* level = NewLevel();
    m_Folder.WriteFile("empty.wav", MakeWaveFile(SWaveFixture {}));
    JNIEnv* env = Env();
    jmethodID play = Method("Play", "(LGameObject;Ljava/lang/String;FLVector;)V");
    const std::string before = CrashLog();
    for (int call = 0; call < 3; ++call)
    {
        // Each line in full whenever it is said, not counted as a repeat.
        ForgetCrashLogRepeats();
        CJavaLocalFrame frame(env, 8);
        env->CallStaticVoidMethod(m_pSound, play, level->GetPeer(), env->NewStringUTF("empty.wav"), -1.0f, nullptr);
        Manager().CheckJavaException();
        EXPECT_EQ(CallString("Waves", "(LGameObject;Ljava/lang/String;)Ljava/lang/String;", level->GetPeer(),
                             "empty.wav"),
                  "id 0 playing false length 0.0 of file 0.0 | id 0 playing false length 0.0 | stopped false | "
                  "missing 0 0.0");
    }
    EXPECT_EQ(g_pSoundMixer->GetSounds(), nullptr);
    EXPECT_EQ(g_pSoundMixer->GetStreams(), nullptr);
    const std::string logged = CrashLog().substr(before.size());
    EXPECT_EQ(CountOf(logged, "empty.wav cannot be played"), 2u) << logged;
    EXPECT_EQ(CountOf(logged, "WARNING: GameObject.PlaySound: the sound empty.wav cannot be played: its data chunk "
                              "holds 0 bytes, not one whole sample frame; called from WorldSound.Play::"),
              1u)
        << logged;
    EXPECT_EQ(CountOf(logged, "WARNING: GameObject.PlayWave: the wave empty.wav cannot be played: its data chunk "
                              "holds 0 bytes, not one whole sample frame; called from WorldSound.Waves::8\n"),
              1u)
        << logged;
    delete level;
}

TEST_F(CSoundVmTest, WithoutACDDriveTheCDNativesDoNothing)
{
    CLevel* level = NewLevel();
    const std::string before = CrashLog();
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 8);
    jmethodID cd = Method("CD", "(LGameObject;)Ljava/lang/String;");
    auto text = static_cast<jstring>(env->CallStaticObjectMethod(m_pSound, cd, level->GetPeer()));
    Manager().CheckJavaException();
    EXPECT_EQ(JavaStringToUtf8(env, text), "initialised false");
    const std::string logged = CrashLog().substr(before.size());
    EXPECT_NE(logged.find("[CBackgroundMusic] cannot open file missing.wav"), std::string::npos) << logged;
    EXPECT_FALSE(IsBackgroundMusicPlaying());
    delete level;
}

TEST_F(CSoundVmTest, JavaStartsTheCDPlayerAndItsReceiverHearsOfAnOpenDoorUntilItIsDeleted)
{
    const SCDScene scene = MakeCDScene();
    const std::shared_ptr<SCDScript>& script = scene.m_pScript;
    CLevel* level = scene.m_pLevel;
    CGSObject* receiver = scene.m_pReceiver;
    TakeJavaCalls();

    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 8);
    jmethodID start = Method("CDStart", "(LGameObject;LGameObject;)Ljava/lang/String;");
    auto text =
        static_cast<jstring>(env->CallStaticObjectMethod(m_pSound, start, level->GetPeer(), receiver->GetPeer()));
    Manager().CheckJavaException();
    EXPECT_EQ(JavaStringToUtf8(env, text), "initialised true");
    auto step = [](int64_t milliseconds) {
        CClock::AdvanceManual(milliseconds * Millisecond);
        CDMusicUpdate();
    };
    step(100);
    // Track 2 from its start (two seconds of lead-in, then the data track) to its end.
    ASSERT_FALSE(script->m_asCalls.empty());
    EXPECT_EQ(script->m_asCalls.back(), "play 900-1050");

    // Into track 3, Java asks for the group again without a name: it starts over from track 2.
    step(2500);
    EXPECT_EQ(script->m_asCalls.back(), "play 1050-1275");
    const std::string before = CrashLog();
    jmethodID replay = Method("CDReplay", "(LGameObject;)V");
    env->CallStaticVoidMethod(m_pSound, replay, level->GetPeer());
    Manager().CheckJavaException();
    EXPECT_EQ(CrashLog().substr(before.size()), "");
    step(100);
    EXPECT_EQ(script->m_asCalls.back(), "play 900-1050");

    // The door opens: the receiver hears -6 at every check, every 500 ms, then the game once the
    // receiver is gone.
    script->m_bDoorOpen = true;
    for (int i = 0; i < 3; ++i)
        step(500);
    EXPECT_EQ(TakeJavaCalls(), "receiver -6;receiver -6;receiver -6");
    receiver->Delete();
    step(500);
    EXPECT_EQ(TakeJavaCalls(), "game -6");

    EndCDScene(scene);
}

// Java pauses the music (CDStop) and asks for a group, another or (null) the same again: the
// drive is stopped and the group plays from its first track, track after track, and the ends of
// the tracks are no trouble to tell. The paused drive refused the group's track and the music
// stayed silent; and every track's end was told as OnCDBadStatus(-1).
TEST_F(CSoundVmTest, AGroupJavaAsksForWhilePausedPlaysAndTheReceiverHearsNothing)
{
    const SCDScene scene = MakeCDScene();
    const std::shared_ptr<SCDScript>& script = scene.m_pScript;
    CLevel* level = scene.m_pLevel;
    CGSObject* receiver = scene.m_pReceiver;
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 8);
    env->CallStaticObjectMethod(m_pSound, Method("CDStart", "(LGameObject;LGameObject;)Ljava/lang/String;"),
                                level->GetPeer(), receiver->GetPeer());
    Manager().CheckJavaException();
    TakeJavaCalls();
    // Frames of 100 ms; the drive's calls meanwhile.
    size_t seen = script->m_asCalls.size();
    auto run = [&](int64_t milliseconds) {
        for (int64_t done = 0; done < milliseconds; done += 100)
        {
            CClock::AdvanceManual(100 * Millisecond);
            CDMusicUpdate();
        }
        std::string calls;
        for (; seen < script->m_asCalls.size(); ++seen)
            calls += script->m_asCalls[seen] + ";";
        return calls;
    };
    // menu: track 2 (900-1050), then track 3 (1050-1275) 2.5 s later.
    EXPECT_EQ(run(2600), "play 900-1050;play 1050-1275;");
    jmethodID pauseAndPlay = Method("CDPauseAndPlay", "(LGameObject;Ljava/lang/String;)V");
    const std::string before = CrashLog();
    for (const char* group : {"level", static_cast<const char*>(nullptr)})
    {
        SCOPED_TRACE(group ? group : "null");
        run(1000);
        env->CallStaticVoidMethod(m_pSound, pauseAndPlay, level->GetPeer(), group ? env->NewStringUTF(group) : nullptr);
        Manager().CheckJavaException();
        // level: track 3, again after 3.5 s.
        EXPECT_EQ(run(7100), "pause;stop;play 1050-1275;play 1050-1275;play 1050-1275;");
    }
    EXPECT_EQ(TakeJavaCalls(), "");
    EXPECT_EQ(CrashLog().substr(before.size()), "");

    EndCDScene(scene);
}
} // namespace

