#include "core/RepeatedLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr int64_t Second = CRepeatedLines::DefaultInterval;

// What the owner said: "key" for a line in full, "key x N" for a count.
class CSaid
{
public:
    CRepeatedLines::FSayRepeats Counts()
    {
        return [this](const std::string& key, int repeats) { m_aSaid.push_back(key + " x " + std::to_string(repeats)); };
    }
    void Note(CRepeatedLines& lines, const std::string& key, int64_t now)
    {
        if (lines.Note(key, now, Counts()))
            m_aSaid.push_back(key);
        lines.Flush(now, false, Counts());
    }
    std::vector<std::string> m_aSaid;
};

// A line every frame: said once, then its count once a second, the last count once the stream
// has stopped; a cause quiet for a second after that is news again.
TEST(RepeatedLinesTest, AStreamIsSaidOnceThenCountedOnceASecond)
{
    CRepeatedLines lines;
    CSaid said;
    for (int frame = 0; frame < 150; ++frame)  // 1.5 s at 100 frames a second
        said.Note(lines, "boom", frame * Second / 100);
    EXPECT_EQ(said.m_aSaid, (std::vector<std::string> {"boom", "boom x 100"}));
    EXPECT_EQ(lines.Pending(), 49);
    lines.Flush(2 * Second - 1, false, said.Counts());
    EXPECT_EQ(said.m_aSaid.size(), 2u) << "not due before a second has passed";
    lines.Flush(2 * Second, false, said.Counts());
    EXPECT_EQ(said.m_aSaid.back(), "boom x 49");
    EXPECT_EQ(lines.Pending(), 0);
    said.Note(lines, "boom", 3 * Second);
    EXPECT_EQ(said.m_aSaid.back(), "boom");
}

// Two causes are counted apart; a new one beyond the limit pushes out the one heard of longest
// ago, whose count is said first; at shutdown every count is said.
TEST(RepeatedLinesTest, CausesAreCountedApartAndNoCountIsLost)
{
    CRepeatedLines lines;
    CSaid said;
    said.Note(lines, "a", 0);
    said.Note(lines, "b", 1);
    said.Note(lines, "a", 2);
    said.Note(lines, "a", 3);
    said.Note(lines, "b", 4);
    EXPECT_EQ(said.m_aSaid, (std::vector<std::string> {"a", "b"}));
    for (size_t i = 2; i < CRepeatedLines::MaxCauses; ++i)
        said.Note(lines, "cause " + std::to_string(i), 10 + int64_t(i));
    said.Note(lines, "one too many", 100);
    EXPECT_EQ(said.m_aSaid.back(), "one too many");
    EXPECT_EQ(said.m_aSaid[said.m_aSaid.size() - 2], "a x 2");
    lines.Flush(101, true, said.Counts());
    EXPECT_EQ(said.m_aSaid.back(), "b x 1");
    EXPECT_EQ(lines.Pending(), 0);
}
} // namespace
