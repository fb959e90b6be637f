/*
 * Exercises the steps of a game's start one by one: splitting the command line, choosing the
 * driver rule, reading the class name from game.ini, compiling the Params sources and reporting a
 * failed Java start. File-based tests create a CTestFolder first, call the start-up code with
 * relative names such as game.ini, then compare the returned value and the text left in crash.log,
 * often to the letter. Wording and exit codes are therefore part of what is pinned here. Tests
 * that need engine managers build a local CEngineGlobals, and the console they reach is shared by
 * the whole process.
 */
#include "core/EngineGlobals.h"
#include "app/Game.h"
#include "app/GameEntry.h"
#include "app/StartupChecks.h"
#include "core/Console.h"
#include "core/Log.h"
#include "core/TextMacroTable.h"
#include "platform/Environment.h"
#include "platform/JavaRuntime.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Words = std::vector<std::string>;

TEST(CommandLineTest, WordsAreSplitAtSpacesAndTabsOnly)
{
    struct SCase
    {
        const char* m_sLine;
        Words m_aWords;
    };
    // The program's path is the first word even for an empty line. Runs of blanks, leading and
    // trailing ones included, yield no empty words, and a quote is an ordinary character, so "two
    // words" in quotes becomes two words that each keep one quote.
    const SCase cases[] = {
        {"a b\tc", {"/game/Pinwheel", "a", "b", "c"}},
        {"", {"/game/Pinwheel"}},
        {"  \t ", {"/game/Pinwheel"}},
        {" level.map  -x\t\t7 ", {"/game/Pinwheel", "level.map", "-x", "7"}},
        {"\"two words\"", {"/game/Pinwheel", "\"two", "words\""}},
    };
    for (const SCase& test : cases)
    {
        Words words;
        EXPECT_TRUE(CGame::SplitCommandLine("/game/Pinwheel", test.m_sLine, words));
        EXPECT_EQ(words, test.m_aWords) << test.m_sLine;
    }
}

TEST(CommandLineTest, TheArgumentVectorKeepsItsLimits)
{
    // Too many words: the first 127 are kept after the program's path.
    std::string many;
    // The 200 one-letter words come to 400 bytes with terminators, well under the byte limit, so
    // it is the word count that stops the split here.
    for (int i = 0; i < 200; ++i)
        many += "w ";
    Words words;
    // False reports that words were dropped; the vector is still filled with those that fit, so a
    // caller can go on with a shortened line.
    EXPECT_FALSE(CGame::SplitCommandLine("p", many.c_str(), words));
    EXPECT_EQ(words.size(), CGame::MaxArguments);

    // Too much text: whole words only, within 1048 bytes with their terminators.
    std::string longWords = std::string(600, 'a') + " " + std::string(400, 'b') + " " + std::string(100, 'c');
    // With terminators the words take 2 + 601 + 401 = 1004 bytes; the 100 letters c would need 101
    // more, 1105 in all, and are dropped whole. The vector still holds the words of the call
    // before, so a count of 3 also shows that the split replaces its contents.
    EXPECT_FALSE(CGame::SplitCommandLine("p", longWords.c_str(), words));
    ASSERT_EQ(words.size(), 3u);
    size_t bytes = 0;
    for (const std::string& word : words)
        bytes += word.size() + 1;
    EXPECT_LE(bytes, CGame::MaxArgumentBytes);
    EXPECT_EQ(words[2], std::string(400, 'b'));
}

