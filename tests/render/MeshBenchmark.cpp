// Costs of the mesh paths that run every frame without drawing: a model's element poses, the
// collision-triangle gathering of a sweep and segment traces against a collision map. Built,
// not run by the tests.
#include "physics/Physics.h"
#include "render/Mesh3DA.h"

#include "MeshTestSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

// 64 elements in a chain, each turning through TCB rotation keys and moving linearly.
CFixtureMesh AnimatedChain()
{
    CFixtureMesh mesh;
    mesh.m_uFrameCount = 100;
    for (int i = 0; i < 64; ++i)
    {
        CFixtureNode node = TriangleNode("Link", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, i == 0 ? 0xFFFF : uint16_t(i - 1));
        node.m_Position = MovingTrack({0, 1, 0}, {0, 1.5f, 0}, 100);
        node.m_Rotation.m_uKind = 1;
        node.m_Rotation.m_aKeys.clear();
        for (uint32_t k = 0; k <= 10; ++k)
        {
            CFixtureKey key;
            key.m_uTime = 10 * k;
            const float a = 0.1f * float(k);
            key.m_afValue = {0, std::sin(a), 0, std::cos(a)};
            node.m_Rotation.m_aKeys.push_back(key);
        }
        mesh.m_aNodes.push_back(node);
    }
    return mesh;
}

void AnimateModel(benchmark::State& state)
{
    auto mesh = MakeMesh(AnimatedChain());
    CTestModel model(*mesh);
    float t = 0;
    for (auto _ : state)
    {
        t = t >= 99.0f ? 0.0f : t + 0.37f;
        for (int i = 0; i < model.GetElementCount(); ++i)
            mesh->AnimateElementAt(&model, t, i);
        benchmark::DoNotOptimize(model.GetElement(63)->GetWorldMatrix());
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(AnimateModel);

void CollectTriangles(benchmark::State& state)
{
    CFixtureMesh fixture;
    for (int i = 0; i < 400; ++i)
    {
        const float x = float(i % 20), z = float(i / 20);
        fixture.m_aNodes.push_back(TriangleNode("Tile", {x, 0, z}, {x + 0.5f, 0, z}, {x, 0, z + 0.5f}));
    }
    auto mesh = MakeMesh(fixture);
    CPagedArray<CTriangle> list(1000);
    for (auto _ : state)
    {
        list.Reset();
        mesh->CollectTriangles(list, {{4, -1, 4}, {8, 1, 8}}, {0, 0, 0}, nullptr);
        benchmark::DoNotOptimize(list.GetCount());
    }
}
BENCHMARK(CollectTriangles);

void TraceCollisionMap(benchmark::State& state)
{
    // Walls at z = 2, 4, ... 64, one node each, under one root.
    CFixtureColNode root;
    root.m_afExtents = {2, 2, 40};
    for (int i = 0; i < 8; ++i)
    {
        CFixtureColNode child = MakeCollisionMapNode(WallTriangles(float(2 * i + 2), i));
        root.m_aChildren.push_back({i, child});
    }
    CCollisionMap map;
    map.LoadImage(WriteCollisionMap(root));
    for (auto _ : state)
    {
        CVector3 end = {0.1f, 0.2f, 100};
        benchmark::DoNotOptimize(map.Trace({0.1f, 0.2f, 0}, end, nullptr, nullptr));
    }
}
BENCHMARK(TraceCollisionMap);

}  // namespace

BENCHMARK_MAIN();
