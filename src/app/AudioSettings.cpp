/*
 * Holds the sound output twice: a pending copy that Read and the script setters change, and an
 * applied copy that Write and the getters report. Apply is where the pending copy becomes the
 * applied one, by replacing the global mixer. The volumes and the extra-sounds switch have a
 * single copy; a volume goes straight to the mixer, if there is one, and the CD volume also to the
 * CD line. The natives find the settings through the global engine pointer, so without a game they
 * change nothing and answer zero or false.
 */
#include "app/AudioSettings.h"

#include "core/EngineGlobals.h"
#include "app/Game.h"
#include "app/SettingsFile.h"
#include "platform/TextCase.h"
#include "script/ScriptNatives.h"
#include "sound/Sound.h"

namespace
{
// Handed to each mixer Apply creates; being fixed, it takes no part in deciding whether a new
// mixer is needed.
constexpr float DistanceFactor = 100.0f;

// Null until both the engine and its game exist, so a native has to test the result before using
// it.
CAudioSettings* Settings()
{
    return g_pEngine && g_pEngine->m_pGame ? &g_pEngine->m_pGame->GetAudioSettings() : nullptr;
}

// The names must stay those Read compares with, or a saved API would not be read back. A number
// outside the enum, such as 1 set by a script, is written as NoSound.
const char* APIName(int32_t api)
{
    switch (api)
    {
    case CAudioSettings::AudioDS3D:
        return "DS3D";
    case CAudioSettings::AudioA3D:
        return "A3D";
    default:
        return "NoSound";
    }
}
} // namespace

CAudioSettings::CAudioSettings()
{
    // Cleared without a delete, so the settings have to be constructed before any mixer is made.
    g_pSoundMixer = nullptr;
    // Full volume matches the initial m_iCDVolume of 10, of which the line gets a tenth.
    CDSetVolume(1.0f);
}

void CAudioSettings::Read(std::string_view path)
{
    VisitSettingsFile(path, [this](CScriptKeyword& statement) {
        if (statement.IsNamed("MixFrequency"))
            m_Pending.m_iMixingFrequency = IntParam(statement, 0);
        else if (statement.IsNamed("Channels"))
            m_Pending.m_iChannels = IntParam(statement, 0);
        else if (statement.IsNamed("API"))
        {
            // With no string argument, or a name other than these three, the pending API stays as
            // it was.
            if (const std::string* text = ExpandedStringParam(statement, 0))
            {
                if (CompareNoCase(text->c_str(), "NoSound") == 0)
                    m_Pending.m_iAPI = AudioNone;
                else if (CompareNoCase(text->c_str(), "DS3D") == 0)
                    m_Pending.m_iAPI = AudioDS3D;
                else if (CompareNoCase(text->c_str(), "A3D") == 0)
                    m_Pending.m_iAPI = AudioA3D;
            }
        }
        else if (statement.IsNamed("ForceSoftware"))
            m_Pending.m_bForceSoftware = true;
        else if (statement.IsNamed("UseEAX"))
            m_Pending.m_bEAX = true;
        else if (statement.IsNamed("ExtraSounds01"))
            m_bExtraSounds01 = true;
        else if (statement.IsNamed("FXVolume"))
            SetFXVolume(IntParam(statement, 0));
        else if (statement.IsNamed("CDVolume"))
            SetCDVolume(IntParam(statement, 0));
    });
    // Until the first Apply the output in force is the one read: a settings file written before
    // any Apply (a dedicated server never applies) keeps what it held.
    if (!m_bApplied)
        m_Applied = m_Pending;
}

bool CAudioSettings::Write(std::string_view path) const
{
    // A request that was never applied after the first Apply is therefore not saved, while the
    // volumes below are the current ones.
    const SOutput& output = InForce();
    // Each statement is declared with its argument kind, s for a string and i for an integer,
    // which must agree with the line formatted for it below. The switches are declared even when
    // they are off.
    std::string text = "!API(s)\r\n!MixFrequency(i)\r\n!Channels(i)\r\n!ForceSoftware()\r\n!UseEAX()\r\n"
                       "!ExtraSounds01()\r\n!CDVolume(i)\r\n!FXVolume(i)\r\n";
    text += FormatSettingsLine("API(\"%s\")\r\n", APIName(output.m_iAPI));
    text += FormatSettingsLine("MixFrequency(%i)\r\n", output.m_iMixingFrequency);
    text += FormatSettingsLine("Channels(%i)\r\n", output.m_iChannels);
    // A switch is written only when on: Read takes the mere presence of the statement as true, so
    // writing it for an off state would turn it on at the next start.
    if (output.m_bForceSoftware)
        text += "ForceSoftware()\r\n";
    if (output.m_bEAX)
        text += "UseEAX()\r\n";
    if (m_bExtraSounds01)
        text += "ExtraSounds01()\r\n";
    text += FormatSettingsLine("FXVolume(%i)\r\n", m_iFXVolume);
    text += FormatSettingsLine("CDVolume(%i)\r\n", m_iCDVolume);
    return WriteSettingsFile(path, text, "ERROR: Nie można zapisać ustawień audio do pliku %s\n");
}

