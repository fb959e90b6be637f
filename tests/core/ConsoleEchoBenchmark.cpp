// The console's echo on standard output as a frame of a join says it: many short lines, the batch
// written at the frame's end, standard output a file. Built with the tests, run by hand:
// build/tests/core/core_console_echo_benchmark (its standard output is the echo's; send it to a
// file or /dev/null and read the results on standard error with --benchmark_out=/dev/stderr, or
// run it with --benchmark_out=<file>).
#include "core/Log.h"

#include <benchmark/benchmark.h>

namespace
{

// One frame: range(0) lines of the size of a join's lines for an object, then the frame's end.
void EchoFrame(benchmark::State& state)
{
    SetConsoleEcho(true);
    const int lines = int(state.range(0));
    for (auto _ : state)
    {
        for (int i = 0; i < lines; ++i)
            ConsolePrintf("[CGSObject::Create] NetCrowd %d made at (%d, 0, %d)\n", i, i % 100, i / 100);
        FlushConsoleEcho();
    }
    SetConsoleEcho(false);
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(EchoFrame)->Arg(1)->Arg(100)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
