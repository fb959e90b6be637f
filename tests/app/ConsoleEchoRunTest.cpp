// Whole runs of the program Pinwheel with the console on standard output and a game (CrashGame)
// that says a line and then crashes in native code (on a Java call, on a thread of its own),
// aborts, ends in the Java VM's fatal error, sleeps in OnFrame until it is killed, has the engine
// write on standard error, or has 32 threads print until a crash sent from outside: the line is
// on standard output, before the process ends, while the call runs, and in the order said; and
// crash.log's last line names the crash and the Java VM's report.
#include "app/GameEntry.h"

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

// Far beyond a run on a loaded machine: the start of the Java VM and a few frames.
constexpr int StartMilliseconds = 120'000;

// A run of the program in a game folder of CrashGame, its standard output read as it comes;
// standard error goes into the same pipe (a terminal that shows both) or into one of its own.
class CLiveRun
{
public:
    // javaOptions: added to JAVA_TOOL_OPTIONS, each quoted; folder: made in the game folder.
    CLiveRun(const std::vector<std::string>& words, bool oneStream, const std::vector<std::string>& javaOptions = {},
             const char* folder = nullptr)
    {
        MakeGameFolder(m_Folder, "CrashGame", {"CrashGame"});
        if (folder)
            std::filesystem::create_directories(m_Folder.Path() + "/" + folder);
        const std::string program = LinkProgramInto(m_Folder.Path());
        std::vector<std::string> arguments = {program};
        arguments.insert(arguments.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables = {std::string(ConsoleEchoVariable) + "=1"};
        std::string toolOptions = "JAVA_TOOL_OPTIONS=";
        for (char** variable = environ; *variable; ++variable)
            if (strncmp(*variable, toolOptions.c_str(), toolOptions.size()) == 0)
                toolOptions = *variable;
            else if (strncmp(*variable, ConsoleEchoVariable, strlen(ConsoleEchoVariable)) != 0)
                variables.emplace_back(*variable);
        for (const std::string& option : javaOptions)
            toolOptions += " \"" + option + "\"";
        variables.push_back(toolOptions);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        int output[2] = {-1, -1};
        int errors[2] = {-1, -1};
        if (pipe2(output, O_CLOEXEC) != 0 || (!oneStream && pipe2(errors, O_CLOEXEC) != 0))
            return;
        // Room for what a game printing on many threads says while this side reads: a writer that
        // finds the pipe full may have its write cut into by another's.
        for (int pipe : {output[1], errors[1]})
            if (pipe >= 0)
                fcntl(pipe, F_SETPIPE_SZ, 1 << 20);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, oneStream ? output[1] : errors[1], STDERR_FILENO);
        if (posix_spawn(&m_iProcess, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_iProcess = -1;
        m_iProcessId = m_iProcess;
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        m_iOutput = output[0];
        if (!oneStream)
        {
            close(errors[1]);
            m_iErrors = errors[0];
        }
    }

    ~CLiveRun()
    {
        if (m_iProcess > 0)
        {
            kill(m_iProcess, SIGKILL);
            Wait();
        }
        for (int pipe : {m_iOutput, m_iErrors})
            if (pipe >= 0)
                close(pipe);
    }

    bool Started() const { return m_iProcess > 0; }

    // Reads until standard output holds text or the time is over (or the pipes close): whether it
    // came.
    bool ReadUntil(const std::string& text, int milliseconds)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (m_sOutput.find(text) == std::string::npos)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !ReadSome(int(left)))
                return m_sOutput.find(text) != std::string::npos;
        }
        return true;
    }

    void Kill(int signal) { kill(m_iProcess, signal); }

    // Reads both pipes to their end and waits for the process: its exit code, 128 + the signal
    // that ended it.
    int Wait()
    {
        while (ReadSome(StartMilliseconds))
        {
        }
        int status = 0;
        while (waitpid(m_iProcess, &status, 0) < 0 && errno == EINTR)
        {
        }
        m_iProcess = -1;
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }

    // The process's id, also once it has ended.
    pid_t ProcessId() const { return m_iProcessId; }
    const std::string& Output() const { return m_sOutput; }
    const std::string& Errors() const { return m_sErrors; }
    const CTestFolder& Folder() const { return m_Folder; }

