// Replays the datagram fuzz target's seeds (tests/fuzz/seeds/net_packet/) and regressions
// (tests/fuzz/regressions/net_packet/) through its entry point. The seeds are written by the
// disabled test below from the wire format's builders:
//   net_packet_fuzz_replay --gtest_also_run_disabled_tests --gtest_filter=*WriteSeeds
#include "NetTestSupport.h"
#include "TestSupport.h"

#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

// Builds datagrams in memory and feeds files of them to the fuzz entry point declared here, which
// must be linked in from elsewhere. Seeds makes the expected set, Inputs lists the files on disk
// and Replay hands each file's bytes to the target, expecting 0 back. The seeds test also sends
// every proper prefix of each built seed, from one byte up. Files are found under SourceDir, so
// the tests read the source tree and not the build folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{
namespace fs = std::filesystem;

// Door byte, then a datagram: every kind at every door, whole, plus the bad counts.
std::vector<std::pair<std::string, CBytes>> Seeds()
{
    CBytes ping = Handshake(23);
    CBytes pong = Handshake(24);
    pong.resize(12);
    CBytes longCount = GamePacket(17, 3, {Message("abc")});
    // Overwrites the little-endian count at offset 8, so the packet announces 100 messages while
    // only one follows.
    WriteU32LE(longCount.data() + 8, 100);
    CBytes badRecord = GamePacket(16, 4, {Message("abc")});
    // The first record starts at offset 12. 0x7FFFFFFF is the largest signed 32-bit value, so
    // adding even 1 to it in that type would overflow.
    WriteU32LE(badRecord.data() + 12, 0x7FFFFFFF);
    const std::vector<std::pair<std::string, CBytes>> datagrams = {
        {"hello_join", Handshake(0)},
        {"hello_admit", Handshake(1, 1)},
        {"goodbye_client", Handshake(2)},
        {"goodbye_server", Handshake(3)},
        {"reliable_to_client", GamePacket(16, 1, {Message("ab"), Message("")})},
        {"reliable_to_server", GamePacket(17, 1, {Message("ab"), Message("cde")})},
        {"unreliable_to_client", GamePacket(18, 2, {Message("x")})},
        {"unreliable_to_server", GamePacket(19, 2, {Message("x")})},
        {"confirm_to_client", Confirmation(20, 1)},
        {"confirm_to_server", Confirmation(21, 1)},
        {"ping", ping},
        {"pong", pong},
        {"free", FreePacket(Message("free"))},
        {"long_count", longCount},
        {"bad_record", badRecord},
    };
    std::vector<std::pair<std::string, CBytes>> seeds;
    // Six doors times 15 datagrams give 90 seeds, named from 0_hello_join to 5_bad_record.
    for (uint8_t door = 0; door < 6; ++door)
        for (const auto& [name, datagram] : datagrams)
        {
            CBytes seed {door};
            seed.insert(seed.end(), datagram.begin(), datagram.end());
            seeds.emplace_back(std::to_string(door) + "_" + name, seed);
        }
    return seeds;
}

std::vector<fs::path> Inputs(const char* kind)
{
    std::vector<fs::path> paths;
    std::error_code error;
    // With the error code, a folder that can't be opened gives an empty list instead of an
    // exception, so a missing regressions folder passes with nothing replayed.
    for (const auto& entry : fs::directory_iterator(fs::path(SourceDir()) / "tests/fuzz" / kind / "net_packet", error))
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    // Directory order is unspecified; sorting makes runs repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

void Replay(const std::vector<fs::path>& paths)
{
    for (const fs::path& path : paths)
    {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const CBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
}

TEST(NetPacketFuzzReplayTest, SeedsPassThroughTheTarget)
{
    CTestFolder folder;
    const std::vector<fs::path> seeds = Inputs("seeds");
    EXPECT_EQ(seeds.size(), Seeds().size());
    Replay(seeds);
    // Every seed cut short at every length, too.
    for (const auto& [name, seed] : Seeds())
        for (size_t length = 1; length < seed.size(); ++length)
            LLVMFuzzerTestOneInput(seed.data(), length);
}

TEST(NetPacketFuzzReplayTest, RegressionsPassThroughTheTarget)
{
    CTestFolder folder;
    Replay(Inputs("regressions"));
}

TEST(NetPacketFuzzReplayTest, DISABLED_WriteSeeds)
{
    const fs::path folder = fs::path(SourceDir()) / "tests/fuzz/seeds/net_packet";
    fs::create_directories(folder);
    // Files of the same name are overwritten but none are deleted, so a renamed or dropped seed
    // leaves its old file behind to be counted and replayed.
    for (const auto& [name, seed] : Seeds())
    {
        std::ofstream out(folder / (name + ".bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    }
}

} // namespace
