// What every mixer shares: the listener table, volumes and their clamps, templates shared by
// their instances, one-shot sounds, stream ids, sound lists, the silent mixer and the factory.
#include "SoundTestSupport.h"

#include "core/InternString.h"
#include "core/Log.h"
#include "platform/HandleTable.h"
#include "sound/SoundMixerA3D.h"
#include "sound/SoundMixerDS3D.h"
#include "sound/SoundMixerSilent.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

class CSoundMixerTest : public CSoundTest
{
};

void ExpectVector(const CVector3& actual, const CVector3& expected, const char* what)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
    EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
}

TEST_F(CSoundMixerTest, TheListenerTableFillsUpToTenEntriesAFrame)
{
    CSoundMixer& mixer = MakeMixer();
    // Before any frame: the origin, facing +z with +y up.
    ExpectVector(mixer.GetListener(0).m_vPosition, {0, 0, 0}, "start position");
    ExpectVector(mixer.GetListener(0).m_vFront, {0, 0, 1}, "start front");
    ExpectVector(mixer.GetListener(0).m_vUp, {0, 1, 0}, "start up");

    // Nothing is placed before the frame's first AddListener.
    mixer.SetListenerPosition({500, 0, 0});
    ExpectVector(mixer.GetListener(0).m_vPosition, {0, 0, 0}, "before AddListener");

    for (int i = 0; i < 10; ++i)
    {
        EXPECT_TRUE(mixer.AddListener()) << i;
        mixer.SetListenerPosition({100.0f * float(i + 1), 0, 0});
    }
    EXPECT_FALSE(mixer.AddListener());
    EXPECT_EQ(mixer.GetListenerCount(), 10);
    // The eleventh goes to the tenth entry; positions in mixer units (world / 100).
    mixer.SetListenerPosition({-300, 200, 100});
    mixer.SetListenerOrientation({1, 0, 0}, {0, 0, 1});
    ExpectVector(mixer.GetListener(9).m_vPosition, {-3, 2, 1}, "tenth entry");
    ExpectVector(mixer.GetListener(9).m_vFront, {1, 0, 0}, "tenth front");
    ExpectVector(mixer.GetListener(0).m_vPosition, {1, 0, 0}, "first entry");
    // Where "at the listener" is: the entry at the count (the tenth when all are used), in world
    // units.
    ExpectVector(mixer.GetListenerWorldPosition(), {-300, 200, 100}, "listener in world units");

    mixer.Update();
    EXPECT_EQ(mixer.GetListenerCount(), 0);
    ExpectVector(mixer.GetListenerWorldPosition(), {100, 0, 0}, "after the frame, entry 0 as it was");

    // Views driving the listener: two make the multi-listener mode, popping one ends it.
    EXPECT_FALSE(mixer.PushListener());
    EXPECT_TRUE(mixer.PushListener());
    EXPECT_TRUE(mixer.IsMultiListener());
    EXPECT_FALSE(mixer.PopListener());
    EXPECT_FALSE(mixer.IsMultiListener());
}

