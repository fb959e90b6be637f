#pragma once

// A video compressor of FFmpeg's libavcodec, by the encoder's name ("msvideo1", "mjpeg", ...),
// fed frames of the engine's own form (blue, green, red bytes, rows bottom first) through
// libswscale. Every frame is asked to be a key frame, so that each decodes on its own. Main
// thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CVideoEncoder
{
public:
    CVideoEncoder();
    ~CVideoEncoder();
    CVideoEncoder(const CVideoEncoder&) = delete;
    CVideoEncoder& operator=(const CVideoEncoder&) = delete;

    // The code an AVI file names the codec of FFmpeg's video encoder of that name by ("cvid"
    // for "cinepak"); 0 when FFmpeg has no such encoder or an AVI file cannot name its codec
    // (or FFmpeg's libraries cannot be loaded).
    static uint32_t FindAVICode(const std::string& name);
    // The names of those encoders that need no device of their own, sorted, between ", "; ""
    // without FFmpeg's libraries.
    static std::string ListEncoders();

    // Opens the encoder for frames of width x height at rate / scale frames a second, at a
    // quality of 1 to 100 (where the encoder takes one). A frame size the encoder does not take
    // (Microsoft Video 1 wants multiples of 4) is padded with black up to the next multiple of 4.
    // false with the reason (FFmpeg's own text, or the library or function of FFmpeg's that
    // cannot be loaded) when it cannot be opened.
    bool Open(const std::string& name, int width, int height, uint32_t rate, uint32_t scale, int quality,
              std::string& error);
    void Close();
    bool IsOpen() const;

    // What the AVI headers say of the compressed frames: the codec's code ("MSVC" for
    // Microsoft Video 1), its bits a pixel, the stored frame size, the codec's private data.
    uint32_t GetFourCC() const;
    uint16_t GetBitCount() const;
    int GetCodedWidth() const;
    int GetCodedHeight() const;
    const std::vector<uint8_t>& GetExtraData() const;

    // Gives the encoder one frame of the size opened; false when it refuses it. Its compressed
    // form (or an earlier frame's, for encoders that hold frames back) comes from TakePacket.
    bool Encode(const uint8_t* rows, size_t stride);
    // After the last frame: the encoder gives up what it holds back.
    void Finish();
    // The next compressed frame into out (its buffer kept from call to call); false when the
    // encoder has none ready.
    bool TakePacket(std::vector<uint8_t>& out, bool& key);

    struct SState;

private:
    std::unique_ptr<SState> m_pState;
};
