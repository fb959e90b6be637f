#include "sound/WaveFile.h"

#include "core/Log.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "platform/RiffChunks.h"
#include "script/ScriptNatives.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace
{
constexpr const char* WavePrefixes[] = {".\\", ".\\data\\sounds\\", ".\\sounds\\"};
constexpr const char* DefaultWave = "data\\interface\\default.wav";

uint64_t FileSize(FILE* file)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    return size > 0 ? uint64_t(size) : 0;
}

std::string Reason(const char* format, uint64_t a, uint64_t b = 0)
{
    char text[160];
    std::snprintf(text, sizeof(text), format, static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
    return text;
}

// A path of the engine's own as a reader writes it: "data/sounds/".
std::string ReaderPath(const char* path)
{
    std::string text = path;
    if (text.starts_with(".\\"))
        text.erase(0, 2);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// "the game folder, data/sounds/ and sounds/": where OpenWave looks, in its order.
std::string SearchedFolders()
{
    std::string text;
    const size_t count = std::size(WavePrefixes);
    for (size_t i = 0; i < count; ++i)
    {
        const std::string folder = ReaderPath(WavePrefixes[i]);
        text += i == 0 ? "" : i + 1 == count ? " and " : ", ";
        text += folder.empty() ? "the game folder" : folder;
    }
    return text;
}

constexpr uint16_t ExtensibleTag = 0xFFFE;

// The chunks a wave file holds: those read here, and those the common tools write beside them.
// After an odd-sized chunk, one of these where a writer that leaves padding bytes out put the
// next header tells such a writer's file.
constexpr uint32_t WaveChunkIds[] = {RiffId("fmt "), RiffId("data"), RiffId("LIST"), RiffId("fact"),
                                     RiffId("cue "), RiffId("JUNK"), RiffId("PAD "), RiffId("bext"),
                                     RiffId("smpl"), RiffId("inst"), RiffId("id3 "), RiffId("iXML"),
                                     RiffId("acid"), RiffId("DISP"), RiffId("PEAK"), RiffId("cart")};

// The 12 bytes after the first four of a GUID of the format-tag family: the tag is its first two.
constexpr uint8_t TagFamily[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The rest of an extensible record, after its first 16 bytes: the format takes the tag of its
// sub-format, the extra size 0. false (why in the layout) for a record the file cannot hold or
// whose valid bits do not fit the sample.
bool ReadExtensible(FILE* file, uint32_t chunkSize, SWaveFormat& format, SWaveLayout& layout)
{
    constexpr uint32_t RecordSize = 40;
    if (chunkSize < RecordSize)
    {
        layout.m_sBroken = Reason("its extensible format chunk holds %llu bytes, fewer than 40", chunkSize);
        return false;
    }
    uint8_t extension[RecordSize - 16];
    if (std::fread(extension, 1, sizeof(extension), file) != sizeof(extension))
    {
        layout.m_sBroken = "its format chunk runs past the end of the file";
        return false;
    }
    const uint16_t extraSize = ReadU16LE(extension);
    const uint16_t validBits = ReadU16LE(extension + 2);
    const uint8_t* subFormat = extension + 8;
    if (extraSize < RecordSize - 18)
    {
        layout.m_sBroken = Reason("its extensible format record says it holds %llu bytes more, fewer than 22",
                                  extraSize);
        return false;
    }
    if (subFormat[2] != 0 || subFormat[3] != 0 || std::memcmp(subFormat + 4, TagFamily, sizeof(TagFamily)) != 0)
    {
        // Not a format tag at all (an ambisonic or a vendor's format).
        format.m_uFormatTag = ExtensibleTag;
        layout.m_sNonPCM = "its extensible format names a sub-format that is no format tag, not PCM";
        return true;
    }
    format.m_uFormatTag = ReadU16LE(subFormat);
    if (format.m_uFormatTag != 1)
    {
        layout.m_sNonPCM = Reason("its extensible format's sub-format is %llu, not PCM (1)", format.m_uFormatTag);
        return true;
    }
    // Samples of fewer valid bits sit in the high bits of theirs and play as they stand; 0 says
    // nothing.
    if (validBits > format.m_uBitsPerSample)
    {
        layout.m_sBroken =
            Reason("it has %llu valid bits in samples of %llu bits", validBits, format.m_uBitsPerSample);
        return false;
    }
    return true;
}

// What the search found of a name.
struct SWaveSearch
{
    FILE* m_pFile = nullptr;  // the first file that opens, or null
    bool m_bStandIn = false;  // ... which is the stand-in
    // The first of the name's own places where something is that does not open (a FIFO, a
    // folder, a device), and why; the stand-in's why when it is there and does not open.
    std::string m_sRefused;
    std::string m_sRefusedWhy;
    std::string m_sStandInWhy;
};

// A path of the search: the file open, or why something there does not open.
FILE* OpenWaveCandidate(const std::string& path, std::string* refused, std::string* why)
{
    if (FILE* file = CFileSystem::OpenFile(path, "rb"))
        return file;
    if (why->empty() && CFileSystem::Exists(path))
    {
        if (refused)
            *refused = path;
        *why = CFileSystem::ExplainUnopened(path);
    }
    return nullptr;
}

SWaveSearch OpenWave(const char* name)
{
    SWaveSearch search;
    for (const char* prefix : WavePrefixes)
    {
        const std::string path = std::string(prefix) + name;
        for (const std::string& candidate : {path, path + ".wav"})
            if ((search.m_pFile = OpenWaveCandidate(candidate, &search.m_sRefused, &search.m_sRefusedWhy)))
                return search;
    }
    search.m_pFile = OpenWaveCandidate(DefaultWave, nullptr, &search.m_sStandInWhy);
    search.m_bStandIn = search.m_pFile != nullptr;
    return search;
}
} // namespace

uint32_t WaveFrames(const SWaveFormat& format, uint32_t dataBytes)
{
    uint32_t frames = dataBytes;
    if (format.m_uChannels == 2)
        frames /= 2;
    if (format.m_uBitsPerSample == 16)
        frames /= 2;
    return frames;
}

namespace
{
// The "fmt " chunk whose header the walk has just read: the format, or why the file is refused.
bool ReadFormatChunk(FILE* file, uint32_t size, SWaveLayout& layout)
{
    if (size < 16)
    {
        layout.m_sBroken = Reason("its format chunk holds %llu bytes, fewer than 16", size);
        return false;
    }
    uint8_t record[16];
    if (std::fread(record, 1, sizeof(record), file) != sizeof(record))
    {
        layout.m_sBroken = "its format chunk runs past the end of the file";
        return false;
    }
    SWaveFormat format;
    format.m_uFormatTag = ReadU16LE(record);
    format.m_uChannels = ReadU16LE(record + 2);
    format.m_uSamplesPerSec = ReadU32LE(record + 4);
    format.m_uAvgBytesPerSec = ReadU32LE(record + 8);
    format.m_uBlockAlign = ReadU16LE(record + 12);
    format.m_uBitsPerSample = ReadU16LE(record + 14);
    if (format.m_uFormatTag == ExtensibleTag && !ReadExtensible(file, size, format, layout))
        return false;
    if (format.m_uFormatTag != 1)
    {
        layout.m_bNonPCM = true;
        if (layout.m_sNonPCM.empty())
            layout.m_sNonPCM = Reason("its format tag is %llu, not PCM (1)", format.m_uFormatTag);
        return false;
    }
    if (format.m_uChannels != 1 && format.m_uChannels != 2)
    {
        layout.m_sBroken = Reason("it has %llu channels", format.m_uChannels);
        return false;
    }
    if (format.m_uBitsPerSample != 8 && format.m_uBitsPerSample != 16)
    {
        layout.m_sBroken = Reason("it has %llu bits per sample", format.m_uBitsPerSample);
        return false;
    }
    if (format.m_uSamplesPerSec == 0 || format.m_uSamplesPerSec > MaxWaveRate)
    {
        // A stream's ring holds four seconds at the rate: a rate from nowhere must not make it
        // huge.
        layout.m_sBroken = Reason("its sample rate is %llu", format.m_uSamplesPerSec);
        return false;
    }
    layout.m_Format = format;
    layout.m_bHasFormat = true;
    return true;
}
} // namespace

SWaveLayout ReadWaveLayout(FILE* file)
{
    SWaveLayout layout;
    const uint64_t fileSize = FileSize(file);
    uint8_t header[12];
    if (std::fread(header, 1, sizeof(header), file) != sizeof(header) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return layout;
    layout.m_bRiff = true;

    // The RIFF size counts "WAVE" and the chunks: headers are looked for up to where it ends. A
    // writer that streams does not know it when it writes the header and leaves 0 or 0xFFFFFFFF
    // there, and a file cut short holds less than it says: the file's end is the end then.
    const uint32_t riffSize = ReadU32LE(header + 4);
    const bool unknownLength = riffSize == 0 || riffSize == UINT32_MAX;
    const uint64_t end = unknownLength ? fileSize : std::min(fileSize, 8 + uint64_t(riffSize));

    CRiffChunks chunks(file, sizeof(header), end, true, WaveChunkIds);
    SRiffChunk chunk;
    bool streamed = false;
    while (!streamed && chunks.Next(chunk))
    {
        // A chunk is what its size says as far as the file holds it: a RIFF size that ends
        // inside it is the header's slip, not the chunk's.
        const uint64_t held = fileSize - std::min(fileSize, chunk.DataOffset());
        uint64_t size = chunk.m_uSize;
        streamed = chunk.m_uId == RiffId("data") && (size == UINT32_MAX || (size == 0 && unknownLength));
        if (streamed)
            size = std::min<uint64_t>(held, UINT32_MAX);  // the rest of the file
        else if (size > held)
        {
            layout.m_sCutShort = "its \"" + RiffIdText(chunk.m_uId) + "\" chunk at byte " +
                                 std::to_string(chunk.m_uOffset) + " holds " + std::to_string(size) +
                                 " bytes, but the file ends " + std::to_string(held) + " bytes after its start";
            // The samples a file cut short still holds play.
            if (chunk.m_uId != RiffId("data"))
                break;
            size = held;
        }
        if (chunk.m_uId == RiffId("data"))
        {
            layout.m_bHasData = true;
            layout.m_uDataOffset = chunk.DataOffset();
            layout.m_uDataBytes = uint32_t(size);
        }
        else if (chunk.m_uId == RiffId("fmt ") && !ReadFormatChunk(file, chunk.m_uSize, layout))
            return layout;
    }
    if (streamed)
        return layout;
    if (chunks.Failed())
        layout.m_sCutShort = "it cannot be read past byte " + std::to_string(end - chunks.Left());
    else if (layout.m_sCutShort.empty() && chunks.Left() != 0)
        layout.m_sCutShort = Reason("its last %llu bytes are too few for a chunk", chunks.Left());
    return layout;
}

std::string WaveRefusal(const SWaveLayout& layout, bool needsSamples)
{
    if (!layout.m_bRiff)
        return "it is no wave file (it does not begin with \"RIFF\", a size and \"WAVE\")";
    if (!layout.m_sBroken.empty())
        return "the file is broken: " + layout.m_sBroken;
    if (layout.m_bNonPCM)
        return layout.m_sNonPCM + ", and the engine plays PCM samples of 8 or 16 bits in 1 or 2 channels";
    // Without samples a file still has a length (0) when its walk was whole.
    const bool cutShort = !layout.m_sCutShort.empty();
    const char* missing = !layout.m_bHasFormat                                ? "format"
                          : !layout.m_bHasData && (needsSamples || cutShort) ? "data"
                                                                              : nullptr;
    if (!missing)
        return "";
    if (cutShort)
        return "the file is broken: " + layout.m_sCutShort + ", before its " + missing + " chunk";
    return std::string("it has no ") + missing + " chunk";
}

bool LoadWave(const char* name, SWave& wave, bool lengthOnly)
{
    wave = SWave();
    if (!name)
        return false;
    const SWaveSearch search = OpenWave(name);
    FILE* file = search.m_pFile;
    if (!file)
    {
        CrashLogPrintf("[LoadWave] cannot open file %s\n", name);
        // Where it was looked for, or what stands there instead of a file, under the native that
        // asked (GameObject.PlaySound, ...) and its Java caller when there is one.
        if (!search.m_sRefused.empty())
            RefuseNativeCall("the sound %s cannot be played: %s is there, but %s", name,
                             ReaderPath(search.m_sRefused.c_str()).c_str(), search.m_sRefusedWhy.c_str());
        else if (!search.m_sStandInWhy.empty())
            RefuseNativeCall("the sound %s was not found: looked for %s and %s.wav in %s (names are matched without "
                             "regard to case), then for the stand-in %s, which is there, but %s",
                             name, name, name, SearchedFolders().c_str(), ReaderPath(DefaultWave).c_str(),
                             search.m_sStandInWhy.c_str());
        else
            RefuseNativeCall("the sound %s was not found: looked for %s and %s.wav in %s (names are matched without "
                             "regard to case), then for the stand-in %s; none of them is there",
                             name, name, name, SearchedFolders().c_str(), ReaderPath(DefaultWave).c_str());
        return false;
    }
    // The stand-in plays for a name that is there but no file: said, for it is no missing sound.
    if (search.m_bStandIn && !search.m_sRefused.empty())
        RefuseNativeCall("the sound %s is not read: %s is there, but %s; the stand-in %s plays in its place", name,
                         ReaderPath(search.m_sRefused.c_str()).c_str(), search.m_sRefusedWhy.c_str(),
                         ReaderPath(DefaultWave).c_str());
    const SWaveLayout layout = ReadWaveLayout(file);
    bool read = false;
    if (!layout.m_bRiff)
        CrashLogPrintf("[LoadWave] %s is not a wave file\n", name);
    else if (!layout.m_sBroken.empty())
        CrashLogPrintf("[LoadWave] ERROR! Broken WAV file %s: %s\n", name, layout.m_sBroken.c_str());
    else if (layout.m_bNonPCM)
        CrashLogPrintf("[LoadWave] non PCM wave format in file %s\n", name);
    else if (!layout.m_sCutShort.empty())
        CrashLogPrintf("[LoadWave] ERROR! Broken WAV file %s: %s\n", name, layout.m_sCutShort.c_str());
    if (const std::string refusal = WaveRefusal(layout, !lengthOnly); !refusal.empty())
        RefuseNativeCall("the sound %s cannot be played: %s", name, refusal.c_str());
    else
    {
        read = true;
        wave.m_bHasFormat = layout.m_bHasFormat;
        wave.m_Format = layout.m_Format;
        if (layout.m_bHasData)
        {
            wave.m_bHasData = true;
            wave.m_uFrames = WaveFrames(layout.m_Format, layout.m_uDataBytes);
        }
        if (layout.m_bHasData && !lengthOnly)
        {
            // The chunk lies inside the file (the walk made sure), so this allocates no more
            // than the file holds.
            wave.m_aData.resize(layout.m_uDataBytes);
            if (std::fseek(file, long(layout.m_uDataOffset), SEEK_SET) != 0 ||
                std::fread(wave.m_aData.data(), 1, wave.m_aData.size(), file) != wave.m_aData.size())
            {
                CrashLogPrintf("[LoadWave] ERROR! Broken WAV file %s: its samples cannot be read\n", name);
                RefuseNativeCall("the sound %s cannot be played: its samples cannot be read", name);
                wave = SWave();
                read = false;
            }
        }
    }
    std::fclose(file);
    return read;
}

float GetWaveDuration(const char* fileName)
{
    SWave wave;
    if (!LoadWave(fileName, wave, true))
        return 0.0f;
    return float(wave.m_uFrames) / float(wave.m_Format.m_uSamplesPerSec);
}

void HalveWaveRate(SWaveFormat& format, std::vector<uint8_t>& data, uint32_t& frames)
{
    const uint32_t halved = frames / 2;
    if (format.m_uBitsPerSample == 16)
    {
        for (uint32_t i = 0; i < halved; ++i)
        {
            int16_t a, b;
            std::memcpy(&a, &data[4 * i], 2);
            std::memcpy(&b, &data[4 * i + 2], 2);
            const int16_t average = int16_t((int32_t(a) + int32_t(b)) / 2);
            std::memcpy(&data[2 * i], &average, 2);
        }
        data.resize(size_t(halved) * 2);
    }
    else
    {
        for (uint32_t i = 0; i < halved; ++i)
            data[i] = uint8_t((uint32_t(data[2 * i]) + uint32_t(data[2 * i + 1])) / 2);
        data.resize(halved);
    }
    frames = halved;
    format.m_uSamplesPerSec /= 2;
    format.m_uAvgBytesPerSec /= 2;
}
