// The terrain benchmark: a 257 x 257 height map (hills with detail) drawn by a level's main pass,
// colour texture stretched over it and detail texture repeated, the camera circling the middle
// at 1.6 times the hills' height and looking at it; and, when it was built (Debian's
// libirrlicht-dev), a peer engine's terrain node drawing the same height map, textures and
// camera path (tools/bench/IrrlichtTerrain.cpp), in the same run right after. Prints the median
// frame times (clear, draw, finish; the swap left out), the share of the frame covered and the
// ratio, with the frames' processor times (run with LP_NUM_THREADS=0 the software rasteriser works
// in the calling thread, so that those times hold whatever else the machine is doing). Built with
// the tests, run by hand under a display:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/tests/landscape/landscape_terrain_benchmark [frames [rounds]]
#include "GLTestContext.h"
#include "LandscapeFixtures.h"
#include "RenderProbe.h"
#include "TestEngine.h"
#include "WorldTestSupport.h"

#include "platform/Clock.h"
#include "platform/Window.h"
#include "render/GLFunctionTable.h"
#include "render/Render.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int Width = 800;
constexpr int Height = 600;
constexpr int Side = 257;
constexpr float Size = 25600.0f;
constexpr float HillHeight = 2000.0f;
constexpr float Repeat = 64.0f;

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Rolling hills with a finer ripple: every block has something for its levels to leave out.
uint8_t Hills(int x, int z)
{
    const float u = float(x) / float(Side - 1), v = float(z) / float(Side - 1);
    const float h = 0.5f + 0.3f * std::sin(u * 9.0f) * std::cos(v * 7.0f) + 0.12f * std::sin(u * 41.0f + v * 29.0f) +
                    0.05f * std::sin(u * 131.0f) * std::sin(v * 113.0f);
    return uint8_t(std::clamp(h, 0.0f, 1.0f) * 255.0f);
}

double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0.0 : samples[samples.size() / 2];
}

double Coverage()
{
    int covered = 0;
    for (int y = 0; y < Height; y += 4)
        for (int x = 0; x < Width; x += 4)
        {
            unsigned char rgb[3];
            ReadPixelRGB(x, y, rgb);
            covered += (rgb[0] | rgb[1] | rgb[2]) != 0;
        }
    return double(covered) / double((Width / 4) * (Height / 4));
}

class CBenchmarkHost : public CTestWorldHost
{
public:
    CBenchmarkHost()
    {
        m_iScreenWidth = m_iVideoWidth = Width;
        m_iScreenHeight = m_iVideoHeight = Height;
    }
    void SetViewport(int x, int y, int width, int height) override { SetRenderViewport(x, y, width, height); }
};

