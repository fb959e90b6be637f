// Replays each fuzz target's checked-in inputs through its entry point: every file under
// tests/fuzz/seeds/<target>/ and tests/fuzz/regressions/<target>/ (the inputs that once crashed,
// hung or ate memory), and each seed cut short and with bytes of its header changed.
// An input that crashes fails the test program; one that raises the process's peak memory by
// 256 MB or more fails the test.
#include "FuzzSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

const char* g_szFuzzTarget = "";

namespace
{
namespace fs = std::filesystem;

int (*s_pEntry)(const uint8_t* data, size_t size) = nullptr;

std::vector<fs::path> Inputs(const char* kind)
{
    std::vector<fs::path> paths;
    fs::path folder = fs::path(SourceDir()) / "tests/fuzz" / kind / g_szFuzzTarget;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<uint8_t> ReadInput(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One input through the target, which must not raise the peak memory by 256 MB or more.
void RunInput(const std::vector<uint8_t>& bytes)
{
    ResetPeakMemory();
    const long before = PeakMemoryMegabytes();
    s_pEntry(bytes.data(), bytes.size());
    EXPECT_LT(PeakMemoryMegabytes() - before, 256) << bytes.size() << " bytes";
}

void Replay(const char* kind)
{
    for (const fs::path& path : Inputs(kind))
    {
        SCOPED_TRACE(path.string());
        RunInput(ReadInput(path));
    }
}

// One target's inputs: the parameter is the target's index in the registry.
class FuzzReplayTest : public testing::TestWithParam<size_t>
{
protected:
    void SetUp() override
    {
        g_szFuzzTarget = g_aFuzzEntries[GetParam()].m_szName;
        s_pEntry = g_aFuzzEntries[GetParam()].m_pEntry;
    }
};

TEST_P(FuzzReplayTest, RegressionsPassThroughTheTarget)
{
    Replay("regressions");
}

TEST_P(FuzzReplayTest, SeedsPassThroughTheTarget)
{
    Replay("seeds");
}

// Sizes and counts sit in the first bytes of most formats: each of those bytes set to the
// values that mean most to a size or a count, and the file cut short at every length inside its
// header and at lengths spread over the rest.
TEST_P(FuzzReplayTest, SeedsCutAndWithHeaderBytesChangedPassThroughTheTarget)
{
    std::mt19937 random(22);
    for (const fs::path& path : Inputs("seeds"))
    {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = ReadInput(path);
        // Every cut inside the header, then about 200 more spread over the rest.
        const size_t step = std::max<size_t>(1, bytes.size() / 200);
        for (size_t length = 0; length < bytes.size(); length += length < 64 ? 1 : step)
            RunInput(std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(length)));
        for (size_t at = 0; at < std::min<size_t>(bytes.size(), 48); ++at)
            for (uint8_t value : {uint8_t(0), uint8_t(1), uint8_t(0x7F), uint8_t(0xFF), uint8_t(random())})
            {
                std::vector<uint8_t> changed = bytes;
                changed[at] = value;
                RunInput(changed);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Target, FuzzReplayTest, testing::Range(size_t(0), g_nFuzzEntries),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return std::string(g_aFuzzEntries[info.param].m_szName);
                         });
} // namespace
