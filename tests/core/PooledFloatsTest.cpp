#include "core/PooledFloats.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
// A length no other test of this program uses, so that the pool's blocks for it are this test's.
constexpr size_t Length = 72;

TEST(PooledFloatsTest, ArraysOfOneLengthLieSideBySideAndTheirBlocksGoBackWithTheLast)
{
    const size_t before = CPooledFloats::PoolBytes();
    std::vector<CPooledFloats> arrays;
    for (int i = 0; i < 1000; ++i)
    {
        CPooledFloats& array = arrays.emplace_back(Length);
        ASSERT_EQ(array.size(), Length);
        for (size_t k = 0; k < Length; ++k)
            ASSERT_EQ(array[k], 0.0f);
        for (size_t k = 0; k < Length; ++k)
            array[k] = float(i);
    }
    // Most neighbours in order of making are neighbours in memory (a new block now and then).
    int adjacent = 0;
    for (size_t i = 1; i < arrays.size(); ++i)
        adjacent += arrays[i].data() == arrays[i - 1].data() + Length;
    EXPECT_GE(adjacent, 990);
    for (size_t i = 0; i < arrays.size(); ++i)
        EXPECT_EQ(arrays[i][Length - 1], float(i)) << "array " << i << " was overwritten by another";
    EXPECT_GE(CPooledFloats::PoolBytes(), before + 1000 * Length * sizeof(float));

    // A freed array's room goes to the next one of its length, zeroed.
    float* const freed = arrays[500].data();
    arrays[500] = CPooledFloats();
    CPooledFloats again(Length);
    EXPECT_EQ(again.data(), freed);
    EXPECT_EQ(again[3], 0.0f);
    // Other lengths keep blocks of their own.
    CPooledFloats other(Length + 1);
    EXPECT_NE(other.data(), nullptr);

    arrays.clear();
    again = CPooledFloats();
    other = CPooledFloats();
    EXPECT_EQ(CPooledFloats::PoolBytes(), before);
}

TEST(PooledFloatsTest, MovedArraysKeepTheirFloatsAndEmptyArraysHoldNothing)
{
    const size_t before = CPooledFloats::PoolBytes();
    CPooledFloats none(0);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(CPooledFloats::PoolBytes(), before);

    CPooledFloats first(Length);
    first[7] = 2.5f;
    const float* const place = first.data();
    CPooledFloats second(std::move(first));
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second.data(), place);
    EXPECT_EQ(second[7], 2.5f);
    CPooledFloats third(Length);
    third = std::move(second);
    EXPECT_EQ(third.data(), place);
    EXPECT_EQ(third[7], 2.5f);
    third = CPooledFloats();
    EXPECT_EQ(CPooledFloats::PoolBytes(), before);
}
}  // namespace
