// AVI files as movies read them, through FFmpeg: the headers and the index (or the walk of the
// chunks without one), the first pictures and the last through their decoder, one far back, and
// the sound track decoded from its start and from its middle.
#include "FuzzSupport.h"

#include "sound/MovieFrames.h"

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    WriteFuzzFile("movie.avi", data, size);
    CMovieVideo video;
    std::string error;
    if (video.Open("movie.avi", error))
    {
        std::vector<uint8_t> pixels(size_t(video.GetWidth()) * size_t(video.GetHeight()) * 3);
        const int32_t count = video.GetFrameCount();
        for (int32_t i = 0; i < std::min(count, 4); ++i)
            video.ReadFrame(i, pixels.data());
        video.ReadFrame(count - 1, pixels.data());
        video.ReadFrame(count / 2, pixels.data());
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
