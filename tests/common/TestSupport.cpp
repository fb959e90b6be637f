/*
 * Helpers that give a test its own folder, run or kill child processes, and read process figures
 * from /proc. While a CTestFolder lives it is the current directory, which child processes
 * inherit, so relative files written by RunCommandLine's programs or RunKillLoop's children land
 * where ReadFile and ReadPidFile look. That directory is shared by the whole process, so nested
 * folders must end in reverse order of creation. Where a /proc file is missing, its reader answers
 * with a fixed result instead of failing the test.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <random>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
std::string EnvironmentOr(const char* name, const char* fallback)
{
    // A variable set to the empty string counts as unset, so the fallback is used.
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}
} // namespace

std::string SourceDir()
{
    return EnvironmentOr("PINWHEEL_SOURCE_DIR", PINWHEEL_DEFAULT_SOURCE_DIR);
}

std::string BinaryDir()
{
    return EnvironmentOr("PINWHEEL_BINARY_DIR", PINWHEEL_DEFAULT_BINARY_DIR);
}

bool ProcessEndsSoon(int pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;)
    {
        // Opened afresh on each pass to get the current state. No file means no such process, so a
        // number that was never in use also counts as ended.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return true;
        // The state follows the name, which is in parentheses and may hold any character.
        const size_t name = line.rfind(')');
        // In "812 (a) b) Z 1" the last ")" is found and the state stands two characters on. An
        // unreaped child keeps its /proc entry, so without the test for Z it would be waited for
        // until the deadline.
        if (name != std::string::npos && name + 2 < line.size() && (line[name + 2] == 'Z' || line[name + 2] == 'X'))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int ReadPidFile(const CTestFolder& folder, const char* name)
{
    std::istringstream text(folder.ReadFile(name));
    int pid = 0;
    // The 0 stands for an empty or missing file, and text that is not a number stores 0 as well.
    text >> pid;
    return pid;
}

void ExpectProcessesEnded(const CTestFolder& folder, const std::vector<const char*>& names)
{
    for (const char* name : names)
    {
        const int pid = ReadPidFile(folder, name);
        // This must come before ProcessEndsSoon, which would find no /proc/0 and report success.
        // The assertion leaves only this function, not the calling test.
        ASSERT_GT(pid, 0) << name;
        EXPECT_TRUE(ProcessEndsSoon(pid)) << name;
    }
}

size_t CountOf(std::string_view text, std::string_view part)
{
    size_t count = 0;
    // Stepping one past each match counts overlaps: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::string FixturePath(std::string_view name)
{
    return SourceDir() + "/tests/fixtures/" + std::string(name);
}

std::string DiscImageRegression(std::string_view name)
{
    std::ifstream input(SourceDir() + "/tests/fuzz/regressions/cd_image/" + std::string(name), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << name;
    // EXPECT_FALSE does not stop the function, and substr(1) on an empty string would throw.
    return bytes.empty() ? bytes : bytes.substr(1);
}

void ResetPeakMemory()
{
    // Writing 5 lowers the peak to the present resident size, not to zero. The temporary stream
    // closes, and so writes, within this statement.
    std::ofstream("/proc/self/clear_refs") << "5";
}

long PeakMemoryMegabytes()
{
    std::ifstream status("/proc/self/status");
    // For "VmHWM:   20480 kB", stol skips the blanks, stops at the unit and gives 20480, so the
    // result is 20; fractions are dropped.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) / 1024;
    return 0;
}

bool HaveDisplay()
{
    return std::getenv("DISPLAY") != nullptr;
}

CTestFolder::CTestFolder() : CTestFolder(false)
{
}

CTestFolder::CTestFolder(bool inMemory)
{
    // Null outside a running test. Parameterized tests have slashes in their names, which would
    // make nested folders if they were kept.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    for (char& c : name)
        if (c == '/')
            c = '_';
    std::error_code probe;
    // Removal depends on where the folder really is: without /dev/shm it goes under the build
    // folder and is kept, even if memory was asked for.
    m_bRemove = inMemory && fs::is_directory("/dev/shm", probe);
    fs::path folder = m_bRemove ? fs::path("/dev/shm") / ("pinwheel-tests-" + std::to_string(getuid())) /
                                      (std::to_string(getpid()) + "-" + name)
                                : fs::path(BinaryDir()) / "testdata" / name;
    std::error_code error;
    // A second folder of the same kind within one test gets the same path, so making it empties
    // the first.
    fs::remove_all(folder, error);
    fs::create_directories(folder);
    m_sPath = folder.string();
    m_sPreviousFolder = fs::current_path().string();
    fs::current_path(folder);
}

CTestFolder::~CTestFolder()
{
    std::error_code error;
    // Leaves the folder before it is removed. The error_code forms keep a failure from throwing
    // out of the destructor.
    fs::current_path(m_sPreviousFolder, error);
    if (m_bRemove)
        fs::remove_all(m_sPath, error);
}

void CTestFolder::WriteFile(std::string_view name, std::string_view bytes) const
{
    fs::path path = fs::path(m_sPath) / name;
    // Makes "a" for the name "a/b.txt". An absolute name would replace the test folder in the join
    // above.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void CTestFolder::WriteFile(std::string_view name, const std::vector<uint8_t>& bytes) const
{
    // The explicit length keeps zero bytes in the data.
    WriteFile(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string CTestFolder::ReadFile(std::string_view name) const
{
    std::ifstream in(fs::path(m_sPath) / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool CTestFolder::Exists(std::string_view name) const
{
    return fs::exists(fs::path(m_sPath) / name);
}

SCommandRun RunCommandLine(const std::string& commandLine)
{
    SCommandRun run;
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    // Reads to the end before pclose, which would otherwise close the pipe on a program still
    // writing.
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        run.m_sOutput.append(buffer, n);
    const int status = pclose(pipe);
    // A shell ended by a signal and a failed pclose (-1) both count as no exit, and give -1.
    run.m_iStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<std::string> RunKillLoop(int kills, const std::function<void()>& work,
                                     const std::function<std::string()>& check)
{
    const auto started = std::chrono::steady_clock::now();
    work();
    const auto once = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    std::vector<std::string> problems;
    std::mt19937 generator(20240611);
    // In microseconds: a run of 3000 gives delays from 0 to 6000, while a run of 20 gets the
    // minimum upper bound of 100.
    std::uniform_int_distribution<long> delay(0, std::max<long>(2 * long(once.count()), 100));
    for (int kill = 0; kill < kills; ++kill)
    {
        // The moment counts from the end of the child's first run of work, not from the fork: the
        // first run after a fork is slow (every page it touches is copied), and kills that all
        // came during it would find the child at the same early point.
        int started[2];
        if (pipe(started) != 0)
        {
            problems.push_back("no pipe");
            break;
        }
        // Text still buffered would be copied into the child and could be printed twice.
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child < 0)
        {
            problems.push_back("fork failed");
            break;
        }
        if (child == 0)
        {
            close(started[0]);
            work();
            const char go = 1;
            // _exit skips the exit handlers and stdio buffers inherited from the parent. The
            // endless loop below keeps the child from ever returning into the test runner.
            if (write(started[1], &go, 1) != 1)
                _exit(1);
            for (;;)
                work();
        }
        // With the parent's write end closed, a child that dies during its first run gives the
        // read end-of-file instead of blocking it for ever.
        close(started[1]);
        char go = 0;
        while (read(started[0], &go, 1) < 0 && errno == EINTR)
        {
        }
        close(started[0]);
        usleep(useconds_t(delay(generator)));
        ::kill(child, SIGKILL);
        int status = 0;
        // The child is reaped before check runs, so it can no longer change what check looks at.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
        std::string problem = check();
        if (!problem.empty())
            problems.push_back(std::move(problem));
    }
    return problems;
}

std::vector<int> ThreadIds()
{
    std::vector<int> ids;
    if (DIR* dir = opendir("/proc/self/task"))
    {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ids.push_back(std::atoi(entry->d_name));
        closedir(dir);
    }
    // readdir promises no order; sorted lists from two moments can be compared directly.
    std::sort(ids.begin(), ids.end());
    return ids;
}

int64_t ThreadTimeSliceNs(int iThread)
{
    std::ifstream file("/proc/self/task/" + std::to_string(iThread) + "/sched");
    std::string line;
    while (std::getline(file, line))
        if (line.rfind("se.slice", 0) == 0)
        {
            // For "se.slice : 3000000" atoll skips the blanks after the colon and gives 3000000.
            const size_t colon = line.find(':');
            return colon == std::string::npos ? -1 : std::atoll(line.c_str() + colon + 1);
        }
    return -1;
}

bool CustomTimeSlices()
{
    utsname name {};
    int major = 0, minor = 0;
    // Compared as numbers: "6.12.4" and "7.0" pass, "6.9" does not.
    return uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2 &&
           (major > 6 || (major == 6 && minor >= 12));
}

void MakeFifo(const std::string& path)
{
    // A path that already exists fails here too, and the assertion returns only from this
    // function.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path << ": " << std::strerror(errno);
}

bool FinishesWithoutWaitingOn(const std::string& fifo, const std::function<void()>& work)
{
    // Shared because the detached thread can outlive this call. It holds its own copy of work, but
    // whatever work refers to must live as long as the thread does.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([done, work] {
        work();
        done->set_value();
    }).detach();
    if (finished.wait_for(std::chrono::minutes(1)) == std::future_status::ready)
        return true;
    ADD_FAILURE() << "still waiting on the FIFO " << fifo << " after a minute";
    // Each open for writing lets one waiting open for reading go on, which then finds the end of
    // the file; a reader lets a waiting writer go on, and is drained and kept open so that its
    // writes neither fill the FIFO nor break. Work that waits on something else still is left to
    // itself.
    std::vector<int> readers;
    char drained[4096];
    // Up to 600 waits of 100 ms, so the release phase adds about a minute to the first.
    for (int tries = 0; tries < 600 && finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;
         ++tries)
    {
        // Without blocking, this open fails at once when nobody has the FIFO open for reading, and
        // the next pass tries again.
        if (const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
            close(writer);
        if (const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK); reader >= 0)
            readers.push_back(reader);
        // The inner loop ends on 0 (no writer) or -1 (nothing to read now), so it cannot block.
        for (int reader : readers)
            while (read(reader, drained, sizeof drained) > 0)
            {
            }
    }
    // Work still writing must not end the whole test program with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    // SIGPIPE stays ignored for the rest of the process, so a write after the last reader closes
    // returns an error instead.
    for (int reader : readers)
        close(reader);
    return false;
}
