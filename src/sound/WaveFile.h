#pragma once

// PCM wave files in the RIFF layout: "RIFF", a size, "WAVE", then chunks of a 4-byte id, a
// 32-bit size and that many bytes, each odd-sized one followed by a padding byte
// (platform/RiffChunks.h). The "fmt " chunk gives the format, "data" the samples; other chunks
// are skipped.
#include "sound/Sound.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The highest sample rate a wave may have.
constexpr uint32_t MaxWaveRate = 200000;

// What a walk of a wave file's chunks found.
struct SWaveLayout
{
    bool m_bRiff = false;        // "RIFF", a size and "WAVE" came first
    bool m_bHasFormat = false;   // a usable "fmt " chunk was read
    bool m_bNonPCM = false;      // ... whose samples are not PCM (the walk stopped there)
    std::string m_sNonPCM;       // what they are instead, for the message that names the file
    bool m_bHasData = false;
    SWaveFormat m_Format;
    uint64_t m_uDataOffset = 0;  // file offset of the samples
    uint32_t m_uDataBytes = 0;   // what the file holds of them
    // The walk ended before the RIFF form's end, at something that is no whole chunk: why, for
    // the message that names the file. What was found before it still plays.
    std::string m_sCutShort;
    // The file is refused: why, for the message that names it.
    std::string m_sBroken;
};

// Walks an open wave file from its start. The format must be PCM, 1 or 2 channels of 8 or 16
// bits at a rate from 1 to MaxWaveRate, in a chunk of at least 16 bytes. A "data" chunk before
// "fmt " is taken as well. The extensible record (tag 0xFFFE, at least 40 bytes) is PCM when its
// sub-format GUID is PCM's and its valid bits fit the sample; the format found then reads as
// plain PCM (tag 1).
// Nothing is read past the file's end. The walk ends at the end of the RIFF form, or at the end
// of the file when the RIFF size runs past it (a file cut short) or is a streaming writer's
// placeholder for "not known yet" (0 or 0xFFFFFFFF). A "data" chunk that runs past that end
// gives the samples the file holds: cut short, they are said in m_sCutShort; of the streaming
// writers' placeholder sizes (0xFFFFFFFF, or 0 in a form of unknown length), they are the rest of
// the file.
SWaveLayout ReadWaveLayout(FILE* file);

// Why a walked file is refused, for the warning to the caller ("" when it is not): not a wave
// file, broken, not PCM, without a format, or, when the caller needs samples, without them; a
// walk cut short before them says why.
std::string WaveRefusal(const SWaveLayout& layout, bool needsSamples);

// Sample frames of data bytes in the format: halved for stereo, halved for 16 bits.
uint32_t WaveFrames(const SWaveFormat& format, uint32_t dataBytes);

// A wave file's format and samples, as LoadWave returns them.
struct SWave
{
    bool m_bHasFormat = false;
    SWaveFormat m_Format;
    std::vector<uint8_t> m_aData;  // whole frames only
    bool m_bHasData = false;
    uint32_t m_uFrames = 0;
};

// Finds a wave by name: under ".\", ".\data\sounds\" and ".\sounds\" in turn the name as given
// and then with ".wav", then "data\interface\default.wav". Reads its format and, unless
// lengthOnly, its samples. false (reported with the name as given, and told to the native's Java
// caller) when no file opens or WaveRefusal refuses it; nothing is returned then.
bool LoadWave(const char* name, SWave& wave, bool lengthOnly);

// Halves the rate of mono data: each new sample is the average of two neighbours (signed for 16
// bits, unsigned for 8); an odd last sample is dropped; the length, rate and bytes per second
// are halved.
void HalveWaveRate(SWaveFormat& format, std::vector<uint8_t>& data, uint32_t& frames);
