// Sweeps per second of a mover sliding through a room of 1,000 triangles and 100 cylinders, and
// path-finder queries per second on a 256 x 256 map; built, not run by the tests:
//   build/tests/physics/physics_benchmark
#include "PhysicsTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{
// The engine's generator, so that every run sees the same room and the same queries.
class CRandom
{
public:
    int Next()
    {
        m_uState = m_uState * 214013u + 2531011u;
        return int((m_uState >> 16) & 0x7FFF);
    }
    float Unit() { return float(Next()) / 32767.0f; }

private:
    uint32_t m_uState = 1;
};

// A room of side 200 and height 50 whose floor, ceiling and walls are cut into quads (200 + 200 +
// 4 x 150 = 1,000 triangles), with a 10 x 10 grid of pillars of radius 2 standing in it.
void BuildRoom(CFakeLevel& level)
{
    constexpr float Half = 100.0f, Height = 50.0f;
    const float step = 2.0f * Half / 10.0f;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
        {
            const float x0 = -Half + step * float(i), z0 = -Half + step * float(j);
            const float x1 = x0 + step, z1 = z0 + step;
            AddQuad(level.m_aTerrain, {x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0});
            AddQuad(level.m_aTerrain, {x0, Height, z0}, {x1, Height, z0}, {x1, Height, z1}, {x0, Height, z1});
        }
    const float rise = Height / 5.0f;
    for (int i = 0; i < 15; ++i)
        for (int k = 0; k < 5; ++k)
        {
            const float a0 = -Half + 2.0f * Half * float(i) / 15.0f, a1 = -Half + 2.0f * Half * float(i + 1) / 15.0f;
            const float y0 = rise * float(k), y1 = y0 + rise;
            AddQuad(level.m_aTerrain, {a0, y0, -Half}, {a1, y0, -Half}, {a1, y1, -Half}, {a0, y1, -Half});
            AddQuad(level.m_aTerrain, {a0, y0, Half}, {a0, y1, Half}, {a1, y1, Half}, {a1, y0, Half});
            AddQuad(level.m_aTerrain, {-Half, y0, a0}, {-Half, y1, a0}, {-Half, y1, a1}, {-Half, y0, a1});
            AddQuad(level.m_aTerrain, {Half, y0, a0}, {Half, y0, a1}, {Half, y1, a1}, {Half, y1, a0});
        }
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
        {
            CFakeBody* pillar =
                level.Add("pillar", {-Half + step * (float(i) + 0.5f), Height * 0.5f, -Half + step * (float(j) + 0.5f)});
            pillar->m_Shape.m_vRadii = {2.0f, Height * 0.5f, 2.0f};
            pillar->m_uWord = 0;
        }
}

void SweepThroughTheRoom(benchmark::State& state)
{
    CreateCollisionQueryLists();
    CFakeLevel level;
    BuildRoom(level);
    CFakeBody* mover = level.Add("mover", {3.0f, 5.0f, 3.0f});
    mover->m_bObstacle = false;
    mover->m_Shape.m_vRadii = {1.5f, 4.0f, 1.5f};
    mover->m_uWord = CPhysicsObject::ActionSlide;
    CRandom random;
    int64_t contacts = 0;
    for (auto _ : state)
    {
        // A step of 4 units in a new direction now and then, sliding along what it meets.
        if (state.iterations() % 16 == 0)
        {
            const float a = random.Unit() * 6.2831853f;
            mover->m_Movement.m_vDestDir = {4.0f * std::cos(a), -0.5f, 4.0f * std::sin(a)};
        }
        CVector3 position = mover->Position();
        contacts += SweepCollision(position, mover->m_Movement.m_vDestDir, mover->GetCollisionShape(), mover, nullptr);
        mover->SetWorldPosition(position);
    }
    state.counters["sweeps/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["contacts"] = double(contacts) / double(state.iterations());
    DestroyCollisionQueryLists();
}
BENCHMARK(SweepThroughTheRoom);

// A 256 x 256 map with a fifth of its cells blocked in short walls; queries between random free
// cells with the step limit given.
void FindPaths(benchmark::State& state)
{
    CPathFinder finder;
    finder.SetMap(256, 256, 1.0f, 1.0f, 0.0f, 0.0f);
    CRandom random;
    for (int wall = 0; wall < 2600; ++wall)
    {
        int x = random.Next() % 256, z = random.Next() % 256;
        const bool alongX = random.Next() % 2;
        for (int i = 0; i < 5; ++i)
            finder.MarkCell({float(alongX ? x + i : x) + 0.5f, 0, float(alongX ? z : z + i) + 0.5f}, false);
    }
    finder.SetMaxSteps(int(state.range(0)));
    std::vector<CVector3> queries;
    while (queries.size() < 512)
    {
        const CVector3 p = {float(random.Next() % 256) + 0.5f, 0, float(random.Next() % 256) + 0.5f};
        if (finder.IsCellFree(p))
            queries.push_back(p);
    }
    CVector3 points[CPathFinder::MaxPathPoints];
    size_t next = 0;
    int64_t length = 0;
    for (auto _ : state)
    {
        int count = CPathFinder::MaxPathPoints;
        finder.FindPath(queries[next % 512], queries[(next + 1) % 512], points, count);
        next += 2;
        length += count;
    }
    state.counters["queries/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["points"] = double(length) / double(state.iterations());
}
BENCHMARK(FindPaths)->Arg(20)->Arg(64)->Arg(254);
}  // namespace

BENCHMARK_MAIN();
