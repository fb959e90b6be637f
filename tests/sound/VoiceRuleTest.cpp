// The 3D mixer's voice rule (only the channel count of sounds play, ranked by gain, volume and what
// is left of them) and the conversions its templates make.
#include "SoundTestSupport.h"

#include "sound/SoundMixerDS3D.h"

#include <cstring>

namespace
{
// Checks which sounds hold a real voice, and what is kept of the ones that lose theirs, by driving
// the mixer a frame at a time. A test writes a wave file, creates and starts sounds, and calls
// Frame, where the ranking takes effect; then it reads voices, flags and positions. Render moves
// the play cursors on between frames, so a test that needs played time renders first. The last
// tests read a created sound's format and bytes instead, to check the conversion.
class CVoiceRuleTest : public CSoundTest
{
protected:
    // The cast is unchecked: it holds because every test here makes its mixer with api 3, the 3D
    // mixer.
    static CSoundEffectDS3D* DS3D(CSoundEffect* sound) { return static_cast<CSoundEffectDS3D*>(sound); }
    static bool HasVoice(CSoundEffect* sound) { return DS3D(sound)->GetVoice() != nullptr; }
    static bool IsVirtual(CSoundEffect* sound) { return (sound->GetFlags() & CSoundEffect::FlagVirtual) != 0; }
};

TEST_F(CVoiceRuleTest, EightOfTwentyLoopingSoundsPlayAndAVoiceGoesToTheNextLoudest)
{
    CSoundMixer& mixer = MakeMixer(3, 8);
    WriteWave("loop.wav");
    // Nearest first: each 300 world units further out than the one before, all within range.
    std::vector<CSoundEffect*> sounds;
    for (int i = 0; i < 20; ++i)
    {
        CSoundEffect* sound = mixer.CreateSound("loop.wav");
        // The furthest, i = 19, stands at 7700, inside the default maximum of 10000, so sounds go
        // without a voice by rank and not by range.
        sound->SetPosition({2000.0f + 300.0f * float(i), 0, 0});
        sound->Play(true);
        sounds.push_back(sound);
    }
    Frame();
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ(HasVoice(sounds[i]), i < 8) << i;
        EXPECT_EQ(IsVirtual(sounds[i]), i >= 8) << i;
        // IsPlaying is required only of the eight with a voice; the others pass whatever it
        // returns.
        EXPECT_TRUE(sounds[i]->IsPlaying() || i >= 8) << i;
    }

    // The seventh goes out of range: the ninth takes its voice, from its start.
    Render(Rate / 5);
    Frame();
    // Index 7 is the last that held a voice and index 8 the first that did not, so exactly one
    // voice changes hands.
    sounds[7]->SetPosition({20000, 0, 0});
    Frame();
    EXPECT_FALSE(HasVoice(sounds[7]));
    EXPECT_TRUE(IsVirtual(sounds[7]));
    const uint32_t kept = DS3D(sounds[7])->GetPlayPosition();
    // Positions are in bytes: a fifth of a second is 4410 frames of 16-bit mono, 8820 bytes, and
    // the bound allows the cursor to lag by 512 frames (1024 bytes).
    EXPECT_GT(kept, 2u * uint32_t(Rate / 5) - 2u * 512u) << "the voice's place, kept";
    ASSERT_TRUE(HasVoice(sounds[8]));
    EXPECT_EQ(DS3D(sounds[8])->GetVoice()->GetPlayCursor(), 0u);

    // Back in range, it outranks the ninth again and goes on from where it was.
    Render(Rate / 10);
    Frame();
    sounds[7]->SetPosition({2000.0f + 300.0f * 7.0f, 0, 0});
    Frame();
    EXPECT_FALSE(HasVoice(sounds[8]));
    EXPECT_GT(DS3D(sounds[8])->GetPlayPosition(), 0u);
    ASSERT_TRUE(HasVoice(sounds[7]));
    // Exact equality works because nothing is rendered between the voice's return and this check.
    EXPECT_EQ(DS3D(sounds[7])->GetVoice()->GetPlayCursor(), kept);
}

