#pragma once

#include "script/ScriptTypes.h"

#include <cstdint>
#include <string_view>

class CWindow;

// The audio settings file, "data/AudioSettings.scr": the sound output (API, mixing frequency,
// channels, software mixing, EAX), which takes effect only when applied, and the effect and CD
// volumes and the extra-sounds switch, which take effect at once. Java sets pending values and
// applies them; the getters report what is in force.
class CAudioSettings
{
public:
    static constexpr const char* DefaultPath = "data/AudioSettings.scr";

    // The sound APIs by their numbers.
    enum EAudioAPI : int32_t
    {
        AudioNone = 0,
        AudioDS3D = 3,
        AudioA3D = 4,
    };

    // What defines the sound output; a change of any of it makes a new mixer.
    struct SOutput
    {
        int32_t m_iChannels = 8;
        int32_t m_iMixingFrequency = 22050;
        bool m_bForceSoftware = false;
        bool m_bEAX = false;
        int32_t m_iAPI = AudioDS3D;

        bool operator==(const SOutput&) const = default;
    };

    // The defaults; no mixer yet (the global mixer pointer is cleared) and the CD line at full
    // volume.
    CAudioSettings();

    // Later statements win; a missing file changes nothing. "API" takes "NoSound", "DS3D" or "A3D"
    // (any case) into the pending output; "MixFrequency" and "Channels" too (other argument
    // types count as 0); "ForceSoftware", "UseEAX" and "ExtraSounds01" switch on, never off;
    // "FXVolume" and "CDVolume" take effect at once.
    void Read(std::string_view path);
    // The output in force, then the volumes; declarations first. false (reported) when the file cannot be written.
    bool Write(std::string_view path) const;
    // A new mixer for the window when the pending output differs from the one in force (always
    // the first time); the CD player started the first time; the CD volume sent again.
    void Apply(CWindow* pWindow);

    SOutput& Pending() { return m_Pending; }
    // The output in force: what the last Apply set; before any Apply, what Read found (or the
    // defaults).
    const SOutput& InForce() const { return m_Applied; }
    bool IsApplied() const { return m_bApplied; }

    // 0 to 10 (not clamped); the mixer gets a tenth.
    void SetFXVolume(int32_t iVolume);
    void SetCDVolume(int32_t iVolume);
    int32_t GetFXVolume() const { return m_iFXVolume; }
    int32_t GetCDVolume() const { return m_iCDVolume; }
    void SetExtraSounds01(bool bOn) { m_bExtraSounds01 = bOn; }
    bool GetExtraSounds01() const { return m_bExtraSounds01; }

    // The audio natives on GameObject; they act on the game's settings whatever object they are
    // called on. jint is int32_t, jboolean uint8_t.
    static void RegisterNatives();
    static void JAVA_SetAudioAPI(JNIEnv* env, jobject self, int32_t api);
    static void JAVA_SetAudioMixFrequency(JNIEnv* env, jobject self, int32_t frequency);
    static void JAVA_SetAudioChannels(JNIEnv* env, jobject self, int32_t channels);
    static void JAVA_AudioUseEAX(JNIEnv* env, jobject self, uint8_t use);
    static void JAVA_AudioSetExtraSounds01(JNIEnv* env, jobject self, uint8_t on);
    static int32_t JAVA_GetAudioAPI(JNIEnv* env, jobject self);
    static int32_t JAVA_GetAudioMixFrequency(JNIEnv* env, jobject self);
    static int32_t JAVA_GetAudioChannels(JNIEnv* env, jobject self);
    static uint8_t JAVA_IsAudioUsingEAX(JNIEnv* env, jobject self);
    static uint8_t JAVA_IsAudioPlayingExtraSounds01(JNIEnv* env, jobject self);
    static void JAVA_SetAudioFXVolume(JNIEnv* env, jobject self, int32_t volume);
    static int32_t JAVA_GetAudioFXVolume(JNIEnv* env, jobject self);
    static void JAVA_SetAudioCDVolume(JNIEnv* env, jobject self, int32_t volume);
    static int32_t JAVA_GetAudioCDVolume(JNIEnv* env, jobject self);
    static void JAVA_SaveAudioSettings(JNIEnv* env, jobject self, jstring path);
    static void JAVA_ApplyAudioSettings(JNIEnv* env, jobject self);

private:
    SOutput m_Applied;
    SOutput m_Pending;
    bool m_bApplied = false;
    int32_t m_iFXVolume = 10;
    int32_t m_iCDVolume = 10;
    bool m_bExtraSounds01 = false;
    bool m_bCDMusicStarted = false;
};

void RegisterAudioNatives();
