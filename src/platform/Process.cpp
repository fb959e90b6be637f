#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

int RunProgram(const std::string& program, const std::vector<std::string>& arguments, bool wait)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid;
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
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

void RaiseDebugTrap()
{
    std::raise(SIGTRAP);
}

size_t GetHeapBytesInUse()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
