// The terrain benchmark: a 257 x 257 height map (hills with detail) drawn by a level's main pass,
// colour texture stretched over it and detail texture repeated, the camera circling the middle
// at 1.6 times the hills' height and looking at it; and, when it was built (Debian's
// libirrlicht-dev), a peer engine's terrain node drawing the same height map, textures and
// camera path (tools/bench/IrrlichtTerrain.cpp), its frames alternating with the engine's in the
// same run, its level-of-detail distances first scaled until it draws as many triangles as the
// engine over the path's first frames (the two choose their levels each in its own way). Prints the median frame times (clear, draw, finish; the swap left out), the share of
// the frame covered, the triangles and the ratio (with the rounds' lowest and highest; none when
// the two drew more than 2% apart in triangles or in the share covered: their LODs differ), with the
// frames' processor times (run with LP_NUM_THREADS=0 the software rasteriser works
// in the calling thread, so that those times hold whatever else the machine is doing). Built with
// the tests, run by hand under a display:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/tests/landscape/landscape_terrain_benchmark [frames [rounds]]
#include "GLTestContext.h"
#include "LandscapeFixtures.h"
#include "RenderProbe.h"
#include "TestEngine.h"
#include "WorldTestSupport.h"

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "render/GLFunctionTable.h"
#include "render/Render.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int Width = 800;
constexpr int Height = 600;
constexpr int Side = 257;
constexpr float Size = 25600.0f;
constexpr float HillHeight = 2000.0f;
constexpr float Repeat = 64.0f;
constexpr int Warm = 5;
// The two sides do the same work when their timed frames' triangles are this close (a share of
// the engine's) and they cover this close a share of the frame; else no ratio is printed.
constexpr double SameTriangles = 0.02;
constexpr double SameCoverage = 0.02;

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

// The peer engine's program in lockstep (tools/bench/IrrlichtTerrain.cpp with 0 frames): a frame
// number in, that frame's figures out.
class CPeer
{
public:
    bool Start()
    {
#ifdef PINWHEEL_PEER_TERRAIN
        // A peer that is gone answers nothing rather than ending the benchmark.
        std::signal(SIGPIPE, SIG_IGN);
        int toPeer[2], fromPeer[2];
        if (access(PINWHEEL_PEER_TERRAIN, X_OK) != 0 || pipe(toPeer) != 0 || pipe(fromPeer) != 0)
            return false;
        const std::string size = std::to_string(Size), height = std::to_string(HillHeight),
                          repeat = std::to_string(Repeat);
        m_Pid = fork();
        if (m_Pid == 0)
        {
            dup2(toPeer[0], 0);
            dup2(fromPeer[1], 1);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 2);
            close(toPeer[1]);
            close(fromPeer[0]);
            execl(PINWHEEL_PEER_TERRAIN, PINWHEEL_PEER_TERRAIN, "height.tga", "colour.tga", "detail.tga", size.c_str(),
                  height.c_str(), repeat.c_str(), "0", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toPeer[0]);
        close(fromPeer[1]);
        m_pIn = fdopen(toPeer[1], "w");
        m_pOut = fdopen(fromPeer[0], "r");
        return m_Pid > 0 && m_pIn && m_pOut;
#else
        return false;
#endif
    }

    // One frame of the path; coverage is set when asked for.
    bool Frame(int frame, bool measureCoverage, double& ms, double& cpu, double& coverage, int& triangles)
    {
        if (!m_pIn || !m_pOut || m_bGone)
            return false;
        std::fprintf(m_pIn, "%d %d\n", frame, measureCoverage ? 1 : 0);
        std::fflush(m_pIn);
        char line[256];
        double share = -1.0;
        while (std::fgets(line, sizeof line, m_pOut))
            if (std::sscanf(line, "frame ms=%lf cpu=%lf coverage=%lf triangles=%d", &ms, &cpu, &share, &triangles) ==
                4)
            {
                if (measureCoverage)
                    coverage = share;
                return true;
            }
        m_bGone = true;
        return false;
    }

    // The peer's levels of detail at scale times their own distances.
    bool ScaleLOD(double scale)
    {
        if (!m_pIn || !m_pOut || m_bGone)
            return false;
        std::fprintf(m_pIn, "lod %.6f\n", scale);
        std::fflush(m_pIn);
        char line[256];
        while (std::fgets(line, sizeof line, m_pOut))
            if (std::strncmp(line, "lod ok", 6) == 0)
                return true;
        m_bGone = true;
        return false;
    }

    ~CPeer()
    {
        if (m_pIn)
            std::fclose(m_pIn);
        if (m_pOut)
            std::fclose(m_pOut);
        if (m_Pid > 0)
            waitpid(m_Pid, nullptr, 0);
    }

private:
    pid_t m_Pid = -1;
    FILE* m_pIn = nullptr;
    FILE* m_pOut = nullptr;
    bool m_bGone = false;
};
}  // namespace

