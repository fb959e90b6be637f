// Costs of the world's per-frame work without Java: a level update over many grid objects near a
// view camera, box queries of the grid, and moving objects, which re-grids them.
#include "WorldTestSupport.h"

#include "physics/Physics.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
class CBenchWorld
{
public:
    explicit CBenchWorld(int objects)
    {
        m_Level.GetGrid().Build(1000, 1000, MakeBox(-50000, -1000, -50000, 50000, 1000, 50000));
        CViewList& views = m_Level.GetViews();
        views.ActivateView(views.AddView(&m_Camera, 0, 0, 800, 600));
        for (int i = 0; i < objects; ++i)
        {
            auto* object = new CBoxObject({20, 20, 20});
            // The multipliers spread the objects the same way on every run: object 0 lands at
            // (-20000, -20000) and object 1 at (-19963, -19909). x first wraps at object 1082, so
            // a small count fills only one corner.
            object->SetWorldPosition({float((i * 37) % 40000 - 20000), 0.0f, float((i * 91) % 40000 - 20000)});
            object->SetPhysicsType(PhysicsSimpleWalker);
            m_Level.AddControlObject(object);
            m_apObjects.push_back(object);
        }
    }

    // Declared before the level, so the host is installed when the level is built and still there
    // when it is destroyed.
    CTestWorldHost m_Host;
    CLevel m_Level {static_cast<CScriptClass*>(nullptr)};
    CCamera m_Camera {static_cast<CScriptClass*>(nullptr)};
    std::vector<CControlObject*> m_apObjects;
};

void BM_LevelUpdate(benchmark::State& state)
{
    CBenchWorld world(int(state.range(0)));
    for (auto _ : state)
    {
        world.m_Host.m_fTime += 0.016f;
        world.m_Level.Update();
    }
    // Counts objects rather than updates, so the three sizes compare as objects per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LevelUpdate)->Arg(100)->Arg(1000)->Arg(10000);

void BM_GridQueryBox(benchmark::State& state)
{
    CBenchWorld world(int(state.range(0)));
    CPooledList<CControlObject> found(WorldNodePool());
    for (auto _ : state)
    {
        world.m_Level.GetGrid().QueryBox(found, MakeBox(-2500, -10, -2500, 2500, 10, 2500), false);
        benchmark::DoNotOptimize(found.Count());
        // Each query must start from an empty list; the cost of emptying it is part of the time
        // measured.
        found.Clear();
    }
}
BENCHMARK(BM_GridQueryBox)->Arg(1000)->Arg(10000);

void BM_MoveObject(benchmark::State& state)
{
    CBenchWorld world(1000);
    CControlObject* object = world.m_apObjects.front();
    float x = 0.0f;
    for (auto _ : state)
    {
        // x climbs by 150 from 0 to 10050, the first value above 10000, then jumps to -10000 and
        // climbs again.
        x = x > 10000.0f ? -10000.0f : x + 150.0f;
        object->SetWorldPosition({x, 0.0f, 0.0f});
    }
}
BENCHMARK(BM_MoveObject);
}  // namespace

BENCHMARK_MAIN();
