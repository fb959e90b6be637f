// Replays a fuzz target's checked-in inputs through its entry point: every file under
// tests/fuzz/seeds/<target>/ and tests/fuzz/regressions/<target>/ (the inputs that once crashed,
// hung or ate memory). An input that crashes fails the test program; one that raises the
// process's peak memory by 256 MB or more fails the test.
#include "FuzzSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace
{
namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const char* kind)
{
    std::vector<fs::path> paths;
    fs::path folder = fs::path(SourceDir()) / "tests/fuzz" / kind / PINWHEEL_FUZZ_TARGET;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

void Replay(const char* kind)
{
    for (const fs::path& path : Inputs(kind))
    {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ResetPeakMemory();
        const long before = PeakMemoryMegabytes();
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        EXPECT_LT(PeakMemoryMegabytes() - before, 256);
    }
}

TEST(FuzzReplayTest, RegressionsPassThroughTheTarget)
{
    Replay("regressions");
}

TEST(FuzzReplayTest, SeedsPassThroughTheTarget)
{
    Replay("seeds");
}
} // namespace
