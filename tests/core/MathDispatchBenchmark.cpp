// The processor-specific transform set against the plain one, through the routine table as the
// engine calls them. Built with the tests, run by hand: build/tests/core/core_math_benchmark.
#include "core/MathDispatch.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

// Passed as the first benchmark argument, which UseSet reads through state.range(0).
enum ESet
{
    SetPlain,
    SetSSE
};

// Installs the set for this run. Plain goes in first, so the run doesn't depend on what an earlier
// one left in the shared table. On false the run is already marked as skipped and the caller must
// return before its timing loop.
bool UseSet(benchmark::State& state)
{
    CMathDispatch::UsePlain();
    if (state.range(0) == SetSSE && !CMathDispatch::UseSSE())
    {
        state.SkipWithError("no SSE set on this processor");
        return false;
    }
    state.SetLabel(state.range(0) == SetSSE ? "sse" : "plain");
    return true;
}

CMatrix4 SampleMatrix()
{
    // The axis need not have unit length, because Rotation normalises it. Elements 12 to 14 then
    // receive the translation.
    CMatrix4 m;
    CMathDispatch::Rotation(&m, 37.0, 1.0, 2.0, -0.5);
    m[12] = 4.0f;
    m[13] = -1.5f;
    m[14] = 7.25f;
    return m;
}

std::vector<CVector3> SamplePoints(size_t n)
{
    // The fixed seed gives both sets the same points, so their timings compare like with like.
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    std::vector<CVector3> points(n);
    for (CVector3& p : points)
        p.Set(value(generator), value(generator), value(generator));
    return points;
}

void TransformPointsBench(benchmark::State& state)
{
    if (!UseSet(state))
        return;
    const CMatrix4 m = SampleMatrix();
    const std::vector<CVector3> in = SamplePoints(size_t(state.range(1)));
    std::vector<CVector3> out(in.size());
    for (auto _ : state)
    {
        CMathDispatch::TransformPoints(out.data(), &m, in.data(), int(in.size()));
        // Together these two calls make the compiler treat the output as read, so it can't drop
        // the transform from the loop.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counting points rather than calls makes the rates for 16 and 1024 points comparable.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(1));
    CMathDispatch::UsePlain();
}

void TransformPointBench(benchmark::State& state)
{
    if (!UseSet(state))
        return;
    const CMatrix4 m = SampleMatrix();
    const std::vector<CVector3> in = SamplePoints(256);
    std::vector<CVector3> out(in.size());
    for (auto _ : state)
    {
        // One call through the table per point, so the call cost is part of the measurement.
        for (size_t i = 0; i < in.size(); ++i)
            CMathDispatch::TransformPoint(&out[i], &m, &in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    CMathDispatch::UsePlain();
}

void Transform4ArrayBench(benchmark::State& state)
{
    if (!UseSet(state))
        return;
    const CMatrix4 m = SampleMatrix();
    const size_t n = size_t(state.range(1));
    // Four floats per vector: n = 1024 needs 4096 floats in each buffer.
    std::vector<float> in(4 * n, 0.5f), out(4 * n);
    for (auto _ : state)
    {
        CMathDispatch::Transform4Array(out.data(), &m, in.data(), int(n));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    CMathDispatch::UsePlain();
}

} // namespace

// Registers four runs: each set with 16 and with 1024 points.
BENCHMARK(TransformPointsBench)->ArgsProduct({{SetPlain, SetSSE}, {16, 1024}});
BENCHMARK(TransformPointBench)->Args({SetPlain, 0})->Args({SetSSE, 0});
BENCHMARK(Transform4ArrayBench)->ArgsProduct({{SetPlain, SetSSE}, {16, 1024}});

BENCHMARK_MAIN();