private:
    // Waits for bytes on either pipe: false once both have closed or the time is over.
    bool ReadSome(int milliseconds)
    {
        pollfd pipes[2] = {{m_iOutput, POLLIN, 0}, {m_iErrors, POLLIN, 0}};
        if (pipes[0].fd < 0 && pipes[1].fd < 0)
            return false;
        const int ready = poll(pipes, 2, milliseconds);
        if (ready < 0)
            return errno == EINTR;
        if (ready == 0)
            return false;
        std::string* targets[2] = {&m_sOutput, &m_sErrors};
        int* ends[2] = {&m_iOutput, &m_iErrors};
        for (int i = 0; i < 2; ++i)
        {
            if (pipes[i].fd < 0 || !(pipes[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t length = read(pipes[i].fd, buffer, sizeof buffer);
            if (length > 0)
                targets[i]->append(buffer, size_t(length));
            else if (length == 0 || errno != EINTR)
            {
                close(*ends[i]);
                *ends[i] = -1;
            }
        }
        return true;
    }

    CTestFolder m_Folder;
    pid_t m_iProcess = -1;
    pid_t m_iProcessId = -1;
    int m_iOutput = -1;
    int m_iErrors = -1;
    std::string m_sOutput;
    std::string m_sErrors;
};

struct SCrashCase
{
    const char* m_sName;
    const char* m_sMode;
    int m_iExitCode;  // as such a run ended when its last lines were lost
    // What the Java VM prints on standard output as it ends, after the game's last line; empty
    // when the VM says its own first.
    const char* m_sAfter;
    // What crash.log's last line says the crash was, and whether the VM wrote its report.
    const char* m_sCause;
    bool m_bReport;
    // Added to the VM's options.
    const char* m_sJavaOption = nullptr;
};

void PrintTo(const SCrashCase& crashCase, std::ostream* stream)
{
    *stream << crashCase.m_sName;
}

class ConsoleEchoCrashTest : public testing::TestWithParam<SCrashCase>
{
};

// The last line of a text, without its line end.
std::string LastLine(std::string_view text)
{
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    const size_t start = text.rfind('\n');
    return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

// The game says its line and crashes in the same frame: the line is on standard output, the
// process ends as it did (the VM's own report and abort for a fault of native code, or, when the
// VM makes no core dump, its _exit(1)), and crash.log's last line names the crash and the report
// the VM wrote.
TEST_P(ConsoleEchoCrashTest, TheLastLineBeforeACrashIsOnStandardOutput)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    const SCrashCase& crashCase = GetParam();
    std::vector<std::string> javaOptions;
    if (crashCase.m_sJavaOption)
        javaOptions.emplace_back(crashCase.m_sJavaOption);
    CLiveRun run({crashCase.m_sMode, PINWHEEL_CRASH_NATIVES}, false, javaOptions);
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Wait(), crashCase.m_iExitCode) << run.Errors();
    const std::string line = std::string("CrashGame: the last line before ") + crashCase.m_sMode + "\n";
    const size_t at = run.Output().find(line);
    EXPECT_NE(at, std::string::npos) << run.Output();
    EXPECT_EQ(run.Output().find("CrashGame: still here"), std::string::npos) << run.Output();
    if (*crashCase.m_sAfter)
    {
        const size_t after = run.Output().find(crashCase.m_sAfter);
        EXPECT_NE(after, std::string::npos) << run.Output();
        EXPECT_GT(after, at) << run.Output();
    }
    const std::string report = run.Folder().Path() + "/hs_err_pid" + std::to_string(run.ProcessId()) + ".log";
    std::string expected = std::string("Pinwheel crashed (") + crashCase.m_sCause + "): the game ends";
    if (crashCase.m_bReport)
        expected += "; the Java VM's report is " + report;
    const std::string log = run.Folder().ReadFile("crash.log");
    EXPECT_EQ(LastLine(log), expected) << log;
    EXPECT_EQ(CountOf(log, "Pinwheel crashed"), 1u) << log;
    EXPECT_EQ(std::filesystem::exists(report), crashCase.m_bReport) << report;
}

constexpr const char* VmReport = "# A fatal error has been detected by the Java Runtime Environment";
constexpr const char* Fault = "SIGSEGV, a fault at 0x0";

const SCrashCase CrashCases[] = {
    {"segv", "segv", 128 + SIGABRT, VmReport, Fault, true},
    {"thread", "thread", 128 + SIGABRT, VmReport, Fault, true},
    {"abort", "abort", 128 + SIGABRT, "", "SIGABRT, an abort", false},
    {"fatal", "fatal", 128 + SIGABRT, "", "a fatal error of the Java VM", false},
    // The VM makes no core dump: it ends the process with _exit(1), no signal.
    {"segv_no_core", "segv", 1, VmReport, Fault, true, "-XX:-CreateCoredumpOnCrash"},
    {"fatal_no_core", "fatal", 1, "", "a fatal error of the Java VM", false, "-XX:-CreateCoredumpOnCrash"},
};
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleEchoCrashTest, testing::ValuesIn(CrashCases),
                         [](const testing::TestParamInfo<SCrashCase>& info) { return std::string(info.param.m_sName); });

