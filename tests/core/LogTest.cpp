#include "core/Console.h"
#include "core/LineFormat.h"
#include "core/Log.h"
#include "core/LogLock.h"
#include "platform/Clock.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

TEST(CrashLogTest, InformationAloneLeavesAnEmptyFile)
{
    CTestFolder folder;
    ConsolePrintf("loading %s\n", "level");
    EXPECT_TRUE(folder.Exists("crash.log"));
    EXPECT_EQ(folder.ReadFile("crash.log"), "");
    EXPECT_EQ(CConsole::Instance().Lines().back(), "loading level\n");
}

TEST(CrashLogTest, ErrorsAreOnDiskInOrderAfterEachCall)
{
    CTestFolder folder;
    CrashLogPrintf("ERROR: first %d\n", 1);
    EXPECT_EQ(folder.ReadFile("crash.log"), "ERROR: first 1\n");
    // A file name holding a format directive reaches every sink unchanged.
    CrashLogPrintf("[CGame::LoadGameModule] Couldn't open file <%s>\n", "maps/%s%n.lvl");
    const std::string expected = "ERROR: first 1\n[CGame::LoadGameModule] Couldn't open file <maps/%s%n.lvl>\n";
    EXPECT_EQ(folder.ReadFile("crash.log"), expected);
    EXPECT_EQ(CConsole::Instance().Lines().back(), "[CGame::LoadGameModule] Couldn't open file <maps/%s%n.lvl>\n");
}

// A terminal shows what the console shows: every line, from every logger and the console's own
// commands, each ending its line, and nothing before echo is on or after it is off.
TEST(CrashLogTest, WithEchoEveryConsoleLineReachesStandardOutputEndingItsLine)
{
    CTestFolder folder;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ConsolePrintf("before %d\n", 0);
    SetConsoleEcho(true);
    ConsolePrintf("echoed %s\n", "line");
    CrashLogPrintf("ERROR: once\n");
    NoticePrintf("notice %d\n", 1);
    ConsolePrintf("no line end ");
    ConsolePrintf("next\n");
    CConsole::Instance().Execute("list");
    SetConsoleEcho(false);
    ConsolePrintf("after\n");
    const std::string output = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output.substr(0, output.find("next\n") + 5),
              "echoed line\nERROR: once\nnotice 1\nno line end \nnext\n");
    // The command's lines follow, as the console has them.
    std::string listed;
    const std::vector<std::string> lines = CConsole::Instance().Lines();
    for (size_t i = std::find(lines.begin(), lines.end(), "next\n") - lines.begin() + 1; i + 1 < lines.size(); ++i)
        listed += lines[i] + (lines[i].empty() || lines[i].back() != '\n' ? "\n" : "");
    EXPECT_FALSE(listed.empty());
    EXPECT_EQ(output.substr(output.find("next\n") + 5), listed);
    EXPECT_EQ(errors, "ERROR: once\nnotice 1\n");
    EXPECT_EQ(folder.ReadFile("crash.log"), "ERROR: once\n");
}

