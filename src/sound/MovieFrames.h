#pragma once

// The pictures and the sound track of a movie file (platform/MovieFile.h decodes them): the two
// texture buffers the frames go into by turns, and the audio stream a streaming sound reads.
#include "platform/MovieFile.h"
#include "sound/Sound.h"

#include <cstdint>
#include <string>
#include <vector>

// The name a movie file is opened by: a name whose extension is "HGW+" (any case) names the file
// without its "+" once InstallMovieIOProc has run; every other name stands as it is.
std::string MovieFilePath(const std::string& name);

// The sound track of a movie file as 16-bit PCM, decoded by FFmpeg, read by its streaming sound;
// it reads the file on its own and frees itself when released.
class CAVIFileAudioStream final : public CAVIAudioStream
{
public:
    // Null when the file has no audio stream, or its sound cannot be decoded (reported).
    static CAVIFileAudioStream* Open(const std::string& path);

    bool GetFormat(SWaveFormat& format) override;
    uint32_t GetLength() override;
    uint32_t Read(uint32_t start, uint32_t frames, uint8_t* buffer, uint32_t bytes) override;
    void Release() override { delete this; }

private:
    CAVIFileAudioStream() = default;
    ~CAVIFileAudioStream() override = default;

    CMovieSound m_Sound;
    SWaveFormat m_Format;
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

    CMovieVideo& GetVideo() { return m_Video; }
    const std::string& GetPath() const { return m_sPath; }
    int32_t GetCurrentFrame() const { return m_iCurrentFrame; }
    int32_t GetWidth() const { return m_Video.GetWidth(); }
    int32_t GetHeight() const { return m_Video.GetHeight(); }
    bool IsSplit() const { return m_bSplit; }

private:
    // The frame buffer into the texture (or pair of halves) of that upload index.
    void UploadFrame(int32_t index);
    void MakeTextures();
    void DeleteTextures();

    CMovieVideo m_Video;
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