// The VM's report where -XX:ErrorFile says (%p its process id; a relative path in the game's
// folder, the current one), or, where that cannot be made, in the current folder: crash.log's
// line names the file that is there.
TEST(ConsoleEchoCrashReportTest, TheCrashLineNamesTheReportWhereTheVmWroteIt)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    for (const char* errorFile : {"reports/vm-%p.log", "/nonexistent-folder-of-pinwheel-tests/vm-%p.log"})
    {
        CLiveRun run({"segv", PINWHEEL_CRASH_NATIVES}, false, {std::string("-XX:ErrorFile=") + errorFile}, "reports");
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(run.Wait(), 128 + SIGABRT) << run.Errors();
        const std::string pid = std::to_string(run.ProcessId());
        const std::string report = run.Folder().Path() + (*errorFile == 'r' ? "/reports/vm-" : "/hs_err_pid") + pid +
                                   ".log";
        EXPECT_TRUE(std::filesystem::exists(report)) << report;
        const std::string log = run.Folder().ReadFile("crash.log");
        EXPECT_EQ(LastLine(log), std::string("Pinwheel crashed (") + Fault +
                                     "): the game ends; the Java VM's report is " + report)
            << log;
    }
}

// The numbered lines ("T7 1234", "main 99") of each printer in a text, in the order they stand.
// The Java VM writes its report on standard output in pieces as the lines go on: a line may come
// after such a piece, at the end of the VM's line.
std::map<std::string, std::vector<long>> NumberedLines(const std::string& text)
{
    std::map<std::string, std::vector<long>> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
    {
        const size_t space = line.rfind(' ');
        if (space == std::string::npos || space + 1 >= line.size() ||
            line.find_first_not_of("0123456789", space + 1) != std::string::npos)
            continue;
        size_t start = space;
        while (start > 0 && isdigit(static_cast<unsigned char>(line[start - 1])))
            --start;
        if (start < space && start > 0 && line[start - 1] == 'T')
            --start;
        else if (start == space && space >= 4 && line.compare(space - 4, 4, "main") == 0)
            start = space - 4;
        else
            continue;
        lines[line.substr(start, space - start)].push_back(std::stol(line.substr(space + 1)));
    }
    return lines;
}

