// Opening a disc image as the CD music player does (CDMusicInitialize, at the game's start and at
// its CDInitialize): a cue sheet over one ".bin" of 3 tracks of 4 minutes, an album's 12 tracks of
// 5 minutes and 99 tracks of 1 second, each opened and closed again. The ".bin" is sparse: only
// its size is there, as an image's reader needs no more to make a table. Built, not run by the
// tests.
#include "ScratchFolder.h"

#include "platform/CDDevice.h"
#include "platform/CDReader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
// "disc.cue" over "disc.bin": tracks of the same length one after another.
void WriteAlbum(int tracks, int seconds)
{
    const uint64_t frames = uint64_t(seconds) * CCDDevice::FramesPerSecond;
    std::ofstream sheet("disc.cue", std::ios::binary);
    sheet << "FILE \"disc.bin\" BINARY\r\n";
    for (int track = 0; track < tracks; ++track)
    {
        const uint64_t start = frames * uint64_t(track);
        char line[96];
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\r\n    INDEX 01 %02u:%02u:%02u\r\n", track + 1,
                      unsigned(start / (75 * 60)), unsigned(start / 75 % 60), unsigned(start % 75));
        sheet << line;
    }
    std::ofstream("disc.bin", std::ios::binary).close();
    fs::resize_file("disc.bin", frames * uint64_t(tracks) * CCDAudioReader::BytesPerFrame);
}

void OpenImage(benchmark::State& state)
{
    CScratchFolder folder("pinwheel-cd-bench");
    if (!folder.IsReady())
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    UseCDReaderProgram(PINWHEEL_CD_READER);
    const int tracks = int(state.range(0));
    WriteAlbum(tracks, int(state.range(1)));
    for (auto _ : state)
    {
        std::string error;
        std::unique_ptr<CCDDevice> disc = CCDDevice::Open("disc.cue", nullptr, error);
        int32_t count = 0;
        if (!disc || !disc->GetTrackCount(count) || count != tracks)
        {
            state.SkipWithError(("the image does not open: " + error).c_str());
            return;
        }
    }
}
BENCHMARK(OpenImage)->Args({3, 240})->Args({12, 300})->Args({99, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
