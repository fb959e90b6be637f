// Terrain traces as the engine makes them each frame: wheels' short probes straight down and
// slanted, the same probes with an end within a few tenths of a node's edge, and long traces
// such as the flare's from the eye to the sun, over a 257 x 257 map of hills 25600 units across.
// Each run traces a fixed set of segments (the same every run); the hits are counted so that a
// change of speed that changes what is hit shows. Built with the tests, run by hand:
//   taskset -c 6 build/tests/landscape/landscape_trace_benchmark
#include "LandscapeFixtures.h"

#include "landscape/Landscape.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int Side = 257;
constexpr float Size = 25600.0f;
constexpr float HillHeight = 2000.0f;
constexpr int SegmentCount = 4096;

float Hills(int x, int z)
{
    const float u = float(x) / float(Side - 1), v = float(z) / float(Side - 1);
    return 127.0f + 76.0f * std::sin(u * 9.0f) * std::cos(v * 7.0f) + 30.0f * std::sin(u * 41.0f + v * 29.0f) +
           12.0f * std::sin(u * 131.0f) * std::sin(v * 113.0f);
}

CTerrain& SharedTerrain()
{
    static std::unique_ptr<CTerrain> terrain = [] {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("pinwheel-trace-benchmark-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        const std::string map = (folder / "hills.raw").string();
        const std::vector<uint8_t> bytes = LandscapeFixtures::RawHeightMap(Side, Side, Hills);
        std::ofstream(map, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        auto made = std::make_unique<CTerrain>();
        if (!made->Init(map.c_str(), "colour.tga", "detail.tga", nullptr, Size, HillHeight, Size, 64.0f))
            std::fprintf(stderr, "the terrain did not load\n");
        std::filesystem::remove_all(folder);
        return made;
    }();
    return *terrain;
}

// A fixed sequence of numbers (SplitMix64).
struct SSequence
{
    uint64_t m_uState;
    float Uniform(float low, float high)
    {
        uint64_t z = (m_uState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return low + (high - low) * float(double(z >> 11) * 0x1.0p-53);
    }
};

enum EKind
{
    Probes,          // 60 units straight down through the surface, anywhere
    SlantedProbes,   // the same, moving up to 20 units sideways
    NodeEdgeProbes,  // slanted probes with their start within 0.3 of a finest node's edge
    LongTraces,      // from 300 above the ground to a point 5000 to 20000 units away
};

struct SSegment
{
    CVector3 m_vStart, m_vEnd;
};

std::vector<SSegment> MakeSegments(CTerrain& terrain, EKind kind)
{
    SSequence random = {0x5EEDu + uint64_t(kind)};
    std::vector<SSegment> segments;
    const float node = Size / float((Side - 1) / 4);
    for (int i = 0; i < SegmentCount; ++i)
    {
        float x = random.Uniform(50.0f, Size - 50.0f), z = random.Uniform(50.0f, Size - 50.0f);
        if (kind == NodeEdgeProbes)
            x = std::round(x / node) * node + random.Uniform(-0.3f, 0.3f);
        const float h = terrain.GetHeight(x, z, nullptr, 0);
        CVector3 start = {x, h + 30.0f, z}, end = {x, h - 30.0f, z};
        if (kind == SlantedProbes || kind == NodeEdgeProbes)
        {
            end.x += random.Uniform(-20.0f, 20.0f);
            end.z += random.Uniform(-20.0f, 20.0f);
        }
        else if (kind == LongTraces)
        {
            const float angle = random.Uniform(0.0f, 6.2831853f), reach = random.Uniform(5000.0f, 20000.0f);
            start.y = h + 300.0f;
            end = {x + reach * std::cos(angle), random.Uniform(-500.0f, 3000.0f), z + reach * std::sin(angle)};
        }
        segments.push_back({start, end});
    }
    return segments;
}

void TraceSegments(benchmark::State& state)
{
    CTerrain& terrain = SharedTerrain();
    const std::vector<SSegment> segments = MakeSegments(terrain, EKind(state.range(0)));
    int64_t hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        for (const SSegment& segment : segments)
        {
            CVector3 end = segment.m_vEnd;
            hits += terrain.TraceSegment(segment.m_vStart, end, nullptr) ? 1 : 0;
            benchmark::DoNotOptimize(end);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SegmentCount);
    state.counters["hits"] = double(hits);
    static const char* const names[] = {"probes", "slanted probes", "probes by node edges", "long traces"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(TraceSegments)->DenseRange(Probes, LongTraces)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
