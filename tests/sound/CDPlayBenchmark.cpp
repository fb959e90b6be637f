// How soon CD music is heard once a group is asked for after a pause: music that has played for a
// second is paused (CDMusicPause) for half a second, as a game's menu does, then its group is asked
// for again (CDMusicPlayGroup); timed from that call to the first buffer of the mix that holds its
// sound. The game's frame (the player's tick, the mixer's update, a millisecond of the mix rendered
// on a loopback device) runs every millisecond. The same disc, two tracks of 10 s of a tone, three
// ways, side by side in one run:
//   image:      a cue sheet over its ".bin", read by the disc reader in its own process, as the game
//               plays one;
//   in_process: the same image read with libcdio in this process (InProcessCDDrive.h), as the game
//               once did: the measure the reader is held to;
//   waves:      a folder of the two tracks' wave files.
// Run pinned to two cores (taskset -c 2,3). Built, not run by the tests.
#include "InProcessCDDrive.h"
#include "MixerFrame.h"
#include "ScratchFolder.h"

#include "platform/AudioDevice.h"
#include "platform/CDReader.h"
#include "platform/Environment.h"
#include "sound/Sound.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int32_t MixRate = 22050;
constexpr uint32_t TrackSeconds = 10;
constexpr uint32_t CDRate = 44100;
// A frame of the game renders this much of the mix; a play not heard within the limit is an error.
constexpr int32_t FrameMixFrames = MixRate / 1000;
constexpr auto FrameTime = std::chrono::milliseconds(1);
constexpr auto HeardLimit = std::chrono::seconds(10);
constexpr auto PlayedTime = std::chrono::milliseconds(1000);
constexpr auto PausedTime = std::chrono::milliseconds(500);

enum class EDisc
{
    Image,
    ImageInProcess,
    Waves,
};