TEST(DriverRuleTest, SomeDriversGetNoShadows)
{
    struct SCase
    {
        const char* m_sVendor;
        const char* m_sRenderer;
        const char* m_sVersion;
        bool m_bShadowless;
    };
    // The match ignores case, and it also holds at the end of a string, as "1.5 ati" shows.
    // "Compatibility" in the llvmpipe version contains ati inside a word and must not count. A
    // null string is skipped without hiding a match in the others.
    const SCase cases[] = {
        {"ATI Technologies Inc.", "Radeon", "1.3", true},
        {"Someone", "Matrox G400", "1.1", true},
        {"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6", false},
        {"Corporati", "X", "1.0", true},     // a word ending in ati before a space
        {"Sensation", "X", "1.0", false},    // ati inside a word
        {"NVIDIA", nullptr, "1.5 ati", true},
        {nullptr, nullptr, nullptr, false},
    };
    for (const SCase& test : cases)
        EXPECT_EQ(CGame::IsShadowlessDriver(test.m_sVendor, test.m_sRenderer, test.m_sVersion), test.m_bShadowless)
            << (test.m_sVendor ? test.m_sVendor : "") << " / " << (test.m_sRenderer ? test.m_sRenderer : "");
}

TEST(GameIniTest, TheLastJavaGameClassNameWinsAndTestGameIsTheDefault)
{
    CTestFolder folder;
    EXPECT_EQ(ReadGameClassName("game.ini"), "TestGame");

    // The first line declares the keyword with a string argument. The third is in lower case and
    // still replaces the name set by the second, so keywords are matched without regard to case.
    folder.WriteFile("game.ini", "!JavaGameClassName(s)\r\nJavaGameClassName(\"FirstGame\")\r\n"
                                 "javagameclassname(\"SecondGame\")\r\n");
    EXPECT_EQ(ReadGameClassName("game.ini"), "SecondGame");

    // Declared with i, the keyword parses with a number, but that gives no class name, so the
    // default stays.
    folder.WriteFile("game.ini", "!JavaGameClassName(i)\r\nJavaGameClassName(3)\r\n");
    EXPECT_EQ(ReadGameClassName("game.ini"), "TestGame");

    folder.WriteFile("game.ini", "JavaGameClassName(\"Broken\"\r\n");
    EXPECT_EQ(ReadGameClassName("game.ini"), "TestGame");
}

TEST(GameIniTest, AFileThatDoesNotParseSaysWhereAndANameLessFileIsNoError)
{
    CTestFolder folder;
    struct SCase
    {
        const char* m_sText;  // null: no file
        bool m_bFound;
        bool m_bNamed;
        const char* m_sProblem;  // "" when it parses
    };
    const SCase cases[] = {
        {nullptr, false, false, ""},
        {"", true, false, ""},
        {"// only a comment\r\n!JavaGameClassName(s)\r\n", true, false, ""},
        {"!JavaGameClassName(s)\r\nJavaGameClassName(\"Race\")\r\n", true, true, ""},
        {"!JavaGameClassName(s)\r\n\r\nJavaGameClassName(\"Race\"\r\n", true, false,
         "line 3: closing bracket expected"},
        {"JavaGameClassName(\"Race\")\r\n", true, false, "line 1: unknown keyword javagameclassname"},
        {"!JavaGameClassName(s)\r\nJavaGameClassName(\"A\")\r\nJavaGameClassName(B)\r\n", true, false,
         "line 3: expected opening \""},
    };
    for (const SCase& test : cases)
    {
        // Removes what the previous case wrote, so a case without text really meets no file.
        // Removing a file that does not exist is not an error for std::filesystem::remove.
        std::filesystem::remove(folder.Path() + "/game.ini");
        if (test.m_sText)
            folder.WriteFile("game.ini", test.m_sText);
        const SGameIni ini = ReadGameIni("game.ini");
        // A std::string must not be built from a null pointer, hence the placeholder for the case
        // without a file.
        const std::string text = test.m_sText ? test.m_sText : "<none>";
        EXPECT_EQ(ini.m_bFound, test.m_bFound) << text;
        EXPECT_EQ(ini.m_bFailed, *test.m_sProblem != '\0') << text;
        EXPECT_EQ(ini.m_sProblem, test.m_sProblem) << text;
        // After a failed parse the name and its flag are left unchecked; callers have to look at
        // m_bFailed first.
        if (!ini.m_bFailed)
        {
            EXPECT_EQ(ini.m_bNamed, test.m_bNamed) << text;
            EXPECT_EQ(ini.m_sClassName, test.m_bNamed ? "Race" : "TestGame") << text;
        }
    }
}