TEST_F(CSoundMixerTest, VolumesFrequenciesAndTheDistanceFactorAreClamped)
{
    CSoundMixer& mixer = MakeMixer();
    WriteWave("tone.wav");
    CSoundEffect* sound = mixer.CreateSound("tone.wav");
    ASSERT_NE(sound, nullptr);
    const struct
    {
        float m_fGiven;
        float m_fVolume;
        float m_fFrequency;
    } cases[] = {
        {1.5f, 1.0f, 1.5f}, {-0.2f, 0.0f, 1.0f}, {0.25f, 0.25f, 0.25f}, {0.0f, 0.0f, 1.0f},
        {7.0f, 1.0f, 5.0f}, {NaN, 0.0f, 1.0f},  {1.0f, 1.0f, 1.0f},
    };
    for (const auto& test : cases)
    {
        mixer.SetVolume(test.m_fGiven);
        EXPECT_EQ(mixer.GetVolume(), test.m_fVolume) << test.m_fGiven;
        mixer.SetMusicVolume(test.m_fGiven);
        EXPECT_EQ(mixer.GetMusicVolume(), test.m_fVolume) << test.m_fGiven;
        EXPECT_TRUE(mixer.GetVolumeChanged());
        sound->SetVolume(test.m_fGiven);
        EXPECT_EQ(sound->GetVolume(), test.m_fVolume) << test.m_fGiven;
        sound->SetFrequency(test.m_fGiven);
        EXPECT_EQ(sound->GetFrequency(), test.m_fFrequency) << test.m_fGiven;
    }
    Frame();
    EXPECT_FALSE(mixer.GetVolumeChanged());
    // Every instance at once, given to the device there and then.
    CSoundEffect* other = mixer.CreateSound("tone.wav");
    other->SetVolume(0.9f);
    mixer.SetAllSoundsVolume(0.3f);
    for (CSoundEffect* each : {sound, other})
    {
        EXPECT_FLOAT_EQ(each->GetVolume(), 0.3f);
        EXPECT_FALSE(each->GetFlags() & CSoundEffect::FlagVolumeChanged);
    }

    // A factor every position would be divided by must be above 0: others keep the old one.
    TakeConsole();
    for (float factor : {0.0f, -5.0f, NaN, std::numeric_limits<float>::infinity()})
    {
        mixer.SetDistanceFactor(factor);
        EXPECT_EQ(mixer.GetDistanceFactor(), 100.0f) << factor;
        EXPECT_FLOAT_EQ(mixer.GetInverseDistanceFactor(), 0.01f) << factor;
    }
    EXPECT_NE(TakeConsole().find("[CSoundMixer] distance factor 0 refused"), std::string::npos);
    mixer.SetDistanceFactor(50.0f);
    EXPECT_FLOAT_EQ(mixer.GetInverseDistanceFactor(), 0.02f);
}

TEST_F(CSoundMixerTest, PlayLoopsOnlyASoundNotPlayingAndLoopingStaysOn)
{
    CSoundMixer& mixer = MakeMixer();
    WriteWave("tone.wav");
    CSoundEffect* once = mixer.CreateSound("tone.wav");
    once->Play(false);
    EXPECT_TRUE(once->IsPlaying());
    once->Play(true);
    EXPECT_FALSE(once->GetFlags() & CSoundEffect::FlagLooping) << "Play(true) on a playing sound";
    Frame();
    once->Play(true);
    EXPECT_FALSE(once->GetFlags() & CSoundEffect::FlagLooping);

    CSoundEffect* loop = mixer.CreateSound("tone.wav");
    EXPECT_TRUE(loop->GetFlags() & CSoundEffect::FlagNeverStarted);
    loop->Play(true);
    EXPECT_FALSE(loop->GetFlags() & CSoundEffect::FlagNeverStarted);
    Frame();
    loop->Stop();
    Frame();
    EXPECT_FALSE(loop->IsPlaying());
    loop->Play(false);
    EXPECT_TRUE(loop->GetFlags() & CSoundEffect::FlagLooping) << "Play(false) after Play(true)";
}

