/*
 * Starts programs with posix_spawnp and turns their wait status into one exit code, and answers a
 * few questions about the process itself. The plain run either waits or leaves the reaping to a
 * detached thread; the collecting run gives the child two pipes, drains them with poll until both
 * end or the time limit passes, then reaps it. The heap functions share a flag: preparing memory
 * does nothing until freed heap has been told to stay, since otherwise the pages could go straight
 * back to the system.
 */
#include "platform/Process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

std::vector<char*> SpawnArguments(const std::string& name, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    // Room for the name and the closing null: two arguments make four entries.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// An exit(3) gives 3, and a child ended by SIGKILL (9) gives 128 + 9 = 137.
int ExitCodeOfStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments, bool wait)
{
    std::vector<char*> argv = SpawnArguments(program, arguments);
    pid_t pid;
    // posix_spawnp returns the error number itself, so errno is not looked at here.
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;

    if (!wait)
    {
        // Reap it whenever it ends, so no zombie is left behind.
        std::thread([pid] {
            int status;
            waitpid(pid, &status, 0);
        }).detach();
        return 0;
    }

    int status = 0;
    // A signal handled by this process can interrupt the wait with the child still running, so
    // EINTR waits again.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return ExitCodeOfStatus(status);
}

namespace
{
// This process's variables with the given "NAME=value" entries put over them.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides)
{
    std::vector<std::string> merged;
    // An entry without "=" counts as a name as a whole, since find then gives npos and substr
    // takes everything.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** variable = environ; *variable; ++variable)
    {
        std::string entry = *variable;
        bool replaced = false;
        for (const std::string& change : overrides)
            replaced = replaced || nameOf(change) == nameOf(entry);
        if (!replaced)
            merged.push_back(std::move(entry));
    }
    // Entries are appended as given: a name listed twice in overrides ends up in the result twice.
    merged.insert(merged.end(), overrides.begin(), overrides.end());
    return merged;
}
} // namespace