bool RunPeer(int frames, double& median, double& coverage, double& cpu)
{
#ifdef PINWHEEL_PEER_TERRAIN
    char command[512];
    std::snprintf(command, sizeof command, "%s height.tga colour.tga detail.tga %f %f %f %d 2>/dev/null",
                  PINWHEEL_PEER_TERRAIN, double(Size), double(HillHeight), double(Repeat), frames);
    FILE* pipe = popen(command, "r");
    if (!pipe)
        return false;
    char line[256];
    bool found = false;
    while (std::fgets(line, sizeof line, pipe))
        if (std::sscanf(line, "irrlicht terrain median_ms=%lf coverage=%lf%% cpu_ms=%lf", &median, &coverage, &cpu) ==
            3)
            found = true;
    pclose(pipe);
    coverage /= 100.0;
    return found;
#else
    (void)frames;
    (void)median;
    (void)coverage;
    (void)cpu;
    return false;
#endif
}
}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "pinwheel_terrain_benchmark";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    using namespace LandscapeFixtures;
    WriteFile("height.tga", GreyTGA(Side, Side, Hills));
    WriteFile("colour.tga", ColourTGA(256, 256, [](int x, int y) {
                  return std::array<uint8_t, 3> {uint8_t(60 + x / 4), uint8_t(120 + (x ^ y) % 64), uint8_t(40 + y / 8)};
              }));
    WriteFile("detail.tga", ColourTGA(64, 64, [](int x, int y) {
                  const uint8_t v = uint8_t(160 + ((x * 37 + y * 91) % 64));
                  return std::array<uint8_t, 3> {v, v, v};
              }));

    CWindow window;
    if (LoadOpenGLLibrary("OpenGL32.dll") == 2 || !window.Create("terrain benchmark", Width, Height, false, {}))
    {
        std::fprintf(stderr, "no OpenGL window: %s\n", CWindow::LastError());
        return 1;
    }
    SetupExtensions();
    CTestEngine engine;
    CreateSceneManagers(*engine);
    CreateRenderManagers(*engine);
    CBenchmarkHost host;
    // Uncompressed textures ("High" texture quality), as the peer's.
    engine->m_TextureManager->SetQuality(5);
    std::vector<double> engineRounds, peerRounds, engineCpuRounds, peerCpuRounds;
    double coverage = 0.0, peerCoverage = 0.0;
    int faces = 0;
    {
        CLevel level(static_cast<CScriptClass*>(nullptr));
        SFogRecord black;
        black.m_fRed = black.m_fGreen = black.m_fBlue = 0.0f;
        black.m_iFlags = 0;
        level.SetFogRecord(black);
        auto* terrain = new CTerrain();
        if (!terrain->Init("height.tga", "colour.tga", "detail.tga", nullptr, Size, HillHeight, Size, Repeat))
        {
            std::fprintf(stderr, "the terrain did not load\n");
            return 1;
        }
        terrain->EnableHorizon(false);
        level.SetTerrain(terrain);
        CCamera camera(static_cast<CScriptClass*>(nullptr));
        camera.SetProjection(2.0f * std::atan(0.5333f), 10.0f, 100000.0f, false);
        CViewList& views = level.GetViews();
        views.ActivateView(views.AddView(&camera, 0, 0, Width, Height));
        // Rounds of the engine's frames and the peer's, one after the other, so that both meet
        // the machine in the same state.
        for (int round = 0; round < rounds; ++round)
        {
            std::vector<double> times, cpu;
            for (int f = 0; f < 5 + frames; ++f)
            {
                const float a = float(f) * 0.02f, c = Size * 0.5f, r = Size * 0.3f;
                const CVector3 eye = {c + r * std::cos(a), HillHeight * 1.6f, c + r * std::sin(a)};
                camera.GetFrustum().LookAt(eye.Subtract({c, 0.0f, c}), {0, 1, 0}, eye);
                const int64_t start = CClock::Counter();
                const std::clock_t cpuStart = std::clock();
                BeginFrame();
                level.RenderPortals();
                ClearFrame();
                level.RenderMainPass();
                CRenderProbe::Finish();
                const int64_t end = CClock::Counter();
                const std::clock_t cpuEnd = std::clock();
                if (f == 5)
                    coverage = Coverage();
                if (f >= 5)
                {
                    times.push_back(double(end - start) * 1000.0 / double(CClock::CounterFrequency));
                    cpu.push_back(double(cpuEnd - cpuStart) * 1000.0 / CLOCKS_PER_SEC);
                }
                faces = terrain->GetFacesDrawn();
                SwapBuffersGL(window);
            }
            engineRounds.push_back(Median(times));
            engineCpuRounds.push_back(Median(cpu));
            double peer = 0.0, peerCpu = 0.0;
            if (RunPeer(frames, peer, peerCoverage, peerCpu))
            {
                peerRounds.push_back(peer);
                peerCpuRounds.push_back(peerCpu);
            }
        }
        views.RemoveView(views.GetFirst(), true);
    }
    engine->m_MaterialManager.Release();
    engine->m_TextureManager.Release();
    engine->m_RenderStateCache.Release();
    window.Destroy();

    std::printf("Terrain of %d x %d samples, %d rounds of %d frames at %d x %d: median frame time of the rounds "
                "(share of the frame covered)\n",
                Side, Side, rounds, frames, Width, Height);
    std::printf("engine %8.3f ms (%4.1f%%), processor %8.3f ms, %d triangles in the last frame\n",
                Median(engineRounds), coverage * 100.0, Median(engineCpuRounds), faces);
    if (!peerRounds.empty())
        std::printf("peer   %8.3f ms (%4.1f%%), processor %8.3f ms\nengine / peer %.3f (processor %.3f)\n",
                    Median(peerRounds), peerCoverage * 100.0, Median(peerCpuRounds),
                    Median(engineRounds) / Median(peerRounds), Median(engineCpuRounds) / Median(peerCpuRounds));
    else
        std::printf("The peer engine was not built: Debian's libirrlicht-dev was not found when configuring.\n");
    return 0;
}