// A join says several console lines for each object it makes: the echo goes to standard output
// in batches, not a write for each line. A batch goes at the frame's end, when a line finds the
// first one waiting EchoBatchMs, or before an error line goes to standard error, so that a
// terminal showing both streams shows every line in the order it came.
TEST(CrashLogTest, TheEchoGoesOutInBatchesInOrderWithStandardError)
{
    CTestFolder folder;
    CClock::UseManualTime(CClock::CounterFrequency);
    fflush(stdout);
    fflush(stderr);
    const std::string path = folder.Path() + "/terminal.txt";
    FILE* terminal = fopen(path.c_str(), "w");
    ASSERT_NE(terminal, nullptr);
    const int savedOut = dup(STDOUT_FILENO);
    const int savedErr = dup(STDERR_FILENO);
    dup2(fileno(terminal), STDOUT_FILENO);
    dup2(fileno(terminal), STDERR_FILENO);
    SetConsoleEcho(true);
    std::vector<std::string> seen;
    ConsolePrintf("first\n");
    ConsolePrintf("second\n");
    seen.push_back(folder.ReadFile("terminal.txt"));
    CrashLogPrintf("ERROR: third\n");
    ConsolePrintf("fourth\n");
    seen.push_back(folder.ReadFile("terminal.txt"));
    {
        // The echo's own thread writes a batch as old as that too: held off, it leaves the batch to
        // the line.
        std::lock_guard guard(LogLock());
        CClock::AdvanceManual(CConsole::EchoBatchMs * (CClock::CounterFrequency / 1000));
        ConsolePrintf("fifth\n");
    }
    seen.push_back(folder.ReadFile("terminal.txt"));
    ConsolePrintf("sixth\n");
    FlushConsoleEcho();
    seen.push_back(folder.ReadFile("terminal.txt"));
    SetConsoleEcho(false);
    fflush(stderr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    fclose(terminal);
    CClock::UseRealTime();
    EXPECT_EQ(seen, (std::vector<std::string> {
                        "",
                        "first\nsecond\nERROR: third\n",
                        "first\nsecond\nERROR: third\nERROR: third\nfourth\nfifth\n",
                        "first\nsecond\nERROR: third\nERROR: third\nfourth\nfifth\nsixth\n",
                    }));
}

// Lines of progress (a step of a load, the trace of a deletion) are the console's; with echo on
// they reach standard output only when progress echo is asked for too.
TEST(CrashLogTest, LinesOfProgressReachStandardOutputOnlyWhenAskedFor)
{
    CTestFolder folder;
    struct SCase
    {
        bool m_bEcho;
        bool m_bProgressEcho;
        const char* m_sOutput;
    };
    const SCase cases[] = {
        {false, false, ""},
        {false, true, ""},
        {true, false, "game line\n"},
        {true, true, "[LoadTexture] 1\ngame line\n[ImageLib] opening file a.png,file not found!\n"},
    };
    for (const SCase& test : cases)
    {
        CConsole::Instance().Clear();
        SetConsoleEcho(test.m_bEcho);
        SetConsoleProgressEcho(test.m_bProgressEcho);
        testing::internal::CaptureStdout();
        ConsoleProgressPrintf("[LoadTexture] %d\n", 1);
        ConsolePrintf("game line\n");
        ConsoleProgressPrintf("[ImageLib] opening file %s,%s", "a.png", "file not found!\n");
        FlushConsoleEcho();  // as the frame's end does
        const std::string output = testing::internal::GetCapturedStdout();
        SetConsoleEcho(false);
        SetConsoleProgressEcho(false);
        EXPECT_EQ(output, test.m_sOutput) << test.m_bEcho << test.m_bProgressEcho;
        EXPECT_EQ(CConsole::Instance().Lines(),
                  (std::vector<std::string> {"[LoadTexture] 1\n", "game line\n",
                                             "[ImageLib] opening file a.png,file not found!\n"}));
    }
    EXPECT_EQ(folder.ReadFile("crash.log"), "");
}

// A note (the sound device's capabilities at every start) is crash.log's and the console's, not
// standard error's, which holds errors and warnings; the count of a line repeated before it, said
// as the note comes, reaches standard error as its line did.
TEST(CrashLogTest, ANoteGoesToCrashLogAndTheConsoleButNotToStandardError)
{
    CClock::UseManualTime(CClock::CounterFrequency);
    CTestFolder folder;
    testing::internal::CaptureStderr();
    CrashLogPrintf("WARNING: twice\n");
    CrashLogPrintf("WARNING: twice\n");
    CrashLogNotePrintf("[Mixer] caps %d\n", 3);
    CrashLogPrintf("ERROR: after\n");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "WARNING: twice\nWARNING: twice (repeated 1 times)\nERROR: after\n");
    EXPECT_EQ(folder.ReadFile("crash.log"),
              "WARNING: twice\nWARNING: twice (repeated 1 times)\n[Mixer] caps 3\nERROR: after\n");
    const std::vector<std::string> lines = CConsole::Instance().Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "[Mixer] caps 3\n");
}

