// Replays a fuzz target's checked-in seeds (tests/fuzz/seeds/<target>/) through its entry point,
// in a test folder of its own: an input that crashes fails the test program.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{
namespace fs = std::filesystem;

TEST(FuzzReplay, SeedsPassThroughTheTarget)
{
    CTestFolder folder;
    std::vector<fs::path> seeds;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(SourceDir()) / "tests/fuzz/seeds" /
                                                                   PINWHEEL_FUZZ_TARGET))
        seeds.push_back(entry.path());
    std::sort(seeds.begin(), seeds.end());
    ASSERT_FALSE(seeds.empty());
    for (const fs::path& seed : seeds)
    {
        SCOPED_TRACE(seed.string());
        std::ifstream in(seed, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
}
} // namespace
