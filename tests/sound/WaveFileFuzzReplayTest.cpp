// The wave file fuzz target run over its checked-in seeds and what the fixture writer makes, each
// also cut at every length and with bytes of its headers changed: nothing crashes, hangs or reads
// past the input.
#include "SoundTestSupport.h"

#include "platform/FileSystem.h"

#include <random>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{
TEST(WaveFileFuzzReplay, SeedsCutsAndChangedHeadersRunClean)
{
    CTestFolder folder;
    std::vector<std::vector<uint8_t>> inputs;
    const std::string seeds = FixturePath("fuzz/WaveFile");
    for (const std::string& name : CFileSystem::ListDirectory(seeds, "*.wav"))
    {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(CFileSystem::ReadWholeFile(seeds + "/" + name, bytes)) << name;
        inputs.push_back(bytes);
    }
    ASSERT_GE(inputs.size(), 4u);
    SWaveFixture fixture;
    fixture.m_uFrames = 30;
    fixture.m_sChunkBefore = "x";
    inputs.push_back(MakeWaveFile(fixture));
    fixture.m_iRiffSizeChange = 1000;
    inputs.push_back(MakeWaveFile(fixture));

    std::mt19937 random(22);
    size_t runs = 0;
    for (const std::vector<uint8_t>& input : inputs)
    {
        for (size_t length = 0; length <= input.size(); ++length, ++runs)
            LLVMFuzzerTestOneInput(input.data(), length);
        // The 44 bytes of headers, each set to values that mean most to a size or count.
        for (size_t at = 0; at < std::min<size_t>(input.size(), 48); ++at)
            for (uint8_t value : {uint8_t(0), uint8_t(1), uint8_t(0x7F), uint8_t(0xFF), uint8_t(random())})
            {
                std::vector<uint8_t> changed = input;
                changed[at] = value;
                LLVMFuzzerTestOneInput(changed.data(), changed.size());
                ++runs;
            }
    }
    printf("Wave inputs run: %zu\n", runs);
}
} // namespace
