/*
 * Checks the include checker twice over: in process through CIncludeChecker, and as the built
 * program, whose exit status and output are compared. The in-process tests load the layer order,
 * then the list of known includes where one is used, then run Check on a src folder and read the
 * sorted results: violations, known and stale. Messages are mostly compared whole, so a change of
 * wording in the checker has to be made here too. The last two tests cover the config parser's
 * errors and the pattern matcher alone.
 */
#include "IncludeChecker.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;

// The path ends in the src folder itself, and the expected messages name files from "src/" on,
// wherever the fixtures lie.
std::string Tree(const std::string& name)
{
    return FixturePath("includecheck/" + name + "/src");
}

struct STreeCase
{
    const char* m_szTree;
    Lines m_asViolations;
};

// Each tree breaks one rule (the clean one none); the lines are exactly what the checker prints.
const STreeCase TreeCases[] = {
    {"clean", {}},
    {"upward", {"src/base/Base.h:3: includes top/Top.h: top is above base in the layer order"}},
    {"private", {"src/top/Top.cpp:2: includes left/LeftDetail.h, a private header of left (public: Left.h)"}},
    {"cycle",
     {"src/right/Right.h:3: includes left/Left.h, closing the cycle left -> right -> left (src/left/Left.h:3 "
      "includes right/Right.h)"}},
    {"system",
     {"src/top/Top.cpp:2: includes <unistd.h>, which only base may include",
      "src/top/Top.cpp:3: includes <jni.h>, which only left, *Natives.cpp may include"}},
    {"stray", {"src/extra: the folder is not in the layer order"}},
};
} // namespace

TEST(IncludeCheck, EachTreeGivesItsViolations)
{
    for (const STreeCase& test : TreeCases)
    {
        SCOPED_TRACE(test.m_szTree);
        // A new checker for each tree, so that no result carries over from the one before.
        CIncludeChecker checker;
        ASSERT_TRUE(checker.LoadConfig(FixturePath("includecheck/layers.txt"))) << checker.GetError();
        ASSERT_TRUE(checker.Check(Tree(test.m_szTree))) << checker.GetError();
        EXPECT_EQ(checker.GetViolations(), test.m_asViolations);
        EXPECT_TRUE(checker.GetKnown().empty());
        // The clean tree expects an empty list, which a walk that found no files would give as
        // well; the count rules that out.
        EXPECT_GT(checker.GetFileCount(), 0);
    }
}

TEST(IncludeCheck, KnownLinesAreToleratedAndStaleOnesNamed)
{
    CIncludeChecker checker;
    ASSERT_TRUE(checker.LoadConfig(FixturePath("includecheck/layers.txt")));
    ASSERT_TRUE(checker.LoadKnown(FixturePath("includecheck/known.txt")));
    ASSERT_TRUE(checker.Check(Tree("upward")));
    EXPECT_TRUE(checker.GetViolations().empty());
    EXPECT_EQ(checker.GetKnown(), Lines{"src/base/Base.h:3: includes top/Top.h: top is above base in the layer order"});
    EXPECT_EQ(checker.GetStale(), Lines{"src/base/Gone.cpp:top/Top.h"});
}

TEST(IncludeCheck, KnownIncludesCloseNoCycle)
{
    // The upward include is known; the top's include of the base is fine, so no cycle is left.
    CTestFolder folder;
    folder.WriteFile("src/base/Base.h", "#include \"top/Top.h\"\n");
    folder.WriteFile("src/top/Top.h", "#include \"base/Base.h\"\n");
    // An entry is the including file, a colon and the path as included, with no line number.
    folder.WriteFile("known.txt", "src/base/Base.h:top/Top.h\n");
    CIncludeChecker checker;
    ASSERT_TRUE(checker.LoadConfig(FixturePath("includecheck/layers.txt")));
    ASSERT_TRUE(checker.LoadKnown(folder.Path() + "/known.txt"));
    ASSERT_TRUE(checker.Check(folder.Path() + "/src"));
    EXPECT_TRUE(checker.GetViolations().empty());
    EXPECT_EQ(checker.GetKnown().size(), 1u);
}