TEST_F(CVoiceRuleTest, ASoundPlayedOnceWhileLouderOnesHoldEveryVoiceNeverPlays)
{
    CSoundMixer& mixer = MakeMixer(3, 2);
    WriteWave("loop.wav");
    for (int i = 0; i < 2; ++i)
        mixer.CreateSound("loop.wav")->Play(true);
    CSoundEffect* once = mixer.CreateSound("loop.wav");
    once->SetPosition({5000, 0, 0});
    once->Play(false);
    Frame();
    EXPECT_FALSE(HasVoice(once));
    // A sound played once gives up its start request when it gets no voice, unlike a looping one,
    // which goes on asking.
    EXPECT_FALSE(once->GetFlags() & (CSoundEffect::FlagStartRequested | CSoundEffect::FlagPlaying));
    Frame();
    EXPECT_FALSE(HasVoice(once));
    // Played through PlaySound, it is freed at once.
    const int32_t handle = mixer.PlaySound("loop.wav")->GetHandle();
    // The sound is reached through its handle, not a kept pointer: the next Frame frees it, and
    // the lookup then gives null.
    CSoundEffect::FromHandle(handle)->SetPosition({5000, 0, 0});
    Frame();
    EXPECT_EQ(CSoundEffect::FromHandle(handle), nullptr);
}

TEST_F(CVoiceRuleTest, ASoundNearItsEndRanksBelowTheSameSoundJustStarted)
{
    CSoundMixer& mixer = MakeMixer(3, 1);
    WriteWave("once.wav");
    CSoundEffect* old = mixer.CreateSound("once.wav");
    old->Play(false);
    Frame();
    // 19845 of the file's 22050 frames are played, which leaves a tenth of the sound.
    Render(Rate * 9 / 10);
    Frame();
    EXPECT_TRUE(HasVoice(old));
    CSoundEffect* fresh = mixer.CreateSound("once.wav");
    fresh->Play(false);
    Frame();
    EXPECT_NEAR(DS3D(old)->GetPriority(), 0.1f, 0.03f);
    // Gain, volume and the part left are all at their full value here, so the priority is 1,
    // against about 0.1 for the old sound.
    EXPECT_FLOAT_EQ(DS3D(fresh)->GetPriority(), 1.0f);
    EXPECT_TRUE(HasVoice(fresh));
    EXPECT_FALSE(HasVoice(old));
    // Having lost its voice, the sound played once ends here and does not wait for another.
    EXPECT_FALSE(old->IsPlaying());
}

TEST_F(CVoiceRuleTest, GainIsOneAtTheMinimumDistanceAndZeroFromTheMaximumOn)
{
    CSoundMixer& mixer = MakeMixer();
    WriteWave("loop.wav");
    // Default range 2000 to 10000 world units.
    const struct
    {
        float m_fX;
        float m_fGain;
        bool m_bVoice;
    } cases[] = {{0, 1, true}, {2000, 1, true}, {6000, 0.5f, true}, {10000, 0, false}, {15000, 0, false}};
    for (const auto& test : cases)
    {
        CSoundEffect* sound = mixer.CreateSound("loop.wav");
        sound->SetPosition({0, test.m_fX, 0});
        sound->Play(true);
        Frame();
        EXPECT_FLOAT_EQ(sound->GetGain(), test.m_fGain) << test.m_fX;
        EXPECT_EQ(HasVoice(sound), test.m_bVoice) << test.m_fX;
        EXPECT_EQ(IsVirtual(sound), !test.m_bVoice) << test.m_fX;
        mixer.DeleteSound(sound);
    }
}