TEST_F(CSoundMixerTest, InstancesShareTheirTemplateWhichKeepsItsRanges)
{
    CSoundMixer& mixer = MakeMixer();
    WriteWave("tone.wav");
    CSoundEffect* first = mixer.CreateSound("tone.wav", 500.0f, 3000.0f);
    // The file is read once: gone now, the name still makes sounds.
    std::remove((m_Folder.Path() + "/tone.wav").c_str());
    CSoundEffect* second = mixer.CreateSound("TONE.WAV");
    CSoundEffect* third = mixer.CreateSound("tone.wav", 1.0f, 2.0f);
    ASSERT_TRUE(first && second && third);
    ASSERT_NE(mixer.GetTemplates(), nullptr);
    EXPECT_EQ(mixer.GetTemplates()->GetNext(), nullptr);
    // Ranges of the template, in mixer units, whatever the later call asked.
    for (CSoundEffect* sound : {first, second, third})
    {
        EXPECT_FLOAT_EQ(sound->m_fMinDistance, 5.0f);
        EXPECT_FLOAT_EQ(sound->m_fMaxDistance, 30.0f);
        EXPECT_NE(sound->GetHandle(), 0);
        EXPECT_EQ(CSoundEffect::FromHandle(sound->GetHandle()), sound);
    }
    EXPECT_EQ(mixer.CreateSound(InternString("tone.wav"))->GetName(), first->GetName());

    // DeleteAllSounds frees the instances (their handles name nothing) and keeps the template.
    const int32_t handle = first->GetHandle();
    mixer.DeleteAllSounds();
    EXPECT_EQ(mixer.GetSounds(), nullptr);
    EXPECT_EQ(CSoundEffect::FromHandle(handle), nullptr);
    EXPECT_NE(mixer.CreateSound("tone.wav"), nullptr);

    // A name no file answers to makes nothing, and says so.
    TakeConsole();
    EXPECT_EQ(mixer.PlaySound("missing.wav"), nullptr);
    EXPECT_EQ(mixer.CreateSound(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_NE(TakeConsole().find("[CSoundMixerDS3D] Cannot create sound template for missing.wav"), std::string::npos);
}

TEST_F(CSoundMixerTest, AOneShotSoundGoesAtTheFirstUpdateAfterItStopped)
{
    CSoundMixer& mixer = MakeMixer();
    WriteWave("short.wav", {}, 0.05f);
    WriteWave("long.wav");
    CSoundEffect* older = mixer.CreateSound("long.wav");
    older->Play(true);
    CSoundEffect* once = mixer.PlaySound("short.wav");
    ASSERT_NE(once, nullptr);
    const int32_t handle = once->GetHandle();
    CSoundEffect* newer = mixer.CreateSound("long.wav");
    newer->Play(true);
    Frame();
    EXPECT_EQ(CSoundEffect::FromHandle(handle), once);
    Render(Rate / 10);
    Frame();
    EXPECT_EQ(CSoundEffect::FromHandle(handle), nullptr);
    // The others stay, in order.
    EXPECT_EQ(mixer.GetSounds(), newer);
    EXPECT_EQ(newer->GetNext(), older);
}

TEST_F(CSoundMixerTest, StreamIdsStartAtOneAndAreNeverReused)
{
    CSoundMixer& mixer = MakeMixer();
    WriteWave("music.wav");
    EXPECT_EQ(mixer.FindStream(0), nullptr);
    CStreamingSound* one = mixer.CreateStreamingSound("music.wav", false);
    CStreamingSound* two = mixer.CreateMP3StreamingSound("music.wav", true);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->GetId(), 1);
    EXPECT_EQ(two->GetId(), 2);
    EXPECT_EQ(mixer.FindStream(2), two);
    mixer.DeleteStream(two);
    EXPECT_EQ(mixer.FindStream(2), nullptr);
    EXPECT_EQ(mixer.CreateStreamingSound("absent.wav", true), nullptr);
    EXPECT_EQ(mixer.CreateStreamingSound("music.wav", true)->GetId(), 4);
    mixer.DeleteAllSounds();
    EXPECT_EQ(mixer.FindStream(1), nullptr);
    EXPECT_EQ(mixer.GetStreams(), nullptr);
}

TEST_F(CSoundMixerTest, SoundListsMakeATemplateForEachStatement)
{
    CSoundMixer& mixer = MakeMixer();
    WriteWave("a.wav");
    WriteWave("b.wav");
    m_Folder.WriteFile("list.scr",
                       "!Wave(s)\r\n!WaveMinMax(s,f,f)\r\n!Other(s)\r\n"
                       "Wave(\"a.wav\")\r\n"
                       "WaveMinMax(\"b.wav\", 100.0, 2000.0)\r\n"
                       "Wave(\"missing.wav\")\r\n"
                       "Other(\"a.wav\")\r\n"
                       "Wave(\"A.wav\")\r\n"
                       // Ranges declared as ints count as 0, as lists written for the engine expect.
                       "!WaveMinMax(s,i,i)\r\n"
                       "WaveMinMax(\"b.wav\", 300, 4000)\r\n");
    const CInternedString* names[3] = {};
    ASSERT_EQ(mixer.LoadSoundList("list.scr", names, 3), 4);
    EXPECT_STREQ(names[0]->GetText(), "a.wav");
    EXPECT_STREQ(names[1]->GetText(), "b.wav");
    EXPECT_STREQ(names[2]->GetText(), "A.wav");
    const std::string console = TakeConsole();
    EXPECT_NE(console.find("[CSoundMixer] loading missing.wav"), std::string::npos);
    // Named once for the statement, in "crash.log".
    const std::string warning = "[CSoundMixer] WARNING: list.scr: the ranges of WaveMinMax(\"b.wav\") are ints and "
                                "count as 0; declare the ranges f: !WaveMinMax(s,f,f)\n";
    const std::string log = m_Folder.ReadFile("crash.log");
    EXPECT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_EQ(log.find(warning), log.rfind(warning));

    // Four templates, newest first; a name made twice finds the newer.
    int templates = 0;
    for (CSoundEffect* sound = mixer.GetTemplates(); sound; sound = sound->GetNext())
        ++templates;
    EXPECT_EQ(templates, 4);
    CSoundEffect* b = mixer.CreateSound("b.wav");
    EXPECT_FLOAT_EQ(b->m_fMinDistance, 0.0f);
    EXPECT_FLOAT_EQ(b->m_fMaxDistance, 0.0f);
    CSoundEffect* a = mixer.CreateSound("a.wav");
    EXPECT_FLOAT_EQ(a->m_fMinDistance, 20.0f);
    EXPECT_FLOAT_EQ(a->m_fMaxDistance, 100.0f);
    EXPECT_STREQ(a->GetName(), "A.wav");

    // Unloading takes the "Wave" names' templates and instances.
    const int32_t handle = a->GetHandle();
    mixer.UnloadSoundList("list.scr");
    EXPECT_EQ(CSoundEffect::FromHandle(handle), nullptr);
    templates = 0;
    for (CSoundEffect* sound = mixer.GetTemplates(); sound; sound = sound->GetNext())
        ++templates;
    EXPECT_EQ(templates, 2);
    EXPECT_EQ(mixer.LoadSoundList("absent.scr"), 0);
}

class CFakeAVIStream : public CAVIAudioStream
{
public:
    bool GetFormat(SWaveFormat& format) override
    {
        format = {1, 1, 22050, 44100, 2, 16, 0};
        return true;
    }
    uint32_t GetLength() override { return 11025; }
    uint32_t Read(uint32_t, uint32_t frames, uint8_t* buffer, uint32_t) override
    {
        for (uint32_t i = 0; i < frames; ++i)
        {
            const int16_t sample = (i / 10) % 2 ? 8000 : -8000;
            std::memcpy(buffer + 2 * i, &sample, 2);
        }
        return frames;
    }
    void Release() override { ++m_iReleased; }

    int m_iReleased = 0;
};

TEST_F(CSoundMixerTest, TheSilentMixerKeepsNothing)
{
    CSoundMixer& mixer = MakeMixer(0);
    ASSERT_NE(dynamic_cast<CSoundMixerSilent*>(&mixer), nullptr);
    WriteWave("tone.wav");
    EXPECT_EQ(mixer.PlaySound("tone.wav"), nullptr);
    EXPECT_EQ(mixer.CreateSound("tone.wav", 1.0f, 2.0f), nullptr);
    EXPECT_EQ(mixer.CreateTemplate("tone.wav", 1.0f, 2.0f), nullptr);
    EXPECT_EQ(mixer.CreateStreamingSound("tone.wav", false), nullptr);
    EXPECT_EQ(mixer.LoadSoundList("absent.scr"), 0);
    CFakeAVIStream stream;
    EXPECT_EQ(mixer.CreateAVISound(&stream), nullptr);
    EXPECT_EQ(stream.m_iReleased, 1);
    mixer.SetVolume(0.5f);
    EXPECT_EQ(mixer.GetVolume(), 0.5f);
    // Its update does nothing: the listener count only grows, to ten.
    for (int frame = 0; frame < 12; ++frame)
    {
        mixer.AddListener();
        mixer.Update();
    }
    EXPECT_EQ(mixer.GetListenerCount(), 10);
    EXPECT_TRUE(mixer.GetVolumeChanged());
    EXPECT_EQ(mixer.GetTemplates(), nullptr);
    EXPECT_EQ(mixer.GetSounds(), nullptr);
}

TEST_F(CSoundMixerTest, TheAudioAPIPicksTheMixer)
{
    const struct
    {
        int m_iAPI;
        const char* m_sKind;
    } cases[] = {{0, "silent"}, {1, "A3D"}, {2, "A3D"}, {3, "3D"}, {4, "A3D"}, {5, "none"}, {-1, "none"}};
    for (const auto& test : cases)
    {
        ASSERT_TRUE(CAudioDevice::BeginLoopback({}));
        SetSoundMixerConfig(Rate, test.m_iAPI, false, false);
        CreateSoundMixer(nullptr, 100.0f, 8);
        const char* kind = !g_pSoundMixer                                         ? "none"
                           : dynamic_cast<CSoundMixerSilent*>(g_pSoundMixer)      ? "silent"
                           : dynamic_cast<CSoundMixerA3D*>(g_pSoundMixer)         ? "A3D"
                           : dynamic_cast<CSoundMixerDS3D*>(g_pSoundMixer)        ? "3D"
                                                                                  : "?";
        EXPECT_STREQ(kind, test.m_sKind) << test.m_iAPI;
        if (g_pSoundMixer)
        {
            EXPECT_EQ(g_pSoundMixer->GetDistanceFactor(), 100.0f);
        }
        delete g_pSoundMixer;
        EXPECT_EQ(g_pSoundMixer, nullptr);
        CAudioDevice::EndLoopback();
    }
}

// Several views: each sound's gain is the loudest of the listeners' (both positional mixers),
// and the A3D mixer keeps its listener at the origin meanwhile.
TEST_F(CSoundMixerTest, SeveralListenersGiveEachSoundItsLoudestGain)
{
    for (int api : {3, 4})
    {
        CSoundMixer& mixer = MakeMixer(api);
        WriteWave("tone.wav");
        CSoundEffect* sound = mixer.CreateSound("tone.wav");
        sound->SetPosition({4000, 0, 0});
        sound->Play(true);
        mixer.PushListener();
        mixer.PushListener();
        mixer.AddListener();
        mixer.SetListenerPosition({0, 0, 0});
        mixer.AddListener();
        mixer.SetListenerPosition({5000, 0, 0});
        mixer.Update();
        // 40 units from the first (0.75 of the way in from 20 to 100), 10 from the second (full).
        EXPECT_FLOAT_EQ(sound->GetGain(), 1.0f) << api;
        mixer.AddListener();
        mixer.SetListenerPosition({0, 0, 0});
        mixer.Update();
        EXPECT_FLOAT_EQ(sound->GetGain(), 0.75f) << api;
        delete g_pSoundMixer;
        CAudioDevice::EndLoopback();
    }
}

// A wave whose data chunk holds less than one sample frame makes no sound, in either mixer, and
// says why once for the file however often it is asked for; a new mixer says it once again.
TEST_F(CSoundMixerTest, AWaveWithoutOneSampleFrameSaysWhyOnceAMixer)
{
    const SWaveFixture stereo16 = {.m_uChannels = 2};
    m_Folder.WriteFile("empty.wav", MakeWaveFile(stereo16));
    m_Folder.WriteFile("three.wav", MakeWaveFile(stereo16, {1, 2, 3}));
    const struct
    {
        const char* m_sFile;
        const char* m_sWhy;
    } waves[] = {
        {"empty.wav", "WARNING: the sound empty.wav cannot be played: its data chunk holds 0 bytes, not one whole "
                      "sample frame\n"},
        {"three.wav", "WARNING: the sound three.wav cannot be played: its data chunk holds 3 bytes, not one whole "
                      "sample frame\n"},
    };
    for (const int api : {3, 4, 3})
    {
        SCOPED_TRACE(api);
        CSoundMixer& mixer = MakeMixer(api);
        TakeConsole();
        for (int call = 0; call < 3; ++call)
            for (const auto& wave : waves)
            {
                // Each line in full whenever it is said, not counted as a repeat.
                ForgetCrashLogRepeats();
                EXPECT_EQ(mixer.PlaySound(wave.m_sFile), nullptr);
                EXPECT_EQ(mixer.CreateSound(wave.m_sFile, 1.0f, 2.0f), nullptr);
            }
        const std::string console = TakeConsole();
        for (const auto& wave : waves)
            EXPECT_EQ(CountOf(console, wave.m_sWhy), 1u) << console;
        EXPECT_EQ(mixer.GetTemplates(), nullptr);
        EXPECT_EQ(mixer.GetSounds(), nullptr);
    }
}

// A3D takes positions in mixer units: (100, 0, 0) with the factor 100 is (1, 0, 0).
TEST_F(CSoundMixerTest, TheA3DMixerGivesPositionsInMixerUnits)
{
    CSoundMixer& mixer = MakeMixer(4);
    WriteWave("tone.wav");
    CSoundEffect* sound = mixer.CreateSound("tone.wav");
    ASSERT_NE(sound, nullptr);
    sound->SetPosition({100, 0, 0});
    ExpectVector(sound->GetPosition(), {1, 0, 0}, "A3D");
    EXPECT_FLOAT_EQ(sound->m_fMinDistance, 20.0f);
    // Asked to start, it counts as playing until the device starts it at the next update.
    sound->Play(false);
    EXPECT_TRUE(sound->IsPlaying());
    Frame();
    EXPECT_TRUE(sound->IsPlaying());
    sound->Stop();
    EXPECT_FALSE(sound->IsPlaying());
}
} // namespace