// A tone's 16-bit stereo samples at 44100 Hz, as a disc holds them.
std::vector<uint8_t> Tone(float hz, uint32_t seconds)
{
    const uint32_t frames = seconds * CDRate;
    std::vector<uint8_t> bytes(size_t(frames) * 4);
    for (uint32_t i = 0; i < frames; ++i)
    {
        const auto sample = int16_t(std::lround(8000.0 * std::sin(2.0 * M_PI * hz * double(i) / CDRate)));
        for (int channel = 0; channel < 2; ++channel)
        {
            bytes[size_t(i) * 4 + size_t(channel) * 2] = uint8_t(uint16_t(sample) & 0xFF);
            bytes[size_t(i) * 4 + size_t(channel) * 2 + 1] = uint8_t(uint16_t(sample) >> 8);
        }
    }
    return bytes;
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteWave(const std::string& name, const std::vector<uint8_t>& samples)
{
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    Put32(file, uint32_t(36 + samples.size()));
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(file, 16);
    Put32(file, 1 | (2u << 16));
    Put32(file, CDRate);
    Put32(file, CDRate * 4);
    Put32(file, 4 | (16u << 16));
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    Put32(file, uint32_t(samples.size()));
    file.insert(file.end(), samples.begin(), samples.end());
    WriteFile(name, file);
}

// The disc in the current folder twice, "disc.cue" over "disc.bin" and the folder "waves", and the
// group "music" that plays track 1, then track 2.
void WriteDiscs()
{
    const std::vector<uint8_t> low = Tone(300.0f, TrackSeconds);
    const std::vector<uint8_t> high = Tone(1200.0f, TrackSeconds);
    fs::create_directory("data");
    std::ofstream("data/cd.scr", std::ios::binary)
        << "!Group(s)\r\n!Track(i)\r\nGroup(\"music\") { Track(1) Track(2) }\r\n";
    fs::create_directory("waves");
    WriteWave("waves/Track01.wav", low);
    WriteWave("waves/Track02.wav", high);
    std::vector<uint8_t> bin = low;
    bin.insert(bin.end(), high.begin(), high.end());
    WriteFile("disc.bin", bin);
    std::ofstream("disc.cue", std::ios::binary) << "FILE \"disc.bin\" BINARY\r\n"
                                                   "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                                                   "  TRACK 02 AUDIO\r\n    INDEX 01 00:10:00\r\n";
}

// A frame of the game; whether the millisecond of the mix it rendered is heard.
bool FrameIsHeard(std::vector<int16_t>& mix)
{
    CDMusicUpdate();
    UpdateMixerWithListener(*g_pSoundMixer);
    if (!CAudioDevice::RenderLoopback(mix.data(), FrameMixFrames))
        return false;
    return std::any_of(mix.begin(), mix.end(), [](int16_t sample) { return std::abs(sample) > 64; });
}

// Frames until the music is heard: false when it is not within the limit.
bool RunUntilHeard(std::vector<int16_t>& mix)
{
    const Clock::time_point limit = Clock::now() + HeardLimit;
    while (!FrameIsHeard(mix))
    {
        if (Clock::now() > limit)
            return false;
        std::this_thread::sleep_for(FrameTime);
    }
    return true;
}

// Frames for that long: whether the last of them was heard.
bool RunFor(std::vector<int16_t>& mix, Clock::duration time)
{
    const Clock::time_point end = Clock::now() + time;
    bool heard = false;
    while (Clock::now() < end)
    {
        heard = FrameIsHeard(mix);
        std::this_thread::sleep_for(FrameTime);
    }
    return heard;
}

// The disc opened as the game opens it, its music played and heard, then paused and asked for
// again that many times, each timed (ms); "" or what went wrong.
std::string PlayRound(EDisc disc, int plays, std::vector<double>& times, std::vector<int16_t>& mix)
{
    UseCDDriveMaker(disc == EDisc::ImageInProcess ? &OpenInProcessCDDrive : nullptr);
    SetEnvironment("PINWHEEL_CD_DISC", disc == EDisc::Waves ? "waves" : "disc.cue");
    std::string error;
    if (CDMusicInitialize(nullptr, 0) != 0)
        error = "the disc does not open";
    else
    {
        CDMusicPlayGroup("music");
        if (!RunUntilHeard(mix))
            error = "the first play is not heard";
    }
    for (int play = 0; play < plays && error.empty(); ++play)
    {
        if (!RunFor(mix, PlayedTime))
        {
            error = "the music stops before its pause";
            break;
        }
        CDMusicPause();
        if (RunFor(mix, PausedTime))
        {
            error = "the pause is not heard";
            break;
        }
        const Clock::time_point asked = Clock::now();
        CDMusicPlayGroup("music");
        if (!RunUntilHeard(mix))
        {
            error = "a play is not heard within 10 s";
            break;
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    }
    CDMusicShutdown();
    UseCDDriveMaker(nullptr);
    SetEnvironment("PINWHEEL_CD_DISC", "");
    return error;
}

// The median, quickest and slowest of the plays, as counters named after the disc.
void Report(benchmark::State& state, const std::string& name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    if (times.empty())
        return;
    state.counters[name + "_median_ms"] = times[times.size() / 2];
    state.counters[name + "_min_ms"] = times.front();
    state.counters[name + "_max_ms"] = times.back();
}

// Each iteration is a round of the three discs, in turn, each opened anew and played three times
// after its pause; the rounds start with each disc in turn, so that what the machine does meanwhile
// falls on all three alike. The iteration's time is its image plays' mean through the reader; the
// counters give each disc's plays, and the reader's median over the in-process one's.
void PlayAfterPause(benchmark::State& state)
{
    constexpr int PlaysPerRound = 3;
    constexpr EDisc Discs[] = {EDisc::Image, EDisc::ImageInProcess, EDisc::Waves};
    CScratchFolder folder("pinwheel-cd-play");
    if (!folder.IsReady())
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    WriteDiscs();
    UseCDReaderProgram(PINWHEEL_CD_READER);
    CAudioDevice::SLoopback loopback;
    loopback.m_Format = {MixRate, 2, 16};
    if (!CAudioDevice::BeginLoopback(loopback))
    {
        state.SkipWithError("no loopback device");
        return;
    }
    SetSoundMixerConfig(MixRate, 3, false, false);
    CreateSoundMixer(nullptr, 100.0f, 8);
    std::vector<int16_t> mix(size_t(FrameMixFrames) * 2);
    std::string error = g_pSoundMixer ? "" : "no mixer";
    std::vector<double> times[std::size(Discs)];
    size_t round = 0;
    for (auto _ : state)
    {
        if (!error.empty())
            break;
        for (size_t turn = 0; turn < std::size(Discs) && error.empty(); ++turn)
        {
            const size_t disc = (round + turn) % std::size(Discs);
            error = PlayRound(Discs[disc], PlaysPerRound, times[disc], mix);
        }
        const std::vector<double>& image = times[0];
        double sum = 0.0;
        for (size_t play = image.size() - std::min<size_t>(image.size(), PlaysPerRound); play < image.size(); ++play)
            sum += image[play];
        state.SetIterationTime(sum / PlaysPerRound / 1000.0);
        ++round;
    }
    delete g_pSoundMixer;
    g_pSoundMixer = nullptr;
    CAudioDevice::EndLoopback();
    if (!error.empty())
    {
        state.SkipWithError(error.c_str());
        return;
    }
    Report(state, "image", times[0]);
    Report(state, "in_process", times[1]);
    Report(state, "waves", times[2]);
    std::sort(times[0].begin(), times[0].end());
    std::sort(times[1].begin(), times[1].end());
    if (!times[0].empty() && !times[1].empty())
        state.counters["image_per_in_process"] = times[0][times[0].size() / 2] / times[1][times[1].size() / 2];
}
BENCHMARK(PlayAfterPause)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
