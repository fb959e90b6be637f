/*
 * Times three fixed workloads one after another, on the processor, on memory and on the display,
 * and keeps the milliseconds in file-level variables. RunStartupBenchmark runs them in that order,
 * then prints and logs one line. The accessors and the natives only read the stored times, so the
 * benchmark has to run before they mean anything. Random numbers supply the input, so the data
 * differ with the generator's state while the amount of work is fixed.
 */
#include "app/Benchmark.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "render/Render.h"
#include "script/ScriptNatives.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
float g_fCPUTime = 0.0f;
float g_fMemTime = 0.0f;
float g_fVideoTime = 0.0f;

// The tests' results end here, so that the work they time cannot be optimised away.
volatile float g_fResultSink = 0.0f;

constexpr int CPUProducts = 5000;
constexpr int CPUTransforms = 100000;
// Has to be a power of two, because the walk wraps by masking with MemCells - 1: from index 2 a
// step of -5 gives -3, which the mask turns into 1,048,573.
constexpr int MemCells = 1 << 20;
constexpr int MemSteps = 500000;
// 300 points are 100 triangles, and 50 passes over them make 5,000.
constexpr int VideoPoints = 300;
constexpr int VideoPasses = 50;
constexpr float VideoTurnDegrees = 2.137f;

// Computed in double, since a large counter value would lose digits in a float; a quarter of
// CounterFrequency gives 250.
float Milliseconds(int64_t counts)
{
    return float(double(counts) * 1000.0 / double(CClock::CounterFrequency));
}

float RandomUnit()
{
    return float(CRandom::Next()) / float(CRandom::Max);
}

float RunCPUTest()
{
    const int64_t start = CClock::Counter();
    CMatrix4 a;
    CMatrix4 b;
    CMathDispatch::Identity(&a);
    CMathDispatch::Identity(&b);
    a.BuildFromDirection({1.0f, 1.0f, 1.0f}, {1.0f, -1.0f, 0.0f}, {10.0f, 11.0f, 12.0f});
    // The products below overwrite a, squaring it each time, so b keeps the original matrix for
    // the transforms.
    CMathDispatch::Copy(&b, &a);
    for (int i = 0; i < CPUProducts; ++i)
        CMathDispatch::Multiply(&a, &a, &a);
    CVector3 v;
    v.x = RandomUnit();
    v.y = RandomUnit();
    v.z = RandomUnit();
    for (int i = 0; i < CPUTransforms; ++i)
    {
        CMathDispatch::TransformPoint(&v, &b, &v);
        // Back to unit length after each transform, so the vector cannot grow over 100,000 rounds.
        // Source and destination are the same object here, as in the products, which the routines
        // in the table must allow.
        CMathDispatch::Normalize(&v, &v);
    }
    g_fResultSink = g_fResultSink + a.m_af[0] + v.x + v.y + v.z;
    return Milliseconds(CClock::Counter() - start);
}

float RunMemTest()
{
    std::vector<int16_t> cells(MemCells);
    for (int16_t& cell : cells)
        cell = int16_t(CRandom::Next());
    // The clock starts after the array is filled, so only the walk is timed.
    const int64_t start = CClock::Counter();
    int index = 0;
    int64_t sum = 0;  // 500,000 steps of up to 32,767 each: past what an int holds
    for (int i = 0; i < MemSteps; ++i)
    {
        int value = cells[size_t(index)];
        // Inverting the cell makes a second visit step the other way: 5 becomes -6.
        cells[size_t(index)] = int16_t(~value);
        // A negative cell walks backwards, wrapping within the array.
        index = (index + value) & (MemCells - 1);
        sum += value;
    }
    const float time = Milliseconds(CClock::Counter() - start);
    g_fResultSink = g_fResultSink + float(sum);
    return time;
}

float RunVideoTest(CWindow& window)
{
    const int64_t start = CClock::Counter();
    float points[VideoPoints][3];
    for (float(&point)[3] : points)
    {
        // Spreads x and y over -2 to 2, and z below over -1 to 1.
        point[0] = float(CRandom::Next()) * 4.0f / float(CRandom::Max) - 2.0f;
        point[1] = float(CRandom::Next()) * 4.0f / float(CRandom::Max) - 2.0f;
        point[2] = float(CRandom::Next()) * 2.0f / float(CRandom::Max) - 1.0f;
    }
    DrawBenchmarkTriangles(&points[0][0], VideoPoints, VideoPasses, VideoTurnDegrees);
    // Presenting lies inside the timed span, so waiting for the display counts as well.
    SwapBuffersGL(window);
    SwapBuffersGL(window);
    const float time = Milliseconds(CClock::Counter() - start);

    // No test picture may stay on screen.
    for (int i = 0; i < 2; ++i)
    {
        // Cleared and presented twice, so that both buffers of a double-buffered window lose the
        // picture; the time is already taken.
        ClearFrame();
        SwapBuffersGL(window);
    }
    return time;
}
} // namespace

void RunStartupBenchmark(CWindow* pWindow)
{
    g_fCPUTime = RunCPUTest();
    g_fMemTime = RunMemTest();
    g_fVideoTime = pWindow ? RunVideoTest(*pWindow) : 0.0f;

    char line[256];
    // Three floats at their longest, about 47 characters each, still fit the 256 bytes with the
    // text around them.
    snprintf(line, sizeof line, "cpu: %f, mem: %f ,video: %f\n", double(g_fCPUTime), double(g_fMemTime),
             double(g_fVideoTime));
    ConsolePrintf("%s", line);
    // The mode empties an existing log, so it holds the last run only; if the file cannot be
    // opened, the times are still kept.
    if (FILE* file = OpenFileOrWarn("RunStartupBenchmark", "bechmark.log", "wb+"))
    {
        fwrite(line, 1, strlen(line), file);
        fclose(file);
    }
}

float CStartupBenchmark::CPUTime()
{
    return g_fCPUTime;
}

float CStartupBenchmark::MemTime()
{
    return g_fMemTime;
}

float CStartupBenchmark::VideoTime()
{
    return g_fVideoTime;
}

void CStartupBenchmark::RegisterNatives()
{
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_GetCPUTime>("GetCPUTime", "()F", "Milliseconds of the start-up benchmark's CPU test"),
        Native<&JAVA_GetMemTime>("GetMemTime", "()F", "Milliseconds of the start-up benchmark's memory test"),
        Native<&JAVA_GetVideoTime>("GetVideoTime", "()F", "Milliseconds of the start-up benchmark's video test"),
    };
    RegisterNativeTable("GameObject", NativeObjectUnused, Natives);
}

void RegisterBenchmarkNatives()
{
    CStartupBenchmark::RegisterNatives();
}

float CStartupBenchmark::JAVA_GetCPUTime(JNIEnv*, jobject)
{
    return g_fCPUTime;
}

float CStartupBenchmark::JAVA_GetMemTime(JNIEnv*, jobject)
{
    return g_fMemTime;
}

float CStartupBenchmark::JAVA_GetVideoTime(JNIEnv*, jobject)
{
    return g_fVideoTime;
}
