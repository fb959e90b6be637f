#pragma once

// Motion JPEG frames: each frame one baseline JPEG picture (libjpeg-turbo). The encoder and the
// decoder keep their library state from frame to frame. A broken frame is refused, never fatal:
// the library's errors come back as false.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CMJPEGEncoder
{
public:
    CMJPEGEncoder();
    ~CMJPEGEncoder();
    CMJPEGEncoder(const CMJPEGEncoder&) = delete;
    CMJPEGEncoder& operator=(const CMJPEGEncoder&) = delete;

    // Encodes width x height pixels (blue, green, red bytes; rows bottom first, stride bytes
    // apart) at a quality of 1 to 100 into out (resized to the picture's bytes).
    bool Encode(const uint8_t* pixels, int width, int height, size_t stride, int quality, std::vector<uint8_t>& out);

    struct SState;

private:
    std::unique_ptr<SState> m_pState;
};

class CMJPEGDecoder
{
public:
    CMJPEGDecoder();
    ~CMJPEGDecoder();
    CMJPEGDecoder(const CMJPEGDecoder&) = delete;
    CMJPEGDecoder& operator=(const CMJPEGDecoder&) = delete;

    // Decodes a picture of exactly width x height into pixels (blue, green, red bytes; rows top
    // first, width x 3 bytes apart). false, pixels untouched, for a picture of another size or
    // one that does not decode whole.
    bool Decode(std::span<const uint8_t> frame, int width, int height, uint8_t* pixels);

    struct SState;

private:
    std::unique_ptr<SState> m_pState;
};
