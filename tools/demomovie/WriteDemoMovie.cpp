// Writes the demo's short movie with the engine's AVI recorder: a pinwheel of four blades turning
// on its stick against the sky, 128 x 96, three seconds at 12 frames a second, in Microsoft
// Video 1 (the recorder's own compressor, through FFmpeg).
// write_demo_movie <data folder> makes <data folder>/movies/pinwheel.avi.
#include "platform/FileSystem.h"
#include "sound/Sound.h"
#include "ToolCommandLine.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr int Width = 128;
constexpr int Height = 96;
constexpr int Frames = 36;
constexpr float FramesPerSecond = 12.0f;
constexpr float Pi = 3.14159265f;

struct SColour
{
    uint8_t r, g, b;
};

// Frame i, rows bottom first, blue, green and red bytes.
std::vector<uint8_t> DrawFrame(int frame)
{
    const SColour blades[4] = {{230, 40, 40}, {250, 200, 30}, {40, 170, 60}, {40, 90, 220}};
    const float centreX = Width / 2.0f;
    const float centreY = 40.0f;
    const float radius = 34.0f;
    // A quarter turn every second.
    const float turn = float(frame) / FramesPerSecond * Pi / 2.0f;
    std::vector<uint8_t> rows(size_t(Width) * Height * 3);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
        {
            // Sky, lighter towards the ground.
            SColour colour = {uint8_t(110 + y), uint8_t(160 + y / 2), 235};
            const float dx = float(x) + 0.5f - centreX;
            const float dy = float(y) + 0.5f - centreY;
            const float distance = std::sqrt(dx * dx + dy * dy);
            if (std::fabs(dx) < 2.5f && dy > 0.0f)
                colour = {120, 80, 40};  // the stick
            if (distance < radius)
            {
                // Each blade is widest at the hub and narrows to its tip.
                float angle = std::atan2(dy, dx) - turn;
                angle -= 2.0f * Pi * std::floor(angle / (2.0f * Pi));
                const int blade = int(angle / (Pi / 2.0f)) % 4;
                const float within = angle - float(blade) * (Pi / 2.0f);
                if (within < (Pi / 2.0f) * (0.85f - 0.6f * distance / radius))
                    colour = blades[blade];
            }
            if (distance < 4.0f)
                colour = {250, 250, 250};  // the hub
            uint8_t* pixel = rows.data() + (size_t(Height - 1 - y) * Width + size_t(x)) * 3;
            pixel[0] = colour.b;
            pixel[1] = colour.g;
            pixel[2] = colour.r;
        }
    return rows;
}
} // namespace

int main(int argc, char** argv)
{
    CToolCommandLine line("write_demo_movie", "<data folder>",
                          "Records the demo game's movie movies/pinwheel.avi into the data folder.");
    if (!line.Parse(argc, argv, 1, 1))
        return line.GetExitCode();
    const std::string& data = line.GetOperands()[0];
    const std::string folder = data + "/movies";
    CFileSystem::CreateDirectory(data);
    CFileSystem::CreateDirectory(folder);
    const std::string path = folder + "/pinwheel.avi";
    CAVIRecorder::SetDefaultCompressor("MSVC", 85);
    if (!CAVIRecorder::Start(path.c_str(), FramesPerSecond))
    {
        std::fprintf(stderr, "write_demo_movie: cannot make %s\n", path.c_str());
        return 1;
    }
    bool written = true;
    for (int frame = 0; frame < Frames; ++frame)
    {
        const std::vector<uint8_t> rows = DrawFrame(frame);
        written = CAVIRecorder::AddFrame(Width, Height, rows.data(), size_t(Width) * 3) && written;
    }
    CAVIRecorder::Stop();
    if (!written)
        std::fprintf(stderr, "write_demo_movie: %s could not be written whole\n", path.c_str());
    return written ? 0 : 1;
}