void CAudioSettings::Apply(CWindow* pWindow)
{
    // The flag is needed besides the comparison: the first Read copies pending into applied, so
    // the two are equal at the first Apply, and without the flag no mixer would ever be made from
    // an unchanged file.
    if (!m_bApplied || !(m_Pending == m_Applied))
    {
        // The old mixer goes first and the pointer is cleared, so if creation sets no new one, the
        // tests below see null and not a deleted object.
        delete g_pSoundMixer;
        g_pSoundMixer = nullptr;
        // Four of the compared fields travel through this configuration and the fifth, the channel
        // count, through the creation call. A field added to SOutput needs a way to the mixer here
        // too.
        SetSoundMixerConfig(m_Pending.m_iMixingFrequency, m_Pending.m_iAPI, m_Pending.m_bEAX, m_Pending.m_bForceSoftware);
        CreateSoundMixer(pWindow, DistanceFactor, m_Pending.m_iChannels);
        // Recorded whether or not a mixer now exists, so another Apply with the same output does
        // not try again.
        m_Applied = m_Pending;
        m_bApplied = true;
        // SetFXVolume only stores its number while there is no mixer, so the new one is given it
        // here; 7 becomes 0.7.
        if (g_pSoundMixer)
            g_pSoundMixer->SetVolume(float(m_iFXVolume) / 10.0f);
    }
    // Kept apart from the mixer's block, so replacing the mixer later does not initialise the CD
    // music again.
    if (!m_bCDMusicStarted)
    {
        CDMusicInitialize(pWindow, 0);
        m_bCDMusicStarted = true;
    }
    // Runs even when the mixer was kept, and gives a fresh mixer its music volume, which the block
    // above does not set.
    if (g_pSoundMixer)
        g_pSoundMixer->SetMusicVolume(float(m_iCDVolume) / 10.0f);
    CDSetVolume(float(m_iCDVolume) / 10.0f);
}

// The number is stored before the mixer is looked at, so a volume read from the file ahead of the
// first Apply is not lost.
void CAudioSettings::SetFXVolume(int32_t iVolume)
{
    m_iFXVolume = iVolume;
    if (g_pSoundMixer)
        g_pSoundMixer->SetVolume(float(iVolume) / 10.0f);
}

// Music can come from the mixer or from the CD line, so both get the same tenth: 4 gives 0.4. The
// CD line is set even without a mixer.
void CAudioSettings::SetCDVolume(int32_t iVolume)
{
    m_iCDVolume = iVolume;
    if (g_pSoundMixer)
        g_pSoundMixer->SetMusicVolume(float(iVolume) / 10.0f);
    CDSetVolume(float(iVolume) / 10.0f);
}

void CAudioSettings::RegisterNatives()
{
    // They act on the game's audio settings, whatever object they are called on. Setters change
    // what the next ApplyAudioSettings applies; getters answer what is in force.
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_SetAudioAPI>("SetAudioAPI", "(I)V", "Requests a sound API (0 none, 3 3D sound, 4 the A3D mixer)"),
        Native<&JAVA_SetAudioMixFrequency>("SetAudioMixFrequency", "(I)V", "Requests a mixing frequency in Hz"),
        Native<&JAVA_SetAudioChannels>("SetAudioChannels", "(I)V", "Requests a number of sound channels"),
        Native<&JAVA_AudioUseEAX>("AudioUseEAX", "(Z)V", "Requests environmental reverb on or off"),
        Native<&JAVA_AudioSetExtraSounds01>("AudioSetExtraSounds01", "(Z)V",
                "Switches extra sounds 01 at once (it has no requested value)"),
        Native<&JAVA_GetAudioAPI>("GetAudioAPI", "()I", "The sound API in force"),
        Native<&JAVA_GetAudioMixFrequency>("GetAudioMixFrequency", "()I", "The mixing frequency in force"),
        Native<&JAVA_GetAudioChannels>("GetAudioChannels", "()I", "The number of sound channels in force"),
        Native<&JAVA_IsAudioUsingEAX>("IsAudioUsingEAX", "()Z", "Whether environmental reverb is in force"),
        Native<&JAVA_IsAudioPlayingExtraSounds01>("IsAudioPlayingExtraSounds01", "()Z",
                "Whether extra sounds 01 are on"),
        Native<&JAVA_SetAudioFXVolume>("SetAudioFXVolume", "(I)V", "Sets the effects volume (0 to 10) at once"),
        Native<&JAVA_GetAudioFXVolume>("GetAudioFXVolume", "()I", "The effects volume"),
        Native<&JAVA_SetAudioCDVolume>("SetAudioCDVolume", "(I)V", "Sets the music and CD volume (0 to 10) at once"),
        Native<&JAVA_GetAudioCDVolume>("GetAudioCDVolume", "()I", "The music and CD volume"),
        Native<&JAVA_SaveAudioSettings>("SaveAudioSettings", "(Ljava/lang/String;)V",
                "Writes the audio settings file to a path; null or \"\" means data/AudioSettings.scr")
            .Nullable(1),
        Native<&JAVA_ApplyAudioSettings>("ApplyAudioSettings", "()V", "Applies the requested audio settings"),
    };
    RegisterNativeTable("GameObject", NativeObjectUnused, Natives);
}