TEST(CrashLogTest, FourThreadsLoggingAtOnceLoseNoLine)
{
    CTestFolder folder;
    const int perThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
            {
                CrashLogPrintf("thread %d line %d\n", t, i);
                ConsolePrintf("info %d %d\n", t, i);
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    std::string log = folder.ReadFile("crash.log");
    int lines = 0;
    for (char c : log)
        lines += c == '\n';
    EXPECT_EQ(lines, 4 * perThread);
    for (int t = 0; t < 4; ++t)
        for (int i : {0, perThread / 2, perThread - 1})
            EXPECT_NE(log.find("thread " + std::to_string(t) + " line " + std::to_string(i) + "\n"),
                      std::string::npos);
    EXPECT_EQ(CConsole::Instance().LineCount(), size_t(8 * perThread));
}

TEST(CrashLogTest, OverlongMessagesAreCutAtTheBufferSizes)
{
    CTestFolder folder;
    std::string huge(40000, 'x');
    CrashLogPrintf("%s", huge.c_str());
    EXPECT_EQ(folder.ReadFile("crash.log").size(), LogBufferSize - 1);
    EXPECT_EQ(CConsole::Instance().Lines().back().size(), ConsoleLineSize - 1);
}

// A 10 MB text (a Java string to CrashLog): the entry keeps its beginning, says how much was left
// out and ends its line, and the next entry begins a line of its own. It lost its line end, and
// the next entry was glued to it. A character of several bytes is not cut in two.
TEST(CrashLogTest, AnEntryTooLongIsCutWithAMarkAndKeepsItsLineEnd)
{
    std::string accents = "a";
    for (int i = 0; i < 20000; ++i)
        accents += "\xC3\xA9";  // é, two bytes
    for (const std::string& text : {std::string(10'000'000, 'x'), accents})
    {
        CTestFolder folder;
        ReopenCrashLog();
        CrashLogPrintf("%s\n", text.c_str());
        CrashLogPrintf("next\n");
        const std::string log = folder.ReadFile("crash.log");
        const size_t mark = log.find("[... ");
        ASSERT_NE(mark, std::string::npos) << log.size();
        const std::string kept = log.substr(0, mark);
        EXPECT_EQ(text.compare(0, kept.size(), kept), 0);
        if (text[1] != 'x')
        {
            EXPECT_EQ(kept.size() % 2, 1u) << "a whole number of characters";
        }
        const std::string said = "[... " + std::to_string(text.size() - kept.size()) + " bytes left out]\n";
        EXPECT_EQ(log.substr(mark), said + "next\n");
        // The entry fills what one may hold, and no more.
        EXPECT_GE(kept.size() + said.size(), LogBufferSize - 2);
        EXPECT_LE(kept.size() + said.size(), LogBufferSize - 1);
    }
}

// A save that fails on a full disk writes its two lines at every try, 60 a frame; the log wrote
// them all (132,841 lines in 25 s). Each line is written once; its repeats are counted and said
// once a second, and before any new line; a line quiet for a second is news again; a piece of a
// line is never counted.
TEST(CrashLogTest, RepeatedLinesAreWrittenOnceAndCountedOnceASecond)
{
    constexpr int64_t Second = CClock::CounterFrequency;
    CClock::UseManualTime(Second);
    CTestFolder folder;
    auto saveFails = [](int times) {
        for (int i = 0; i < times; ++i)
        {
            CrashLogPrintf("Settings file %s could not be written\n", "Settings.ini");
            CrashLogPrintf("(%s; the file keeps what it held)\n", "No space left on device");
        }
    };
    const std::string save = "Settings file Settings.ini could not be written";
    const std::string reason = "(No space left on device; the file keeps what it held)";
    // 25 s at 60 frames a second and 60 saves a frame.
    for (int frame = 0; frame < 25 * 60; ++frame)
    {
        saveFails(60);
        CClock::AdvanceManual((frame + 1) * Second / 60 - frame * Second / 60);
        FlushCrashLogRepeats();
    }
    std::string log = folder.ReadFile("crash.log");
    size_t lines = std::count(log.begin(), log.end(), '\n');
    EXPECT_EQ(lines, 2u + 2u * 25u) << log;
    EXPECT_EQ(log.substr(0, save.size() + reason.size() + 2), save + "\n" + reason + "\n");
    // The first second: the two lines once, then 3,599 times each.
    EXPECT_NE(log.find(save + " (repeated 3599 times)\n" + reason + " (repeated 3599 times)\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find(save + " (repeated 3600 times)\n" + reason + " (repeated 3600 times)\n"), std::string::npos)
        << log;

    // A new line comes after the counts of the lines before it.
    saveFails(3);
    CrashLogPrintf("ERROR: something else\n");
    const std::string before = log;
    log = folder.ReadFile("crash.log");
    EXPECT_EQ(log.substr(before.size()), save + " (repeated 3 times)\n" + reason + " (repeated 3 times)\n" +
                                             "ERROR: something else\n");
    // Quiet for a second, the line is news again and written in full.
    CClock::AdvanceManual(Second);
    saveFails(1);
    // Pieces of a line are written as they come, and so is the line they make.
    for (int i = 0; i < 3; ++i)
    {
        CrashLogPrintf("piece ");
        CrashLogPrintf("\n");
    }
    const std::string tail = folder.ReadFile("crash.log").substr(log.size());
    EXPECT_EQ(tail, save + "\n" + reason + "\npiece \npiece \npiece \n");
    // The counts left are said when the log closes.
    saveFails(2);
    ReopenCrashLog();
    EXPECT_EQ(folder.ReadFile("crash.log").substr(log.size() + tail.size()),
              save + " (repeated 2 times)\n" + reason + " (repeated 2 times)\n");
    CClock::UseRealTime();
}

// On the manual clock: a warning said three times, then a second and a half, so that the count of
// its two repeats is due. What crash.log then holds.
constexpr const char* WarningAndItsCountDue = "WARNING: again\nWARNING: again (repeated 2 times)\n";
void RepeatAWarningTillItsCountIsDue()
{
    CClock::UseManualTime(CClock::CounterFrequency);
    for (int i = 0; i < 3; ++i)
        CrashLogPrintf("WARNING: again\n");
    CClock::AdvanceManual(CClock::CounterFrequency * 3 / 2);
}

// A warning counted, a second gone, then a line written in pieces: the count came after the line,
// or inside a report. Counts due come before any entry that begins a line.
TEST(CrashLogTest, CountsDueComeBeforeALineWrittenInPieces)
{
    CTestFolder folder;
    RepeatAWarningTillItsCountIsDue();
    CrashLogPrintf("piece ");
    CrashLogPrintf("and its end\n");
    EXPECT_EQ(folder.ReadFile("crash.log"), std::string(WarningAndItsCountDue) + "piece and its end\n");
    CClock::UseRealTime();
}

// Writes text through the stream in pieces of the given size, on the calling thread.
void WriteStreamInPieces(const std::string& text, size_t piece)
{
    for (size_t at = 0; at < text.size(); at += piece)
        CrashLogWriteStream(text.data() + at, std::min(piece, text.size() - at));
}

// A stream's lines are entries by the rules of CrashLogPrintf: the same text gives the same bytes,
// whole below an entry's size, cut with the mark past it (a 10 MB line, of which only the
// beginning is ever held), never inside a character of several bytes.
TEST(CrashLogTest, AStreamsLinesAreEntriesAsCrashLogPrintfMakesThem)
{
    std::string accents = "a";
    for (int i = 0; i < 10000; ++i)
        accents += "\xC3\xA9";
    const std::string cases[] = {
        "short",
        "",
        std::string(LogBufferSize - 2, 'x'),  // with its line end, as much as an entry holds
        std::string(LogBufferSize - 1, 'x'),  // one byte more
        std::string(10'000'000, 'x'),
        accents,
    };
    for (const std::string& text : cases)
    {
        CTestFolder folder;
        ReopenCrashLog();
        CrashLogPrintf("%s\n", text.c_str());
        const std::string printed = folder.ReadFile("crash.log");
        ReopenCrashLog();
        ForgetCrashLogRepeats();
        WriteStreamInPieces(text + "\n", 8192);
        EXPECT_EQ(folder.ReadFile("crash.log"), printed) << text.size() << " bytes";
    }
}

// Four threads write lines in pieces through the stream while another logs its own: each line is
// one entry, whole, with nothing of another thread's inside it; a line its thread left unended is
// written, ending its line, when the thread ends.
TEST(CrashLogTest, StreamLinesOfManyThreadsAreNeverSpliced)
{
    CTestFolder folder;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                WriteStreamInPieces("T" + std::to_string(t) + " line " + std::to_string(i) + " ends here\n",
                                    size_t(1 + (i + t) % 5));
            WriteStreamInPieces("T" + std::to_string(t) + " unended", 3);
        });
    threads.emplace_back([] {
        for (int i = 0; i < 800; ++i)
            CrashLogPrintf("engine line %d\n", i);
    });
    for (std::thread& thread : threads)
        thread.join();

    std::vector<std::string> expected;
    for (int t = 0; t < 4; ++t)
    {
        for (int i = 0; i < 200; ++i)
            expected.push_back("T" + std::to_string(t) + " line " + std::to_string(i) + " ends here");
        expected.push_back("T" + std::to_string(t) + " unended");
    }
    for (int i = 0; i < 800; ++i)
        expected.push_back("engine line " + std::to_string(i));
    std::vector<std::string> lines;
    const std::string log = folder.ReadFile("crash.log");
    for (size_t at = 0; at < log.size();)
    {
        const size_t end = log.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the log ends its last line";
        lines.push_back(log.substr(at, end - at));
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

// A line printed again and again through the stream is counted as any entry is; a line left
// unended by a thread that goes on is written at the end of the run.
TEST(CrashLogTest, AStreamsRepeatedLinesAreCountedAndItsUnendedLineWrittenAtTheEnd)
{
    constexpr int64_t Second = CClock::CounterFrequency;
    CClock::UseManualTime(Second);
    CTestFolder folder;
    for (int i = 0; i < 5; ++i)
        WriteStreamInPieces("tick\n", 2);
    WriteStreamInPieces("loading...", 4);
    EXPECT_EQ(folder.ReadFile("crash.log"), "tick\n");
    CClock::AdvanceManual(Second);
    FlushCrashLogRepeats();
    EXPECT_EQ(folder.ReadFile("crash.log"), "tick\ntick (repeated 4 times)\n");
    FlushCrashLogRepeats(true);
    EXPECT_EQ(folder.ReadFile("crash.log"), "tick\ntick (repeated 4 times)\nloading...\n");
    // The rest of the line, which went, starts a line of its own.
    WriteStreamInPieces(" done\n", 6);
    EXPECT_EQ(folder.ReadFile("crash.log"), "tick\ntick (repeated 4 times)\nloading...\n done\n");
    CClock::UseRealTime();
}

// Threads that print long lines without end (a chatty game's System.err) filled the disk: a run's
// crash.log stops at its bound with one line saying so; every line before it is whole, the rest
// only counted, and the count is written when the run ends.
TEST(CrashLogTest, ARunsCrashLogStopsAtItsBoundAndCountsWhatItLeftOut)
{
    CTestFolder folder(true);
    constexpr int Threads = 8;
    constexpr int LinesEach = 560;
    // Each line is longer than an entry holds, so each is written cut with its mark.
    const std::string body(LogBufferSize + 100, 'x');
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([t, &body] {
            for (int i = 0; i < LinesEach; ++i)
            {
                const std::string line = "T" + std::to_string(t) + " " + std::to_string(i) + " " + body + "\n";
                CrashLogWriteStream(line.data(), line.size());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Standard error, a terminal's, still has every line.
    const std::string terminal = testing::internal::GetCapturedStderr();
    EXPECT_EQ(size_t(std::count(terminal.begin(), terminal.end(), '\n')), size_t(Threads * LinesEach));
    const size_t sizeAtBound = folder.ReadFile("crash.log").size();
    EXPECT_LE(sizeAtBound, MaxCrashLogSize);
    FlushCrashLogRepeats(true);
    const std::string log = folder.ReadFile("crash.log");
    EXPECT_LE(log.size(), MaxCrashLogSize);

    std::vector<std::string> lines;
    for (size_t at = 0; at < log.size();)
    {
        const size_t end = log.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the log ends its last line";
        lines.push_back(log.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2],
              "WARNING: crash.log has reached 64 MB, its bound for a run: the lines that follow are counted, not "
              "written, and their number is written when the run ends");
    const size_t written = lines.size() - 2;
    // Every line before the bound is a whole entry: its beginning and its mark.
    for (size_t i = 0; i < written; ++i)
    {
        ASSERT_EQ(lines[i][0], 'T') << i;
        ASSERT_NE(lines[i].find(" bytes left out]"), std::string::npos) << i;
        ASSERT_LT(lines[i].size(), LogBufferSize) << i;
    }
    // Nearly the whole bound was used, and the rest counted.
    EXPECT_GT(log.size(), MaxCrashLogSize - 2 * LogBufferSize);
    const size_t leftOut = Threads * LinesEach - written;
    EXPECT_EQ(lines.back().substr(0, lines.back().find(' ')), std::to_string(leftOut));
    EXPECT_NE(lines.back().find(" lines ("), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find(" bytes) were left out of crash.log past its bound"), std::string::npos);

    // Said once: a later end of the run has nothing more to say, and the next run's log starts afresh.
    FlushCrashLogRepeats(true);
    EXPECT_EQ(folder.ReadFile("crash.log").size(), log.size());
    ReopenCrashLog();
    CrashLogPrintf("ERROR: a new run\n");
    EXPECT_EQ(folder.ReadFile("crash.log"), "ERROR: a new run\n");
}

// The lines that say how a run ends come after the bound too: the count of the lines left out,
// then each of them whole, in the room kept for them; the file stays within its bound.
TEST(CrashLogTest, TheLinesThatEndARunAreWrittenPastTheBound)
{
    CTestFolder folder(true);
    const std::string body(LogBufferSize - 100, 'x');
    testing::internal::CaptureStderr();
    for (size_t i = 0; i * body.size() < MaxCrashLogSize + 10 * body.size(); ++i)
        CrashLogPrintf("%zu %s\n", i, body.c_str());
    // A line begun and not ended before them.
    CrashLogPrintf("half a line");
    const std::string stop = "Pinwheel was asked to stop (SIGTERM): the game ends.\n";
    const std::string forced = "The game has not ended 1000 ms after SIGTERM: the engine thread is busy in "
                               "Game.OnFrame and has reached no point where it can stop. Pinwheel ends now (exit code "
                               "143).\n";
    CrashLogEndPrintf("%s", stop.c_str());
    CrashLogPrintf("a line after the bound\n");
    CrashLogEndPrintf("%s", forced.c_str());
    const std::string terminal = testing::internal::GetCapturedStderr();
    EXPECT_NE(terminal.find(forced), std::string::npos);

    const std::string log = folder.ReadFile("crash.log");
    EXPECT_LE(log.size(), MaxCrashLogSize);
    const size_t bound = log.find("WARNING: crash.log has reached 64 MB");
    ASSERT_NE(bound, std::string::npos);
    std::vector<std::string> tail;
    for (size_t at = log.find('\n', bound) + 1; at < log.size();)
    {
        const size_t end = log.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the log ends its last line";
        tail.push_back(log.substr(at, end + 1 - at));
        at = end + 1;
    }
    ASSERT_EQ(tail.size(), 4u) << log.substr(bound);
    EXPECT_NE(tail[0].find(" bytes) were left out of crash.log past its bound"), std::string::npos) << tail[0];
    EXPECT_EQ(tail[1], stop);
    EXPECT_EQ(tail[2], "1 lines (23 bytes) were left out of crash.log past its bound\n");
    EXPECT_EQ(tail[3], forced);
}

// A report of several lines (an exception with a message longer than an entry, then its frames)
// is one entry: counts due come before it, another thread's line never inside it, and it is
// counted only when repeated whole. One past its bound is written as far as it goes, nothing lost.
TEST(CrashLogTest, AReportIsOneEntryThatNothingSplits)
{
    const std::string message = "java.lang.IllegalStateException: " + std::string(17000, 'L');
    std::string cut;  // the line as any entry is cut
    {
        CTestFolder folder;
        CrashLogPrintf("%s\n", message.c_str());
        cut = folder.ReadFile("crash.log");
        ReopenCrashLog();
    }
    CTestFolder folder;
    RepeatAWarningTillItsCountIsDue();
    auto report = [&message](bool otherThread) {
        CCrashLogReport gathered;
        WriteStreamInPieces(message + "\n", 8192);
        if (otherThread)
            std::thread([] { CrashLogPrintf("another thread's line\n"); }).join();
        {
            CCrashLogReport nested;
            CrashLogPrintf("\tat %s\n", "Thrower.OnFrame(Thrower.java:7)");
        }
        CrashLogPrintf("\tat %s\n", "Caller.run(Caller.java:3)");
    };
    report(true);
    const std::string trace = cut + "\tat Thrower.OnFrame(Thrower.java:7)\n\tat Caller.run(Caller.java:3)\n";
    std::string log = folder.ReadFile("crash.log");
    EXPECT_EQ(log, WarningAndItsCountDue + std::string("another thread's line\n") + trace);

    report(false);
    report(false);
    CClock::AdvanceManual(CClock::CounterFrequency);
    FlushCrashLogRepeats();
    EXPECT_EQ(folder.ReadFile("crash.log").substr(log.size()),
              cut.substr(0, LogBufferSize / 2) + "[...] (repeated 2 times)\n");

    log = folder.ReadFile("crash.log");
    std::string lines;
    {
        CCrashLogReport large;
        for (int i = 0; i < 20; ++i)
        {
            const std::string line = std::to_string(i) + std::string(16000, 'x') + "\n";
            CrashLogPrintf("%s", line.c_str());
            lines += line;
        }
    }
    EXPECT_EQ(folder.ReadFile("crash.log").substr(log.size()), lines);
    CClock::UseRealTime();
}

// Lines of text, numbers and names are formatted without vsnprintf (a join says several for each
// object it makes): every line reads as printf writes it, and what the short road does not take
// (a width, a precision, a float, hexadecimal, a pointer) still goes the long one, whole.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...)
{
    char text[ConsoleLineSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

#define EXPECT_CONSOLE_LINE(...)                                                 \
    do                                                                           \
    {                                                                            \
        ConsolePrintf(__VA_ARGS__);                                              \
        EXPECT_EQ(CConsole::Instance().Lines().back(), Printed(__VA_ARGS__));    \
    } while (0)

TEST(CrashLogTest, EveryLineReadsAsPrintfWritesIt)
{
    CTestFolder folder;
    const char* missing = nullptr;
    EXPECT_CONSOLE_LINE("in CreateObject(id %d, class %s, class id %d)\n", 12345, "NetCrowd", 4);
    EXPECT_CONSOLE_LINE("out ConfirmSpawnObject(id %d)\n", -7);
    EXPECT_CONSOLE_LINE("%d %i %d %d\n", 0, INT32_MAX, INT32_MIN, -1);
    EXPECT_CONSOLE_LINE("%u %lu %llu %zu\n", UINT32_MAX, static_cast<unsigned long>(ULONG_MAX), ULLONG_MAX, SIZE_MAX);
    EXPECT_CONSOLE_LINE("%ld %lld %zd %li\n", LONG_MIN, LLONG_MIN, static_cast<ssize_t>(-3), 9L);
    EXPECT_CONSOLE_LINE("100%% of <%s>, <%s>, '%c'\n", "", missing, 'x');
    EXPECT_CONSOLE_LINE("no arguments, no line end");
    EXPECT_CONSOLE_LINE("%s", "");
    // The long road, each with a short conversion before and after it.
    EXPECT_CONSOLE_LINE("%d [%5d] %s\n", 1, 42, "a");
    EXPECT_CONSOLE_LINE("%d [%-4s] %s\n", 1, "ab", "a");
    EXPECT_CONSOLE_LINE("%d [%.2f] %s\n", 1, 3.14159, "a");
    EXPECT_CONSOLE_LINE("%d [%x %X %o] %s\n", 1, 255u, 255u, 8u, "a");
    EXPECT_CONSOLE_LINE("%d [%hd %hhu %jd] %s\n", 1, short(-2), static_cast<unsigned char>(200), intmax_t(5), "a");
    EXPECT_CONSOLE_LINE("%d [%.3s] %s\n", 1, "abcdef", "a");
    EXPECT_CONSOLE_LINE("%d [%g %e] %s\n", 1, 0.5, 1e10, "a");

    // A line that just fits the buffer, and one a byte longer, which is cut with its mark.
    for (size_t length : {LogBufferSize - 2, LogBufferSize - 1, LogBufferSize})
    {
        ReopenCrashLog();
        const std::string text(length, 'y');
        CrashLogPrintf("%s\n", text.c_str());
        const std::string log = folder.ReadFile("crash.log");
        if (length + 1 < LogBufferSize)
        {
            EXPECT_EQ(log, text + "\n");
        }
        else
        {
            EXPECT_NE(log.find("bytes left out]\n"), std::string::npos) << length;
        }
    }
}

int PlainLine(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = FormatPlainLine(buffer, size, format, args);
    va_end(args);
    return length;
}

// The short road takes a line only whole: one that does not fit, or asks for anything it does not
// write, is left to vsnprintf, and nothing is written past the buffer.
TEST(CrashLogTest, TheShortRoadTakesALineOnlyWhole)
{
    char buffer[12];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(PlainLine(buffer, 9, "id %d!", 1234), 8);
    EXPECT_STREQ(buffer, "id 1234!");
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(PlainLine(buffer, 9, "id %d!!", 1234), -1);
    EXPECT_EQ(PlainLine(buffer, 9, "%s", "123456789"), -1);
    EXPECT_EQ(PlainLine(buffer, 9, "%d", INT32_MIN), -1);
    EXPECT_EQ(std::string(buffer + 9, 3), "###");
    for (const char* format : {"%5d", "%-d", "%.1s", "%x", "%p", "%f", "%hd", "%lc", "%zs", "%l%", "50%"})
    {
        EXPECT_EQ(PlainLine(buffer, sizeof buffer, format, 1), -1) << format;
    }
    EXPECT_EQ(PlainLine(buffer, 1, ""), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(AssertionTest, ReportIsLoggedWithItsInfoLine)
{
    CTestFolder folder;
    setenv("PINWHEEL_HEADLESS", "1", 1);
    ReportAssertion(42, "Level.cpp", "pObject != NULL");
    ReportAssertionInfo("object %s missing", "car");
    const std::string report = "Assertion failed !!! =8-O\nLevel.cpp(42) : \nCondition: pObject != NULL\n"
                               "Info: object car missing\n";
    EXPECT_EQ(folder.ReadFile("crash.log"), report);

    // Headless: the box takes Ignore, then "No" to ignoring the site in the future.
    CAssertSite site;
    EXPECT_FALSE(site.Ask());
    EXPECT_FALSE(site.IsIgnored());
    EXPECT_EQ(std::string(AssertionReportText()),
              report + "Press Abort to close the application\nPress Retry to debug the application\n"
                       "Press Ignore to proceed with execution\n");
}

TEST(AssertionTest, CheckOrExitEndsTheProcessOnNull)
{
    int value = 5;
    EXPECT_EQ(CHECK_OR_EXIT(&value), &value);
    int* missing = nullptr;
    EXPECT_EXIT(CHECK_OR_EXIT(missing), testing::ExitedWithCode(1), "Assertion: missing failed in .*LogTest.cpp:[0-9]+ ");
}

TEST(DebugScreenTest, WritesCellsWithAttributeSevenAndWraps)
{
    DebugScreenClear();
    const uint8_t* cells = DebugScreenCells();
    EXPECT_EQ(cells[0], ' ');
    EXPECT_EQ(cells[1], 7);
    DebugScreenSetPos(2, 1);
    DebugScreenPrintf("ok%d", 7);
    EXPECT_EQ(cells[(2 + 80) * 2], 'o');
    EXPECT_EQ(cells[(3 + 80) * 2], 'k');
    EXPECT_EQ(cells[(4 + 80) * 2], '7');
    EXPECT_EQ(cells[(4 + 80) * 2 + 1], 7);

    DebugScreenSetPos(79, 11);  // the last cell: the next character wraps to the first
    DebugScreenPrintf("AB");
    EXPECT_EQ(cells[1918], 'A');
    EXPECT_EQ(cells[0], 'B');
    DebugScreenSetPos(500, 500);  // clamped to the last cell
    DebugScreenPrintf("C");
    EXPECT_EQ(cells[1918], 'C');
}

TEST(SineRootTableTest, HoldsTheRootOfTheSine)
{
    BuildSineRootTable();
    EXPECT_EQ(g_afSineRootTable[0], 0.0f);
    EXPECT_FLOAT_EQ(g_afSineRootTable[128], std::sqrt(std::sin(128 * 0.00613591796875)));
    EXPECT_NEAR(g_afSineRootTable[255], std::sqrt(std::sin(255 * M_PI / 512)), 1e-6);
}

} // namespace
