#pragma once

// Movie files decoded by whatever FFmpeg has: libavformat's AVI reader (no other container, and
// over a file the engine opens itself, so a name never becomes a protocol or another file),
// libavcodec's decoders, and libswscale and libswresample for the engine's pixel and sample
// formats. A failure comes back as false with the reason: FFmpeg's own error text and the
// codec's name. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

// The first video stream of a movie file, one picture at a time. Files cut short (a recording
// ended by a kill or a full disk) play up to their last whole frame, with or without an index.
class CMovieVideo
{
public:
    // Frames wider or higher than this are refused ...
    static constexpr int32_t MaxSide = 4096;
    // ... and so are frames larger than this many times the whole file: a small file must not
    // make the reader allocate or decode far beyond its size.
    static constexpr uint64_t MaxFrameToFileRatio = 1024;
    // Stream formats larger than this are refused (a bitmap header with 1024 palette entries).
    static constexpr int64_t MaxFormatBytes = 4136;

    CMovieVideo();
    ~CMovieVideo();
    CMovieVideo(const CMovieVideo&) = delete;
    CMovieVideo& operator=(const CMovieVideo&) = delete;

    // false, with the reason, for a file that cannot be played: FFmpeg's libraries cannot be
    // loaded, it cannot be opened, is no AVI file FFmpeg reads, has no video stream, a format or frames beyond the limits, no whole
    // frame, or a codec FFmpeg cannot decode.
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const;

    // The picture at a frame index (an index outside the movie becomes 0) into pixels: width x
    // height x 3 bytes, blue, green, red, rows top first. A frame whose chunk is empty repeats
    // the one before it. Frames that depend on earlier ones are decoded from the key frame
    // before them. false, pixels untouched, when the frame cannot be read or decoded.
    bool ReadFrame(int32_t index, uint8_t* pixels);

    int32_t GetWidth() const;
    int32_t GetHeight() const;
    // Frames by time: the last frame's index + 1.
    int32_t GetFrameCount() const;
    // A frame lasts scale / rate seconds; neither is 0.
    uint32_t GetRate() const;
    uint32_t GetScale() const;
    // FFmpeg's name of the pictures' codec ("cinepak", "msvideo1").
    const std::string& GetCodecName() const;

    struct SState;

private:
    std::unique_ptr<SState> m_pState;
};

// The first audio stream of a movie file as 16-bit PCM (mono, or stereo for two channels or
// more), read from any sample frame on.
class CMovieSound
{
public:
    CMovieSound();
    ~CMovieSound();
    CMovieSound(const CMovieSound&) = delete;
    CMovieSound& operator=(const CMovieSound&) = delete;

    // false when the file has no audio stream (error left empty) or its sound cannot be decoded
    // (error says why): also when its header declares a rate, channels, sample size or block size
    // that no real sound has, which the error names.
    bool Open(const std::string& path, std::string& error);
    uint16_t GetChannels() const;
    uint32_t GetSampleRate() const;
    // Length in sample frames, as the stream's header gives it (or, without one, as decoded).
    uint32_t GetLength() const;
    // Up to frames sample frames from start into buffer (channels x 2 bytes each); the frames
    // read, fewer at the end of the sound or where it cannot be decoded.
    uint32_t Read(uint32_t start, uint32_t frames, uint8_t* buffer);

    struct SState;

private:
    std::unique_ptr<SState> m_pState;
};

// Test seam: called as each movie file is opened (for its pictures or its sound), once FFmpeg's
// libraries are loaded: where a first movie, a slow disk or a loaded machine spends its time.
// Null: nothing.
void SetMovieOpenObserver(void (*observer)());