TEST_F(CVoiceRuleTest, AnInstanceNotStartedGivesItsVoiceBackAndGetsANewOneWhenStarted)
{
    CSoundMixer& mixer = MakeMixer();
    WriteWave("loop.wav");
    CSoundEffect* sound = mixer.CreateSound("loop.wav");
    // Creation hands out a voice at once; the first Frame takes it back because Play was never
    // called.
    EXPECT_TRUE(HasVoice(sound));
    Frame();
    EXPECT_FALSE(HasVoice(sound));
    sound->Play(false);
    Frame();
    EXPECT_TRUE(HasVoice(sound));
    EXPECT_TRUE(sound->IsPlaying());
}

TEST_F(CVoiceRuleTest, AVirtualSoundAskedToStartKeepsAskingUntilAVoiceIsFree)
{
    CSoundMixer& mixer = MakeMixer(3, 1);
    WriteWave("loop.wav");
    CSoundEffect* loud = mixer.CreateSound("loop.wav");
    loud->Play(true);
    CSoundEffect* quiet = mixer.CreateSound("loop.wav");
    quiet->SetPosition({5000, 0, 0});
    quiet->Play(true);
    Frame();
    EXPECT_TRUE(IsVirtual(quiet));
    // Without a voice it does not play: Play asks again.
    EXPECT_FALSE(quiet->IsPlaying());
    quiet->Play(true);
    for (int frame = 0; frame < 3; ++frame)
    {
        Frame();
        EXPECT_TRUE(quiet->GetFlags() & CSoundEffect::FlagStartRequested) << frame;
        EXPECT_FALSE(HasVoice(quiet));
    }
    // Out of range, the loud sound gives up the only voice, and the same Frame passes it to the
    // waiting one.
    loud->SetPosition({50000, 0, 0});
    Frame();
    EXPECT_TRUE(HasVoice(quiet));
    EXPECT_FALSE(quiet->GetFlags() & CSoundEffect::FlagStartRequested);
}

TEST_F(CVoiceRuleTest, MoreCandidatesThanTheTableHoldsStillGiveEveryVoice)
{
    CSoundMixer& mixer = MakeMixer(3, 8);
    WriteWave("loop.wav", {}, 0.1f);
    std::vector<CSoundEffect*> sounds;
    // All sounds share one place and volume and none has played yet, so nothing but their order in
    // the list sets them apart.
    for (int i = 0; i < CSoundMixerDS3D::MaxCandidates + 30; ++i)
    {
        CSoundEffect* sound = mixer.CreateSound("loop.wav");
        sound->Play(true);
        sounds.push_back(sound);
    }
    Frame();
    int voices = 0;
    for (CSoundEffect* sound : sounds)
        voices += HasVoice(sound);
    EXPECT_EQ(voices, 8);
    // The newest sounds come first in the list: they fill the table and take the voices.
    EXPECT_TRUE(HasVoice(sounds.back()));
    // The oldest sound is among those left over once the table is full.
    EXPECT_FALSE(HasVoice(sounds.front()));
}

