#pragma once

// Writes an AVI file (AVIFormat.h): one video stream and, when asked, one PCM audio stream. The
// headers are written in place when the file opens, again when the frames' format is fixed
// (before the first frame), and with the counts when it closes; the index follows the frames.
// Every chunk reaches the file as it is written: a file cut short by a kill or a full disk holds
// every whole frame before the cut, under headers that give the frame size. Main thread only.
#include "sound/AVIFormat.h"
#include "sound/Sound.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

class CAVIWriter
{
public:
    // What the video stream says of itself.
    struct SVideo
    {
        int32_t m_iWidth = 0;
        int32_t m_iHeight = 0;
        uint32_t m_uCompression = 0;     // 0: uncompressed 24-bit rows bottom first; else the codec's code
        uint16_t m_uBitCount = 24;       // bits a pixel of the codec
        std::vector<uint8_t> m_aExtraData;  // the codec's private data, after the bitmap header
        uint32_t m_uRate = 25;           // frames per second = rate / scale
        uint32_t m_uScale = 1;
        std::string m_sName;
    };

    CAVIWriter() = default;
    ~CAVIWriter();
    CAVIWriter(const CAVIWriter&) = delete;
    CAVIWriter& operator=(const CAVIWriter&) = delete;

    // Creates the file; false when it cannot be created (a FIFO, a device or a folder in its place
    // among the reasons, why says which). The frame size may still be 0 x 0: it must be set
    // (SetVideo) before the first frame.
    bool Open(const std::string& path, const SVideo& video, const SWaveFormat* audio = nullptr,
              std::string* why = nullptr);
    // The video stream's format, once it is known: the headers are written anew. false after
    // the first chunk, or when the file refused the write.
    bool SetVideo(const SVideo& video);
    // One frame, flagged a key frame in the index unless key is false; false when the file
    // refused the write (the file then only closes).
    bool WriteVideo(std::span<const uint8_t> frame, bool key = true);
    // PCM samples, whole blocks.
    bool WriteAudio(std::span<const uint8_t> samples);
    // The index, and the headers again with the counts; false when any write failed.
    bool Close();

    bool IsOpen() const { return m_pFile != nullptr; }
    bool HasFailed() const { return m_bFailed; }
    uint32_t GetVideoFrames() const { return m_uVideoFrames; }
    const SVideo& GetVideo() const { return m_Video; }
    // What the file would hold with one more chunk of the size and the index written.
    uint64_t SizeWith(uint32_t chunkBytes) const;

private:
    void TakeVideo(const SVideo& video);
    // The headers of a file without chunks, from the file's start on.
    bool WriteFirstHeaders();
    bool WriteChunk(uint32_t id, std::span<const uint8_t> data, bool key);
    // The file's start up to the "movi" word, with the current counts.
    std::vector<uint8_t> Headers() const;
    bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes);

    FILE* m_pFile = nullptr;
    std::string m_sPath;
    SVideo m_Video;
    bool m_bAudio = false;
    SWaveFormat m_Audio;
    uint64_t m_uMoviWord = 0;  // offset of the "movi" word
    uint64_t m_uEnd = 0;       // where the next chunk goes
    std::vector<uint8_t> m_aIndex;
    uint32_t m_uVideoFrames = 0;
    uint64_t m_uAudioBytes = 0;
    uint32_t m_uLargestVideo = 0;
    uint32_t m_uLargestAudio = 0;
    bool m_bFailed = false;
};