// Thirty-two Java threads and the game's own OnFrame print numbered lines without pause; a
// SIGSEGV sent from outside crashes the game while they do. The Java VM writes its report, and is
// told to take a second more over it (as a loaded machine does), while the threads go on printing
// until its abort ends the process. Every line said is on standard output: each printer's lines
// from the first on, in order, none twice, and at least as far as crash.log holds them (a line
// reaches crash.log after the echo has it). crash.log has the line of the crash. (The VM's own
// words go to standard error here: on standard output they would cut into the lines, as two
// writers do.)
TEST(ConsoleEchoRunTest, EveryLineSaidUntilACrashEndsTheProcessIsOnStandardOutputOnce)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CLiveRun run({"threads", PINWHEEL_CRASH_NATIVES}, false,
                 {"-XX:OnError=sleep 1", "-XX:+DisplayVMOutputToStderr"});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.ReadUntil("CrashGame: the threads print\n", StartMilliseconds)) << run.Errors();
    // Each printer well under way.
    for (int thread = 0; thread < 32; ++thread)
        ASSERT_TRUE(run.ReadUntil("T" + std::to_string(thread) + " 100\n", StartMilliseconds)) << thread;
    ASSERT_TRUE(run.ReadUntil("main 100\n", StartMilliseconds));
    run.Kill(SIGSEGV);
    EXPECT_EQ(run.Wait(), 128 + SIGABRT);

    const std::string log = run.Folder().ReadFile("crash.log");
    const auto said = NumberedLines(log);
    const auto written = NumberedLines(run.Output());
    ASSERT_EQ(said.size(), 33u) << log.substr(0, 2000);
    for (const auto& [printer, numbers] : said)
    {
        const auto found = written.find(printer);
        ASSERT_NE(found, written.end()) << printer;
        const std::vector<long>& lines = found->second;
        // 0, 1, 2, ... with no gap and nothing twice.
        long expected = 0;
        for (long number : lines)
            if (number != expected++)
            {
                ADD_FAILURE() << printer << ": line " << number << " where " << expected - 1 << " was due";
                break;
            }
        EXPECT_GE(long(lines.size()), numbers.back() + 1) << printer << ": crash.log has up to " << numbers.back();
    }
    // Among the last lines: a line a thread was writing to crash.log as the end came may follow it.
    EXPECT_EQ(CountOf(log, "\nPinwheel crashed (SIGSEGV, sent by process " + std::to_string(getpid()) +
                               "): the game ends; the Java VM's report is " + run.Folder().Path() + "/hs_err_pid" +
                               std::to_string(run.ProcessId()) + ".log\n"),
              1u)
        << log.substr(log.size() - std::min<size_t>(log.size(), 2000));
}

// A line said before a call that does not return for a long time (a minute's sleep in OnFrame)
// is on standard output while the call runs, and stays there when the process is killed.
TEST(ConsoleEchoRunTest, ALineSaidBeforeALongCallIsOnStandardOutputWhileItRuns)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CLiveRun run({"sleep"}, false);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.ReadUntil("CrashGame runs\n", StartMilliseconds)) << run.Output() << run.Errors();
    // Within 50 ms of the line; a loaded machine gets a few seconds, far below the sleep.
    EXPECT_TRUE(run.ReadUntil("CrashGame: the last line before sleep\n", 5000)) << run.Output();
    run.Kill(SIGKILL);
    EXPECT_EQ(run.Wait(), 128 + SIGKILL);
    EXPECT_NE(run.Output().find("CrashGame: the last line before sleep\n"), std::string::npos) << run.Output();
}

// Standard output and standard error through one pipe, as a terminal shows them: a console line,
// the engine's line on standard error about the sprite (DebugPrintf), the next console line, in
// the order said. The Java VM's own faults before them (a thousand null pointers it turns into
// exceptions) are not crashes: the echo goes on to the end of the run.
TEST(ConsoleEchoRunTest, StandardOutputAndStandardErrorInOnePipeKeepTheOrderSaid)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CLiveRun run({"order"}, true);
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Wait(), 0) << run.Output();
    const std::string& output = run.Output();
    const size_t before = output.find("CrashGame: the last line before order\n");
    const size_t sprite = output.find("[Sprite::SetTextureCoords]");
    const size_t after = output.find("CrashGame: the line after the sprite's\n");
    ASSERT_NE(before, std::string::npos) << output;
    ASSERT_NE(sprite, std::string::npos) << output;
    ASSERT_NE(after, std::string::npos) << output;
    EXPECT_LT(before, sprite) << output;
    EXPECT_LT(sprite, after) << output;
    EXPECT_NE(output.find("CrashGame: 1000 nulls caught\n"), std::string::npos) << output;
    const size_t end = output.find("CrashGame: still here after order\n");
    EXPECT_NE(end, std::string::npos) << output;
    EXPECT_GT(end, after) << output;
}
} // namespace
