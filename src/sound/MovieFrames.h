#pragma once

// The pictures and the sound track of a movie file: the decoder of its first video stream, the
// two texture buffers the frames go into by turns, and the audio stream a streaming sound reads.
#include "sound/AVIReader.h"
#include "sound/MJPEGCodec.h"
#include "sound/Sound.h"

#include <cstdint>
#include <string>
#include <vector>

// The first video stream of a movie file, decoded one frame at a time.
class CAVIVideoDecoder
{
public:
    // Frames wider or higher than this are refused.
    static constexpr int32_t MaxSide = 4096;
    // ... and so are frames larger than this many times the whole file: a small file must not
    // make the reader allocate or decode far beyond its size.
    static constexpr uint64_t MaxFrameToFileRatio = 1024;

    // false, with the reason (naming the codec of pictures it cannot decode), for a file that
    // cannot be played.
    bool Open(const std::string& path, std::string& error);
    // Frame index (modulo the count) into pixels (width x height x 3 bytes: blue, green, red, rows
    // top first). false, pixels untouched, when the frame cannot be read or decoded.
    bool ReadFrame(int32_t index, uint8_t* pixels);

    CAVIFile& GetFile() { return m_File; }
    int32_t GetWidth() const { return m_iWidth; }
    int32_t GetHeight() const { return m_iHeight; }
    int32_t GetFrameCount() const { return int32_t(m_pStream ? m_pStream->m_aSamples.size() : 0); }
    uint32_t GetRate() const { return m_uRate; }
    uint32_t GetScale() const { return m_uScale; }

private:
    CAVIFile m_File;
    const SAVIStream* m_pStream = nullptr;
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    bool m_bBottomUp = true;
    bool m_bMJPEG = false;
    uint32_t m_uRate = 0;
    uint32_t m_uScale = 0;
    std::vector<uint8_t> m_aSample;
    CMJPEGDecoder m_Decoder;
};

// The PCM sound track of a movie file, read by its streaming sound; it reads the file on its own
// and frees itself when released.
class CAVIFileAudioStream final : public CAVIAudioStream
{
public:
    // Null when the file has no audio stream, it cannot be read or is no PCM sound (reported).
    static CAVIFileAudioStream* Open(const std::string& path);

    bool GetFormat(SWaveFormat& format) override;
    uint32_t GetLength() override;
    uint32_t Read(uint32_t start, uint32_t frames, uint8_t* buffer, uint32_t bytes) override;
    void Release() override { delete this; }

private:
    CAVIFileAudioStream() = default;
    ~CAVIFileAudioStream() override = default;

    CAVIFile m_File;
    SAVIStream m_Stream;
    SWaveFormat m_Format;
    std::vector<uint64_t> m_auChunkStart;  // bytes of the track before each chunk
    uint64_t m_uBytes = 0;
    std::vector<uint8_t> m_aChunk;
};

// The frames of a movie on textures: two buffers filled by turns, the one drawn being the one
// that did not take the latest frame (the first frame goes into both); a frame wider than 256 and than the driver's textures is
// split into a left and a right half.
class CAVIFrameSource
{
public:
    CAVIFrameSource(const char* file, int textureSizeLimit);
    ~CAVIFrameSource();
    CAVIFrameSource(const CAVIFrameSource&) = delete;
    CAVIFrameSource& operator=(const CAVIFrameSource&) = delete;

    bool IsOpened() const { return m_bOpened; }
    // Decodes frame n (modulo the count) and puts it into the textures of the upload index,
    // which then turns.
    void ShowFrame(int32_t n);
    // The quad over four corners with the texture of the upload index.
    void DrawQuad(const float corners[4][3]);
    // Textures of an older context are made again (black), and the frame uploaded anew.
    void CheckContext();

    CAVIVideoDecoder& GetDecoder() { return m_Decoder; }
    const std::string& GetPath() const { return m_sPath; }
    int32_t GetCurrentFrame() const { return m_iCurrentFrame; }
    int32_t GetWidth() const { return m_Decoder.GetWidth(); }
    int32_t GetHeight() const { return m_Decoder.GetHeight(); }
    bool IsSplit() const { return m_bSplit; }

private:
    // The frame buffer into the texture (or pair of halves) of that upload index.
    void UploadFrame(int32_t index);
    void MakeTextures();
    void DeleteTextures();

    CAVIVideoDecoder m_Decoder;
    std::string m_sPath;
    bool m_bOpened = false;
    bool m_bSplit = false;
    uint32_t m_auTextures[4] = {};
    uint32_t m_uContext = 0;
    int32_t m_iUploadIndex = 0;
    bool m_bFilled = false;  // a frame has gone into the textures made last
    std::vector<uint8_t> m_aFrame;
    float m_fInsetU = 0.0f;
    float m_fInsetV = 0.0f;
    int32_t m_iCurrentFrame = -1;
};
