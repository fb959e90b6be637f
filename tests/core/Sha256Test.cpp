// SHA-256 against the published test vectors, and across the block and padding boundaries
// against digests of the same bytes taken by sha256sum.
#include "core/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Of(const std::string& text)
{
    return Sha256Hex(text.data(), text.size());
}

TEST(Sha256Test, DigestsAreThoseOfThePublishedVectors)
{
    EXPECT_EQ(Of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Of(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// 55 bytes leave room for the length in one block, 56 do not; 64 fill a block exactly.
TEST(Sha256Test, EveryLengthAroundABlockPadsRight)
{
    EXPECT_EQ(Of(std::string(55, 'x')), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072");
    EXPECT_EQ(Of(std::string(56, 'x')), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e");
    EXPECT_EQ(Of(std::string(64, 'x')), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c");
}
}  // namespace