void RegisterAudioNatives()
{
    CAudioSettings::RegisterNatives();
}

// The number is stored as given, with no check against the enum.
void CAudioSettings::JAVA_SetAudioAPI(JNIEnv*, jobject, int32_t api)
{
    if (CAudioSettings* settings = Settings())
        settings->m_Pending.m_iAPI = api;
}

void CAudioSettings::JAVA_SetAudioMixFrequency(JNIEnv*, jobject, int32_t frequency)
{
    if (CAudioSettings* settings = Settings())
        settings->m_Pending.m_iMixingFrequency = frequency;
}

void CAudioSettings::JAVA_SetAudioChannels(JNIEnv*, jobject, int32_t channels)
{
    if (CAudioSettings* settings = Settings())
        settings->m_Pending.m_iChannels = channels;
}

// Unlike the UseEAX statement in the file, this can also switch the pending value off.
void CAudioSettings::JAVA_AudioUseEAX(JNIEnv*, jobject, uint8_t use)
{
    if (CAudioSettings* settings = Settings())
        settings->m_Pending.m_bEAX = use != 0;
}

// Written to the live member, so it needs no ApplyAudioSettings and makes no new mixer.
void CAudioSettings::JAVA_AudioSetExtraSounds01(JNIEnv*, jobject, uint8_t on)
{
    if (CAudioSettings* settings = Settings())
        settings->m_bExtraSounds01 = on != 0;
}

// The 0 given without a game is also AudioNone, so a script cannot tell the two apart.
int32_t CAudioSettings::JAVA_GetAudioAPI(JNIEnv*, jobject)
{
    CAudioSettings* settings = Settings();
    return settings ? settings->InForce().m_iAPI : 0;
}

// After a request for 44100 over an applied 22050 this still answers 22050, until Apply copies the
// pending output.
int32_t CAudioSettings::JAVA_GetAudioMixFrequency(JNIEnv*, jobject)
{
    CAudioSettings* settings = Settings();
    return settings ? settings->InForce().m_iMixingFrequency : 0;
}

int32_t CAudioSettings::JAVA_GetAudioChannels(JNIEnv*, jobject)
{
    CAudioSettings* settings = Settings();
    return settings ? settings->InForce().m_iChannels : 0;
}

// The && binds before the ?:, so the answer is true only when the settings exist and EAX is in
// force.
uint8_t CAudioSettings::JAVA_IsAudioUsingEAX(JNIEnv*, jobject)
{
    CAudioSettings* settings = Settings();
    return settings && settings->InForce().m_bEAX ? JNI_TRUE : JNI_FALSE;
}

uint8_t CAudioSettings::JAVA_IsAudioPlayingExtraSounds01(JNIEnv*, jobject)
{
    CAudioSettings* settings = Settings();
    return settings && settings->m_bExtraSounds01 ? JNI_TRUE : JNI_FALSE;
}

void CAudioSettings::JAVA_SetAudioFXVolume(JNIEnv*, jobject, int32_t volume)
{
    if (CAudioSettings* settings = Settings())
        settings->SetFXVolume(volume);
}

int32_t CAudioSettings::JAVA_GetAudioFXVolume(JNIEnv*, jobject)
{
    CAudioSettings* settings = Settings();
    return settings ? settings->m_iFXVolume : 0;
}

void CAudioSettings::JAVA_SetAudioCDVolume(JNIEnv*, jobject, int32_t volume)
{
    if (CAudioSettings* settings = Settings())
        settings->SetCDVolume(volume);
}

int32_t CAudioSettings::JAVA_GetAudioCDVolume(JNIEnv*, jobject)
{
    CAudioSettings* settings = Settings();
    return settings ? settings->m_iCDVolume : 0;
}

// The script gets no result; a failed write shows only in the report made by Write.
void CAudioSettings::JAVA_SaveAudioSettings(JNIEnv* env, jobject, jstring path)
{
    CAudioSettings* settings = Settings();
    if (!settings)
        return;
    std::string file = JavaStringToUtf8(env, path);
    settings->Write(file.empty() ? DefaultPath : file);
}

// Goes to the game itself and not through Settings(), because Apply also needs the game's window.
void CAudioSettings::JAVA_ApplyAudioSettings(JNIEnv*, jobject)
{
    CGame* game = g_pEngine ? g_pEngine->m_pGame : nullptr;
    if (game)
        game->GetAudioSettings().Apply(game->GetWindow());
}
