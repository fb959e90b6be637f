#pragma once

// The sources and outputs of streaming sounds. A source reads sample frames (a PCM wave file,
// or the audio stream of an AVI file); an output keeps a ring of four seconds on the device
// refilled from it. Each source has one output class per mixer variant: the 3D mixer's take
// volumes in hundredths of a decibel, the A3D mixer's as linear gains.
#include "platform/AudioDevice.h"
#include "sound/Sound.h"

#include <cstdio>

// A PCM wave file, read from its samples on; the messages name the class.
class CStreamingSoundFromFile : public CStreamingSound
{
public:
    CStreamingSoundFromFile(CSoundMixer* mixer, const char* fileName)
        : CStreamingSoundFromFile(mixer, fileName, "CStreamingSoundFromFile")
    {
    }
    ~CStreamingSoundFromFile() override;
    void Read(uint8_t* buffer, uint32_t bytes) override;

protected:
    CStreamingSoundFromFile(CSoundMixer* mixer, const char* fileName, const char* className);

private:
    FILE* m_pFile = nullptr;
};

// The same reader under the name the MP3 streams were given.
class CStreamingSoundFromMP3 : public CStreamingSoundFromFile
{
public:
    CStreamingSoundFromMP3(CSoundMixer* mixer, const char* fileName)
        : CStreamingSoundFromFile(mixer, fileName, "CStreamingSoundFromMP3")
    {
    }
};

// The audio stream of an AVI file, released with the streaming sound.
class CStreamingSoundFromAVI : public CStreamingSound
{
public:
    CStreamingSoundFromAVI(CSoundMixer* mixer, CAVIAudioStream* stream);
    ~CStreamingSoundFromAVI() override;
    void Read(uint8_t* buffer, uint32_t bytes) override;

private:
    CAVIAudioStream* m_pStream;
};

// The ring on the device, refilled each frame with what has been played.
template <class TSource> class CStreamingSoundOutput : public TSource
{
public:
    template <class TArgument>
    CStreamingSoundOutput(CSoundMixer* mixer, CAudioDevice* device, TArgument argument, bool decibelVolume,
                          const char* className);
    ~CStreamingSoundOutput() override;

    void Refill(uint32_t frames) override;
    void Update() override;
    bool IsFinished() override;
    void SetVolume(float volume) override;

    CAudioRing* GetRing() const { return m_pRing; }

private:
    void SetOutputVolume(float volume);

    CAudioDevice* m_pDevice;
    CAudioRing* m_pRing = nullptr;
    bool m_bDecibelVolume;
};

#define PINWHEEL_STREAM_CLASS(Name, Source, Argument, Decibels)                                           \
    class Name final : public CStreamingSoundOutput<Source>                                              \
    {                                                                                                    \
    public:                                                                                              \
        Name(CSoundMixer* mixer, CAudioDevice* device, Argument argument)                                \
            : CStreamingSoundOutput<Source>(mixer, device, argument, Decibels, #Name)                    \
        {                                                                                                \
        }                                                                                                \
    };

// The 3D mixer's streams.
PINWHEEL_STREAM_CLASS(CStreamingSoundDS3D, CStreamingSoundFromFile, const char*, true)
PINWHEEL_STREAM_CLASS(CMP3StreamingSoundDS3D, CStreamingSoundFromMP3, const char*, true)
PINWHEEL_STREAM_CLASS(CAVISoundDS3D, CStreamingSoundFromAVI, CAVIAudioStream*, true)
// The A3D mixer's streams.
PINWHEEL_STREAM_CLASS(CStreamingSoundA3D, CStreamingSoundFromFile, const char*, false)
PINWHEEL_STREAM_CLASS(CMP3StreamingSoundA3D, CStreamingSoundFromMP3, const char*, false)
PINWHEEL_STREAM_CLASS(CAVISoundA3D, CStreamingSoundFromAVI, CAVIAudioStream*, false)

#undef PINWHEEL_STREAM_CLASS