TEST_F(CVoiceRuleTest, MonoAboveTheMixingFrequencyIsHalvedAndStereoKept)
{
    CSoundMixer& mixer = MakeMixer();
    SWaveFixture mono;
    // 88200 is four times the mixing frequency of 22050, so the halving has to run twice.
    mono.m_uRate = 88200;
    mono.m_uFrames = 8;
    // 16-bit pairs averaged as signed numbers (toward zero): (-3 + -4) / 2 = -3.
    const int16_t samples[8] = {-3, -4, 100, 200, -100, -201, 7, 9};
    std::vector<uint8_t> bytes(sizeof(samples));
    std::memcpy(bytes.data(), samples, sizeof(samples));
    m_Folder.WriteFile("mono.wav", MakeWaveFile(mono, bytes));
    SWaveFixture stereo;
    stereo.m_uRate = 44100;
    stereo.m_uChannels = 2;
    stereo.m_uFrames = 100;
    m_Folder.WriteFile("stereo.wav", MakeWaveFile(stereo));
    SWaveFixture mono8;
    mono8.m_uRate = 44100;
    mono8.m_uBits = 8;
    // 8-bit samples are unsigned: (10 + 21) / 2 = 15 and (200 + 255) / 2 = 227.
    m_Folder.WriteFile("mono8.wav", MakeWaveFile(mono8, {10, 21, 200, 255}));

    // Twice down to 22050: 8 frames become 2.
    auto* halved = DS3D(mixer.CreateSound("mono.wav"));
    EXPECT_EQ(halved->GetFormat().m_uSamplesPerSec, 22050u);
    EXPECT_EQ(halved->GetLength(), 2u);
    int16_t result[2];
    // The size is asserted first because the copy below reads exactly four bytes.
    ASSERT_EQ(halved->GetData().size(), sizeof(result));
    std::memcpy(result, halved->GetData().data(), sizeof(result));
    // The first pass gives -3, 150, -150 and 8; the second gives 147 / 2 = 73 and -142 / 2 = -71,
    // each division dropping the fraction.
    EXPECT_EQ(result[0], int16_t(((-3 + -4) / 2 + (100 + 200) / 2) / 2));
    EXPECT_EQ(result[1], int16_t(((-100 + -201) / 2 + (7 + 9) / 2) / 2));
    auto* kept = DS3D(mixer.CreateSound("stereo.wav"));
    EXPECT_EQ(kept->GetFormat().m_uSamplesPerSec, 44100u);
    EXPECT_EQ(kept->GetLength(), 100u);
    auto* bytes8 = DS3D(mixer.CreateSound("mono8.wav"));
    EXPECT_EQ(bytes8->GetData(), (std::vector<uint8_t> {15, 227}));
    EXPECT_EQ(bytes8->GetFormat().m_uAvgBytesPerSec, 22050u);
}

// The device's capabilities and format are notes of crash.log and the console: standard error,
// where errors and warnings go, hears none of them.
TEST_F(CVoiceRuleTest, ADeviceWithoutHardwareBuffersGetsEightBitSound)
{
    CAudioDevice::SLoopback software;
    software.m_bNoHardwareBuffers = true;
    // Capture has to start before MakeMixer, since the notes are written while the mixer is being
    // created.
    testing::internal::CaptureStderr();
    auto& mixer = static_cast<CSoundMixerDS3D&>(MakeMixer(3, 8, false, software));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(mixer.IsSoftwareOnly());
    EXPECT_NE(TakeConsole().find("[CSoundMixerDS3D] caps Max hw static buffers: 0"), std::string::npos);
    const std::string log = m_Folder.ReadFile("crash.log");
    for (const char* note : {"[CSoundMixerDS3D] caps Max hw static buffers: 0\n",
                             "[CSoundMixerDS3D] caps secondary freq from ", "[CSoundMixerDS3D] format "})
    {
        EXPECT_NE(log.find(note), std::string::npos) << note << "\n" << log;
        EXPECT_EQ(errors.find(note), std::string::npos) << note << "\n" << errors;
    }
    SWaveFixture wave;
    wave.m_uFrames = 3;
    const int16_t samples[3] = {0x1234, -2, -32768};
    std::vector<uint8_t> bytes(sizeof(samples));
    std::memcpy(bytes.data(), samples, sizeof(samples));
    m_Folder.WriteFile("sixteen.wav", MakeWaveFile(wave, bytes));
    auto* sound = DS3D(mixer.CreateSound("sixteen.wav"));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetFormat().m_uBitsPerSample, 8u);
    EXPECT_EQ(sound->GetFormat().m_uBlockAlign, 1u);
    // Each sample keeps its high byte, moved from signed to unsigned by adding 128: 0x1234 gives
    // 18 + 128 = 146, -2 (0xFFFE) gives -1 + 128 = 127, and -32768 gives -128 + 128 = 0.
    EXPECT_EQ(sound->GetData(), (std::vector<uint8_t> {0x12 + 128, 127, 0}));
}
} // namespace
