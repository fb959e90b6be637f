// AVI files as movies read them: the headers and the index, the first pictures and the last
// through their decoder, and the sound track's chunks.
#include "FuzzSupport.h"

#include "sound/MovieFrames.h"

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    WriteFuzzFile("movie.avi", data, size);
    CAVIVideoDecoder decoder;
    std::string error;
    if (decoder.Open("movie.avi", error))
    {
        std::vector<uint8_t> pixels(size_t(decoder.GetWidth()) * size_t(decoder.GetHeight()) * 3);
        const int32_t count = decoder.GetFrameCount();
        for (int32_t i = 0; i < std::min(count, 4); ++i)
            decoder.ReadFrame(i, pixels.data());
        decoder.ReadFrame(count - 1, pixels.data());
    }
    if (CAVIFileAudioStream* stream = CAVIFileAudioStream::Open("movie.avi"))
    {
        std::vector<uint8_t> samples(4096);
        stream->Read(0, 1024, samples.data(), uint32_t(samples.size()));
        stream->Read(stream->GetLength() / 2, 1024, samples.data(), uint32_t(samples.size()));
        stream->Release();
    }
    return 0;
}
