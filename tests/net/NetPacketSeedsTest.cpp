// The datagram fuzz target's seeds (tests/fuzz/seeds/net_packet/) come from the wire format's
// builders; the disabled test below writes them again after a change to the format:
//   net_tests --gtest_also_run_disabled_tests --gtest_filter=*WriteSeeds
#include "NetTestSupport.h"
#include "TestSupport.h"

#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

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
    WriteU32LE(longCount.data() + 8, 100);
    CBytes badRecord = GamePacket(16, 4, {Message("abc")});
    WriteU32LE(badRecord.data() + 12, 0x7FFFFFFF);
    const std::vector<std::pair<std::string, CBytes>> datagrams = {
        {"hello_join", Handshake(0)},
        {"hello_admit", Handshake(1, 1)},
        {"goodbye_client", Handshake(2)},
        {"goodbye_server", Handshake(3)},
        {"hello_challenge", Handshake(4, 0x5EED1234)},
        {"hello_join_cookie", Handshake(0, 0x5EED1234)},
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
    for (uint8_t door = 0; door < 6; ++door)
        for (const auto& [name, datagram] : datagrams)
        {
            CBytes seed {door};
            seed.insert(seed.end(), datagram.begin(), datagram.end());
            seeds.emplace_back(std::to_string(door) + "_" + name, seed);
        }
    return seeds;
}

// The checked-in seeds are what the builders make today: a change to the wire format that
// leaves them behind would have the fuzzer start from datagrams that are refused at once.
TEST(NetPacketSeedsTest, CheckedInSeedsAreTheBuildersOwn)
{
    const fs::path folder = fs::path(SourceDir()) / "tests/fuzz/seeds/net_packet";
    for (const auto& [name, seed] : Seeds())
    {
        SCOPED_TRACE(name);
        std::ifstream in(folder / (name + ".bin"), std::ios::binary);
        const CBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, seed);
    }
}

TEST(NetPacketSeedsTest, DISABLED_WriteSeeds)
{
    const fs::path folder = fs::path(SourceDir()) / "tests/fuzz/seeds/net_packet";
    fs::create_directories(folder);
    for (const auto& [name, seed] : Seeds())
    {
        std::ofstream out(folder / (name + ".bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    }
}

} // namespace