SCommandRun RunProgram(const std::string& arguments)
{
    return RunCommandLine(std::string(INCLUDECHECK_PROGRAM) + " " + arguments);
}

TEST(IncludeCheck, ProgramFailsOnlyOnViolations)
{
    // Ends in a blank so that a further option or the tree can be appended directly.
    const std::string config = "--config " + FixturePath("includecheck/layers.txt") + " ";
    const SCommandRun upward = RunProgram(config + Tree("upward"));
    EXPECT_EQ(upward.m_iStatus, 1);
    EXPECT_EQ(upward.m_sOutput, "src/base/Base.h:3: includes top/Top.h: top is above base in the layer order\n"
                                "includecheck: 2 files, 1 violations, 0 known, 0 stale\n");

    // With the list, the same tree's one violation is counted as known and the status drops from 1
    // to 0; the stale entry is printed but does not fail the run.
    const SCommandRun known = RunProgram(config + "--known " + FixturePath("includecheck/known.txt") + " " + Tree("upward"));
    EXPECT_EQ(known.m_iStatus, 0);
    EXPECT_EQ(known.m_sOutput,
              "known: src/base/Base.h:3: includes top/Top.h: top is above base in the layer order\n"
              "stale: src/base/Gone.cpp:top/Top.h (no longer occurs; remove it from the known list)\n"
              "includecheck: 2 files, 0 violations, 1 known, 1 stale\n");

    EXPECT_EQ(RunProgram(config + Tree("clean")).m_iStatus, 0);
    EXPECT_EQ(RunProgram(config + Tree("missing")).m_iStatus, 2);
    EXPECT_EQ(RunProgram("--config " + FixturePath("includecheck/none.txt") + " " + Tree("clean")).m_iStatus, 2);
}

TEST(IncludeCheck, ConfigErrorsNameTheLine)
{
    CTestFolder folder;
    struct SCase
    {
        const char* m_szConfig;
        const char* m_szError;
    };
    // The first two errors belong to one line and give its number; the last two concern the config
    // as a whole and give only the file.
    const SCase cases[] = {
        {"layer a\nlayers b\n", "/bad.txt:2: not understood: layers b"},
        {"layer a\nlayer b a\n", "/bad.txt:2: a is in the order twice"},
        {"layer a\npublic b B.h\n", "/bad.txt: public headers of b, which is not in the order"},
        {"# nothing\n", "/bad.txt: no layer order"},
    };
    for (const SCase& test : cases)
    {
        folder.WriteFile("bad.txt", test.m_szConfig);
        CIncludeChecker checker;
        EXPECT_FALSE(checker.LoadConfig(folder.Path() + "/bad.txt"));
        // The message starts with the path as it was given to LoadConfig, hence the folder in
        // front.
        EXPECT_EQ(checker.GetError(), folder.Path() + test.m_szError);
    }
    CIncludeChecker checker;
    EXPECT_FALSE(checker.LoadConfig(folder.Path() + "/missing.txt"));
}

TEST(IncludeCheck, PatternsMatchAnyText)
{
    EXPECT_TRUE(MatchPattern("*", "registrars/X.h"));
    EXPECT_TRUE(MatchPattern("sys/*", "sys/socket.h"));
    EXPECT_FALSE(MatchPattern("sys/*", "system.h"));
    EXPECT_TRUE(MatchPattern("SDL*", "SDL2/SDL.h"));
    EXPECT_TRUE(MatchPattern("*Natives.cpp", "GameObjectNatives.cpp"));
    EXPECT_FALSE(MatchPattern("*Natives.cpp", "GameObjectNatives.h"));
    // A star may take text that holds the next literal: here the second can take "YbZ", or the
    // first "XbY". The pattern must still reach the end of the text, so without the final "c" the
    // next case fails.
    EXPECT_TRUE(MatchPattern("a*b*c", "aXbYbZc"));
    EXPECT_FALSE(MatchPattern("a*b*c", "aXbYbZ"));
}