// A game.ini saved with LF-only line ends loses the lines after its first "//" comment: the start
// says so once in crash.log, with the comment's line and the lines lost, however often the file is
// read, and the start-up's own account of the class says which lines and that the name was among
// them.
TEST(GameIniTest, ACommentThatSwallowsTheRestIsSaidOnce)
{
    CTestFolder folder;
    folder.WriteFile("game.ini", "!JavaGameClassName(s)\n// my first game\nJavaGameClassName(\"Race\")\n");
    for (int read = 0; read < 2; ++read)
    {
        // Runs before both reads, yet the log below must hold the warning once: the single line
        // may not depend on the log's own handling of repeats. The account in m_sSwallowed, by
        // contrast, is expected from each read.
        ForgetCrashLogRepeats();
        const SGameIni ini = ReadGameIni("game.ini");
        EXPECT_FALSE(ini.m_bNamed);
        EXPECT_EQ(ini.m_sClassName, "TestGame");
        EXPECT_EQ(ini.m_sSwallowed, "game.ini has LF-only line ends, and its // comment on line 2 runs on to the next "
                                    "CR LF: it swallowed line 3, the rest of the file, JavaGameClassName among them. "
                                    "Save game.ini with CR LF line ends (or write the comment as /* ... */)");
    }
    EXPECT_EQ(folder.ReadFile("crash.log"),
              "WARNING: Parser: file [game.ini]: the // comment on line 2 hides line 3 (1 line), to the end of the "
              "file: a // comment runs on to the next CR LF, and line 2 ends in LF alone. Save the file with CR LF "
              "line ends (or write the comment as /* ... */)\n");
}

TEST(StartupErrorTest, EachCauseHasItsOwnExitCode)
{
    // The codes are spelled out as numbers because they also appear in the messages, such as 4 for
    // a failed compile and 5 for a missing runtime. Code 1 is not among them.
    const std::pair<EStartupError, int> codes[] = {
        {EStartupError::None, 0},          {EStartupError::GameFolderBusy, 2}, {EStartupError::GameIniUnparsable, 3},
        {EStartupError::ParamsCompileFailed, 4}, {EStartupError::NoJavaRuntime, 5}, {EStartupError::NoJavaClasses, 6},
        {EStartupError::ClassTooNew, 7},   {EStartupError::NoGameClass, 8},
    };
    for (const auto& [error, code] : codes)
        EXPECT_EQ(StartupExitCode(error), code);
}

TEST(StartupErrorTest, NoJavaRuntimeNamesEveryPlaceTriedAndThePackage)
{
    // No VM was loaded in this process: the search found nothing it could use.
    CTestFolder folder;
    ASSERT_TRUE(SetEnvironment("JAVA_HOME", "/opt/no-such-jdk"));
    EXPECT_EQ(CheckJavaStarted(false), EStartupError::NoJavaRuntime);
    std::string places;
    // The expected list comes from the search itself, joined as the message joins it, because the
    // places tried can differ between machines.
    for (const std::string& path : FindJavaPart(EJavaPart::VmLibrary).m_asTried)
        places += (places.empty() ? "" : ", ") + path;
    // The comma after the path matters: it shows that the search went on to at least one more
    // place after JAVA_HOME.
    EXPECT_NE(places.find("/opt/no-such-jdk/lib/server/libjvm.so, "), std::string::npos) << places;
    EXPECT_EQ(folder.ReadFile("crash.log"),
              "No Java runtime was found: libjvm.so was looked for at " + places +
                  ". Install the Debian package openjdk-17-jre-headless, or set JAVA_HOME to a Java 17 runtime. "
                  "Pinwheel stops (exit code 5).\n");
    EXPECT_EQ(CheckJavaStarted(true), EStartupError::None);
}

