#pragma once

#include "script/ScriptTypes.h"

class CWindow;

// The start-up benchmark: three short timings of the machine, in milliseconds, which Java reads
// to choose quality settings. CPU: matrix products and point transforms through the routine
// table. Memory: a random walk through 2 MB. Video: 5,000 triangles drawn and presented. The
// line "cpu: ..., mem: ... ,video: ...\n" goes to the console and, alone, to "bechmark.log".
//
// pWindow: the window whose OpenGL context is current, to present the test frames on; null when
// there is no context (a dedicated server), and then the video test is skipped (its time 0).
void RunStartupBenchmark(CWindow* pWindow);

class CStartupBenchmark
{
public:
    // 0 until the benchmark has run.
    static float CPUTime();
    static float MemTime();
    static float VideoTime();

    static void RegisterNatives();
    static float JAVA_GetCPUTime(JNIEnv* env, jobject self);
    static float JAVA_GetMemTime(JNIEnv* env, jobject self);
    static float JAVA_GetVideoTime(JNIEnv* env, jobject self);
};

void RegisterBenchmarkNatives();
