// Writes the demo game's sounds into a folder: "carousel.wav", a two-second hum that loops
// without a seam (mono, for a positional sound), and "music.wav", an eight-second arpeggio over
// a bass line in stereo, for the background music.
#include "WaveFixtures.h"
#include "ToolCommandLine.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t Rate = 22050;
constexpr double TwoPi = 6.283185307179586;

void PutSample(std::vector<uint8_t>& out, double value)
{
    const int16_t sample = int16_t(std::lround(32767.0 * std::fmax(-1.0, std::fmin(1.0, value))));
    out.push_back(uint8_t(sample & 0xFF));
    out.push_back(uint8_t((sample >> 8) & 0xFF));
}

// Whole cycles of every part in two seconds, so the end meets the start.
std::vector<uint8_t> Hum()
{
    std::vector<uint8_t> samples;
    const uint32_t frames = Rate * 2;
    for (uint32_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / Rate;
        const double tremolo = 0.75 + 0.25 * std::sin(TwoPi * 2.0 * t);
        const double tone = 0.5 * std::sin(TwoPi * 110.0 * t) + 0.25 * std::sin(TwoPi * 165.0 * t) +
                            0.15 * std::sin(TwoPi * 220.0 * t);
        PutSample(samples, 0.7 * tremolo * tone);
    }
    return samples;
}

double Note(int semitonesFromA4)
{
    return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
}

std::vector<uint8_t> Music()
{
    // Four bars of four beats at 120 per minute, an arpeggio of eighth notes over each bar's root.
    const int roots[4] = {-9, -4, -7, -5};           // C, F, A, G below A4
    const int chord[4][4] = {{0, 4, 7, 12}, {0, 4, 7, 12}, {0, 3, 7, 12}, {0, 4, 7, 10}};
    const uint32_t frames = Rate * 8;
    const double eighth = 0.25;
    std::vector<uint8_t> samples;
    for (uint32_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / Rate;
        const int bar = int(t / 2.0) % 4;
        const int step = int(t / eighth);
        const double inNote = t - step * eighth;
        const double inBar = t - bar * 2.0;
        const double melody = std::sin(TwoPi * Note(roots[bar] + 12 + chord[bar][step % 4]) * t) *
                              std::exp(-6.0 * inNote) * std::fmin(1.0, inNote * 200.0);
        const double bass = std::sin(TwoPi * Note(roots[bar] - 12) * t) * std::exp(-1.5 * inBar) *
                            std::fmin(1.0, inBar * 200.0);
        // The melody leans left on even steps and right on odd ones.
        const double pan = step % 2 ? 0.35 : 0.65;
        PutSample(samples, 0.35 * bass + 0.4 * melody * pan);
        PutSample(samples, 0.35 * bass + 0.4 * melody * (1.0 - pan));
    }
    return samples;
}
} // namespace

int main(int argc, char** argv)
{
    CToolCommandLine line("write_demo_sounds", "<folder>",
                          "Writes the demo game's sounds carousel.wav and music.wav into the folder.");
    if (!line.Parse(argc, argv, 1, 1))
        return line.GetExitCode();
    const std::string& folder = line.GetOperands()[0];
    SWaveFixture hum;
    hum.m_uRate = Rate;
    hum.m_uFrames = Rate * 2;
    SWaveFixture music;
    music.m_uRate = Rate;
    music.m_uChannels = 2;
    music.m_uFrames = Rate * 8;
    if (!WriteWaveFile(folder + "/carousel.wav", MakeWaveFile(hum, Hum())) ||
        !WriteWaveFile(folder + "/music.wav", MakeWaveFile(music, Music())))
    {
        std::fprintf(stderr, "write_demo_sounds: cannot write the sounds into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