TEST(StartupErrorTest, ARuntimeThatIsThereButCannotBeLoadedIsNotCalledMissing)
{
    // What a process short of address space meets: every libjvm.so there, none mapped.
    CTestFolder folder;
    const std::vector<std::string> failures = {
        "/opt/jdk/lib/server/libjvm.so (failed to map segment from shared object)",
        "/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so (failed to map segment from shared object)",
    };
    // The exit code is the same as for a missing runtime; only the message tells the two apart. It
    // joins the failures with commas in the order given.
    EXPECT_EQ(ReportJavaNotStarted("", failures), EStartupError::NoJavaRuntime);
    EXPECT_EQ(folder.ReadFile("crash.log"),
              "No Java runtime could be loaded: /opt/jdk/lib/server/libjvm.so (failed to map segment from shared "
              "object), /usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so (failed to map segment from shared "
              "object). A library that cannot be mapped most often means the machine or the process (ulimit -v) is "
              "short of memory; otherwise install the Debian package openjdk-17-jre-headless, or set JAVA_HOME to a "
              "working Java 17 runtime. Pinwheel stops (exit code 5).\n");
}

TEST(GameIniTest, TheClassNameIsExpandedAgainstTheMacrosOfTheMoment)
{
    CTestFolder folder;
    folder.WriteFile("game.ini", "!JavaGameClassName(s)\r\nJavaGameClassName(\"&GAME&Game\")\r\n");
    CEngineGlobals engine;
    CreateEngineManagers(engine);
    // The macros are reached through this global. It points at a local object, so it has to be
    // reset before the test returns, or later code would follow a dangling pointer.
    g_pEngine = &engine;
    // GAME is not defined yet, so the text comes back unchanged, ampersands included. Once it
    // stands for Race, "&GAME&Game" gives "RaceGame" from the same file, which shows that
    // expansion happens at each read.
    EXPECT_EQ(ReadGameClassName("game.ini"), "&GAME&Game");
    engine.m_TextMacros->Add("GAME", "Race");
    EXPECT_EQ(ReadGameClassName("game.ini"), "RaceGame");
    g_pEngine = nullptr;
}

// The mesh models' console variables answer from the engine's start-up, before any model is
// made, on the page "Default display", and keep what is typed into them.
TEST(StartupConsoleTest, TheModelsConsoleVariablesAnswerBeforeAnyModelIsMade)
{
    CEngineGlobals engine;
    CreateEngineManagers(engine);
    CConsole& console = CConsole::Instance();
    // The order counts: the third case reads back the 2 typed in the second. The last two put
    // r_LODForce and r_LMapDisable back to their defaults, since the console outlives this test.
    const std::pair<const char*, const char*> cases[] = {
        {"r_LODForce", "Variable value: -1 (default: -1)"},
        {"r_LODForce 2", "Variable value: 2 (default: -1)"},
        {"r_LODForce", "Variable value: 2 (default: -1)"},
        {"r_LMapDisable 1", "Variable value: 1 (default: 0)"},
        {"r_LVertDisable", "Variable value: 0 (default: 0)"},
        {"r_LODForce -1", "Variable value: -1 (default: -1)"},
        {"r_LMapDisable 0", "Variable value: 0 (default: 0)"},
    };
    for (const auto& [line, printed] : cases)
    {
        // Without this the lines of earlier commands would still be there, and the comparison
        // expects exactly one line per command.
        console.Clear();
        console.Execute(line);
        std::vector<std::string> lines = console.Lines();
        for (std::string& text : lines)
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
        EXPECT_EQ(lines, std::vector<std::string> {printed}) << line;
    }
    const CConsoleVariable* variable = console.FindVariable("r_LODForce");
    ASSERT_NE(variable, nullptr);
    EXPECT_STREQ(variable->Group()->Name(), "Default display");
}

// A stand-in for the JDK's compiler that records the words it was given.
void WriteFakeCompiler(CTestFolder& folder)
{
    folder.WriteFile("JDK/bin/javac", "#!/bin/sh\nfor word in \"$@\"; do echo \"$word\"; done > compiler.args\n");
    // A written file is not executable by itself; without this permission the script could not be
    // run as the compiler.
    std::filesystem::permissions(folder.Path() + "/JDK/bin/javac", std::filesystem::perms::owner_all);
}

