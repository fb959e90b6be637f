// Whole runs of the program Pinwheel with the console on standard output and a game (CrashGame)
// that says a line and then crashes in native code (on a Java call, on a thread of its own),
// aborts, ends in the Java VM's fatal error, sleeps in OnFrame until it is killed, or has the
// engine write on standard error: the line is on standard output, before the process ends, while
// the call runs, and in the order said.
#include "app/GameEntry.h"

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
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
    CLiveRun(const std::vector<std::string>& words, bool oneStream)
    {
        MakeGameFolder(m_Folder, "CrashGame", {"CrashGame"});
        const std::string program = LinkProgramInto(m_Folder.Path());
        std::vector<std::string> arguments = {program};
        arguments.insert(arguments.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables = {std::string(ConsoleEchoVariable) + "=1"};
        for (char** variable = environ; *variable; ++variable)
            if (strncmp(*variable, ConsoleEchoVariable, strlen(ConsoleEchoVariable)) != 0)
                variables.emplace_back(*variable);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        int output[2] = {-1, -1};
        int errors[2] = {-1, -1};
        if (pipe2(output, O_CLOEXEC) != 0 || (!oneStream && pipe2(errors, O_CLOEXEC) != 0))
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, oneStream ? output[1] : errors[1], STDERR_FILENO);
        if (posix_spawn(&m_iProcess, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_iProcess = -1;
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
            char buffer[4096];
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
    int m_iOutput = -1;
    int m_iErrors = -1;
    std::string m_sOutput;
    std::string m_sErrors;
};

struct SCrashCase
{
    const char* m_sMode;
    int m_iExitCode;  // as such a run ended when its last lines were lost
    // What the Java VM prints on standard output as it ends, after the game's last line; empty
    // when the VM says its own first.
    const char* m_sAfter;
};

void PrintTo(const SCrashCase& crashCase, std::ostream* stream)
{
    *stream << crashCase.m_sMode;
}

class ConsoleEchoCrashTest : public testing::TestWithParam<SCrashCase>
{
};

// The game says its line and crashes in the same frame: the line is on standard output, and the
// process ends as it did (the VM's own report and abort for a fault of native code).
TEST_P(ConsoleEchoCrashTest, TheLastLineBeforeACrashIsOnStandardOutput)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    const SCrashCase& crashCase = GetParam();
    CLiveRun run({crashCase.m_sMode, PINWHEEL_CRASH_NATIVES}, false);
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
}

constexpr const char* VmReport = "# A fatal error has been detected by the Java Runtime Environment";

const SCrashCase CrashCases[] = {
    {"segv", 128 + SIGABRT, VmReport},
    {"thread", 128 + SIGABRT, VmReport},
    {"abort", 128 + SIGABRT, ""},
    {"fatal", 128 + SIGABRT, ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleEchoCrashTest, testing::ValuesIn(CrashCases),
                         [](const testing::TestParamInfo<SCrashCase>& info) { return std::string(info.param.m_sMode); });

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