int main(int argc, char** argv)
{
    // The heap policy of the game program.
    KeepFreedHeap();
    // Both engines on one processor (the peer inherits it): their frames alternate, so neither
    // waits for the other, and each meets the same core with the same caches.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::max(0, sched_getcpu()), &one);
    sched_setaffinity(0, sizeof one, &one);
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
    CPeer peer;
    const bool withPeer = peer.Start();
    std::vector<double> engineTimes, peerTimes, engineCpu, peerCpu, roundRatios;
    double coverage = 0.0, peerCoverage = 0.0;
    int faces = 0, peerFaces = 0;
    double engineTriangles = 0.0, peerTriangles = 0.0;  // over the timed frames both drew
    double lodScale = 1.0;                              // the peer's level-of-detail distances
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
        auto engineFrame = [&](int f, double& ms, double& cpu) {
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
            ms = double(CClock::Counter() - start) * 1000.0 / double(CClock::CounterFrequency);
            cpu = double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
            if (f == Warm)
                coverage = Coverage();
            faces = terrain->GetFacesDrawn();
            SwapBuffersGL(window);
        };
        // The same work: the peer's levels of detail are moved until it draws as many triangles
        // as the engine over the first frames of the path (a search over the scale of its
        // distances, on which its triangles grow).
        if (withPeer)
        {
            constexpr int Probe = 20;
            double engineProbe = 0.0;
            for (int f = 0; f < Probe; ++f)
            {
                double ms = 0, cpu = 0;
                engineFrame(f, ms, cpu);
                engineProbe += faces;
            }
            double low = std::log(1.0 / 16.0), high = std::log(16.0);
            for (int step = 0; step < 12; ++step)
            {
                const double middle = 0.5 * (low + high);
                peer.ScaleLOD(std::exp(middle));
                double peerProbe = 0.0, ms = 0, cpu = 0, unused = 0;
                for (int f = 0; f < Probe; ++f)
                {
                    peer.Frame(f, false, ms, cpu, unused, peerFaces);
                    peerProbe += peerFaces;
                }
                (peerProbe > engineProbe ? high : low) = middle;
            }
            lodScale = std::exp(0.5 * (low + high));
            peer.ScaleLOD(lodScale);
        }
        // The two engines' frames alternate (each going first every other frame), so that both
        // meet the machine in the same state.
        for (int round = 0; round < rounds; ++round)
        {
            std::vector<double> times, peerRound;
            for (int k = 0; k < frames + (round == 0 ? Warm : 0); ++k)
            {
                const int f = round * frames + k + (round == 0 ? 0 : Warm);
                double ms = 0, cpu = 0, peerMs = 0, peerMsCpu = 0;
                bool peerDrew = false;
                if (withPeer && f % 2 == 1)
                    peerDrew = peer.Frame(f, f == Warm, peerMs, peerMsCpu, peerCoverage, peerFaces);
                engineFrame(f, ms, cpu);
                if (withPeer && f % 2 == 0)
                    peerDrew = peer.Frame(f, f == Warm, peerMs, peerMsCpu, peerCoverage, peerFaces);
                if (f < Warm)
                    continue;
                times.push_back(ms);
                engineTimes.push_back(ms);
                engineCpu.push_back(cpu);
                if (peerDrew)
                {
                    engineTriangles += faces;
                    peerTriangles += peerFaces;
                    peerRound.push_back(peerMs);
                    peerTimes.push_back(peerMs);
                    peerCpu.push_back(peerMsCpu);
                }
            }
            if (!peerRound.empty())
                roundRatios.push_back(Median(times) / Median(peerRound));
        }
        views.RemoveView(views.GetFirst(), true);
    }
    engine->m_MaterialManager.Release();
    engine->m_TextureManager.Release();
    engine->m_RenderStateCache.Release();
    window.Destroy();

    std::printf("Terrain of %d x %d samples, %d rounds of %d frames at %d x %d, the two engines' frames "
                "alternating: median frame time (share of the frame covered)\n",
                Side, Side, rounds, frames, Width, Height);
    std::printf("engine %8.3f ms (%4.1f%%), processor %8.3f ms, %d triangles in the last frame\n", Median(engineTimes),
                coverage * 100.0, Median(engineCpu), faces);
    if (!peerTimes.empty())
    {
        std::sort(roundRatios.begin(), roundRatios.end());
        std::printf("peer   %8.3f ms (%4.1f%%), processor %8.3f ms, %d triangles in the last frame\n",
                    Median(peerTimes), peerCoverage * 100.0, Median(peerCpu), peerFaces);
        const double moreTriangles = peerTriangles / std::max(engineTriangles, 1.0) - 1.0;
        std::printf("the peer's level-of-detail distances at %.3f times its own; over the timed frames it drew %+.1f%% "
                    "triangles against the engine's\n",
                    lodScale, moreTriangles * 100.0);
        if (std::fabs(moreTriangles) > SameTriangles || std::fabs(peerCoverage - coverage) > SameCoverage)
            std::printf("engine / peer: no ratio, the two sides did different work (%s)\n",
                        std::fabs(moreTriangles) > SameTriangles ? "triangles differ by more than 2%"
                                                                 : "they cover different shares of the frame");
        else
            std::printf("engine / peer %.3f (processor %.3f; rounds %.3f to %.3f)\n",
                        Median(engineTimes) / Median(peerTimes), Median(engineCpu) / Median(peerCpu),
                        roundRatios.front(), roundRatios.back());
    }
    else
        std::printf("The peer engine was not built (Debian's libirrlicht-dev was not found when configuring) or did "
                    "not start.\n");
    return 0;
}