TEST(ParamsTest, AParamsFolderIsCompiledIntoTheClassFolder)
{
    CTestFolder folder;
    WriteFakeCompiler(folder);
    folder.WriteFile("Params/Speed.java", "class Speed {}");
    folder.WriteFile("Params/Armour.java", "class Armour {}");
    folder.WriteFile("Params/notes.txt", "not Java");
    // Armour is written after Speed but expected before it, so the sources are passed in sorted
    // order, and notes.txt is left out. The classes go to the folder Java, which is also the class
    // path.
    EXPECT_EQ(CompileParams(), EParamsStep::Compiled);
    EXPECT_EQ(folder.ReadFile("compiler.args"),
              "--release\n17\n-classpath\nJava\n-d\nJava\nParams/Armour.java\nParams/Speed.java\n");
}

TEST(ParamsTest, AFailedCompileIsReportedWithWhatTheCompilerSaid)
{
    CTestFolder folder;
    folder.WriteFile("JDK/bin/javac", "#!/bin/sh\necho 'Params/Speed.java:1: error: class expected' >&2\nexit 1\n");
    std::filesystem::permissions(folder.Path() + "/JDK/bin/javac", std::filesystem::perms::owner_all);
    folder.WriteFile("Params/Speed.java", "clas Speed {}");
    EXPECT_EQ(CompileParams(), EParamsStep::Failed);
    const std::string log = folder.ReadFile("crash.log");
    // Position 0 means the compiler's own messages open the log; the summary that refers to "the
    // messages above" has to follow them.
    EXPECT_EQ(log.find("Params/Speed.java:1: error: class expected\n"), 0u) << log;
    EXPECT_NE(log.find("Params/*.java did not compile (JDK/bin/javac ended with exit code 1, with the messages "
                       "above). Fix them and start again: the classes compiled before are not run. Pinwheel stops "
                       "(exit code 4).\n"),
              std::string::npos)
        << log;
}

TEST(ParamsTest, AFileNamedParamsOrAFolderWithoutSourcesIsNoReasonToCompile)
{
    for (const char* name : {"Params", "Params/readme.txt"})
    {
        // Each name needs a fresh folder: a plain file called Params would stand in the way of the
        // folder Params in the second round.
        CTestFolder folder;
        WriteFakeCompiler(folder);
        folder.WriteFile(name, "no Java");
        EXPECT_EQ(CompileParams(), EParamsStep::Skipped) << name;
        // The fake compiler writes compiler.args whenever it runs, so its absence shows that the
        // compiler was not started at all, not merely that its result was ignored.
        EXPECT_FALSE(folder.Exists("compiler.args")) << name;
    }
}

TEST(GameBuffersTest, TheCaptionIsCutAndAPathTooLongIsRefused)
{
    CTestFolder folder;
    CGame game((folder.Path() + "/Pinwheel").c_str(), "Game");
    EXPECT_STREQ(game.GetCaption(), "The Brand New Ravenmor Game");
    // Cut at a character boundary: the two bytes of "ś" do not fit after 253 letters.
    game.SetCaption((std::string(253, 'x') + "ś").c_str());
    // Keeping just the first byte of the two-byte letter would leave invalid UTF-8 at the end of
    // the caption, so the whole letter goes.
    EXPECT_EQ(std::string(game.GetCaption()), std::string(253, 'x'));

    EXPECT_TRUE(game.SetLoadingPath("levels/one.lvl"));
    EXPECT_STREQ(game.GetLoadingPath(), "levels/one.lvl");
    EXPECT_FALSE(game.SetLoadingPath((std::string(300, 'p') + ".lvl").c_str()));
    // A refused path of 304 characters also clears the one set before, so a caller that ignores
    // the false result finds an empty path rather than the previous level's.
    EXPECT_STREQ(game.GetLoadingPath(), "");
    EXPECT_NE(folder.ReadFile("crash.log").find("The module path is too long"), std::string::npos);
}
} // namespace