SProgramRun RunProgramCollecting(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment, int timeoutMilliseconds,
                                 size_t maxBytes)
{
    SProgramRun run;
    std::vector<char*> argv = SpawnArguments(program, arguments);
    const std::vector<std::string> variables = MergedEnvironment(environment);
    std::vector<char*> envp;
    for (const std::string& variable : variables)
        envp.push_back(const_cast<char*>(variable.c_str()));
    // envp points into variables, which therefore has to stay unchanged until the spawn is done.
    envp.push_back(nullptr);

    int outputPipe[2];
    int errorPipe[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copies dup2 makes on
    // standard output and error do not carry the flag and stay open there.
    if (pipe2(outputPipe, O_CLOEXEC) != 0)
        return run;
    if (pipe2(errorPipe, O_CLOEXEC) != 0)
    {
        close(outputPipe[0]);
        close(outputPipe[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    pid_t pid;
    const bool started = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its write ends, or the reads below would never see the end of the
    // output.
    close(outputPipe[1]);
    close(errorPipe[1]);
    if (!started)
    {
        close(outputPipe[0]);
        close(errorPipe[0]);
        return run;
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    pollfd pipes[2] = {{outputPipe[0], POLLIN, 0}, {errorPipe[0], POLLIN, 0}};
    std::string* targets[2] = {&run.m_sOutput, &run.m_sErrors};
    int openPipes = 2;
    // Two pipes of 64 KB read 4096 bytes at a time make 32. The count goes up once for each round
    // of poll after the kill, and a round may read from both pipes.
    constexpr int MaxReadsAfterKill = 2 * 64 * 1024 / 4096;
    int readsAfterKill = 0;
    while (openPipes > 0)
    {
        // -1 lets poll wait without limit, which is what a timeout of 0 comes to.
        int wait = -1;
        if (timeoutMilliseconds > 0 && !run.m_bTimedOut)
        {
            // The cast cuts fractions off, so with 0.4 ms left the limit already counts as
            // reached.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
            {
                kill(pid, SIGKILL);
                run.m_bTimedOut = true;
                // What it wrote so far is still read, but a program it started may hold its
                // pipes open, and write on, for as long as it likes: once it is gone, what the
                // pipes hold is read (a pipe holds 64 KB) and nothing more is waited for.
                int status = 0;
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
                {
                }
                run.m_iExitCode = ExitCodeOfStatus(status);
                // Marks the child as reaped, so the wait after the loop is skipped: its id may
                // belong to another process by then.
                pid = -1;
            }
            else
                wait = int(left);
        }
        if (run.m_bTimedOut)
            wait = 0;
        const int ready = poll(pipes, 2, wait);
        if ((ready < 0 && errno != EINTR) || (run.m_bTimedOut && (ready == 0 || ++readsAfterKill > MaxReadsAfterKill)))
            break;
        for (int i = 0; i < 2; ++i)
        {
            if (pipes[i].fd < 0 || !(pipes[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t length = read(pipes[i].fd, buffer, sizeof buffer);
            // With maxBytes 10000 and 8192 held, a read of 4096 adds 1808 and drops the rest.
            // Reading goes on past the limit so that the child does not block on a full pipe.
            if (length > 0)
                targets[i]->append(buffer, std::min(size_t(length), maxBytes - std::min(maxBytes, targets[i]->size())));
            else if (length == 0 || errno != EINTR)
            {
                close(pipes[i].fd);
                pipes[i].fd = -1;
                --openPipes;
            }
        }
    }
    for (const pollfd& pipe : pipes)
        if (pipe.fd >= 0)
            close(pipe.fd);

    if (pid < 0)
        return run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return run;
    run.m_iExitCode = ExitCodeOfStatus(status);
    return run;
}

int CurrentProcessId()
{
    return int(getpid());
}

void RaiseDebugTrap()
{
    std::raise(SIGTRAP);
}

int UsableProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails, for one, when the system has more processors than cpu_set_t can hold.
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    return std::max(CPU_COUNT(&set), 1);
}

size_t GetHeapBytesInUse()
{
    struct mallinfo2 info = mallinfo2();
    // uordblks counts the blocks in use inside the heap, hblkhd the bytes in blocks mapped on
    // their own.
    return info.uordblks + info.hblkhd;
}

// The sanitizers' allocator keeps its own books: a block given back waits in its quarantine.
#if defined(__SANITIZE_ADDRESS__)
#define PINWHEEL_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PINWHEEL_OWN_ALLOCATOR 1
#endif
#endif

namespace
{
constexpr size_t KeptHeapBytes = size_t(64) << 20;
constexpr size_t LargestHeapBlock = size_t(16) << 20;
std::atomic<bool> g_bHeapKept {false};
}  // namespace

void KeepFreedHeap()
{
    // Setting these thresholds also stops glibc from adjusting them by itself as blocks are freed.
    mallopt(M_TRIM_THRESHOLD, int(KeptHeapBytes));
    mallopt(M_MMAP_THRESHOLD, int(LargestHeapBlock));
    g_bHeapKept.store(true, std::memory_order_relaxed);
}

void PrepareHeap(size_t bytes)
{
#if defined(PINWHEEL_OWN_ALLOCATOR)
    return;
#endif
    if (!g_bHeapKept.load(std::memory_order_relaxed))
        return;
    // Blocks the heap serves itself (under LargestHeapBlock), taken from where the next small
    // blocks would come, made present, and given back: freed, the last first, they join the
    // free space at the heap's end again, which the heap keeps up to KeptHeapBytes.
    constexpr size_t Step = size_t(4) << 20;
    // 64 MB / 2 / 4 MB gives 8 blocks. A request for 10 MB takes 3 of them, 12 MB, as the last
    // step is not cut.
    constexpr size_t MaxBlocks = KeptHeapBytes / 2 / Step;
    void* blocks[MaxBlocks];
    size_t count = 0;
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    for (size_t prepared = 0; prepared < bytes && count < MaxBlocks; prepared += Step)
    {
        void* block = malloc(Step);
        if (!block)
            break;
        blocks[count++] = block;
        // madvise needs a start on a page boundary, so the range shrinks to the whole pages inside
        // the block: with 4096-byte pages, a block at 0x1010 starts at 0x2000.
        const uintptr_t start = (uintptr_t(block) + page - 1) & ~(page - 1);
        const uintptr_t end = (uintptr_t(block) + Step) & ~(page - 1);
        // A kernel that does not know MADV_POPULATE_WRITE refuses it, and the loop ends. The block
        // is already counted, so it is freed below with the others.
        if (madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) != 0)
            break;
    }
    while (count > 0)
        free(blocks[--count]);
}
