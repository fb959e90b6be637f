/*
 * Starts programs with posix_spawn and collects their exit codes with waitpid. A CChildProcess
 * holds the id of one unreaped child, or -1; HasEnded, Wait and Detach each give the id up once
 * the child is reaped or handed to a thread, so that it is not waited for twice. The last two
 * functions work on any child of this process, not on an object.
 */
#include "platform/ChildProcess.h"

#include "platform/Process.h"

#include <cerrno>
#include <cstdio>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

bool CChildProcess::Start(const std::string& file, const std::vector<std::string>& arguments,
                          const std::string& folder)
{
    // An earlier child is handed over first, or its id would be lost and it would stay a zombie.
    Detach();
    std::string path = file.find('/') == std::string::npos ? "./" + file : file;
    std::vector<char*> argv;
    // The pointers lead into the caller's strings, which outlive the spawn call.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    if (argv.empty())
        argv.push_back(const_cast<char*>(file.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    bool ready = folder.empty() || posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0;
    pid_t process = -1;
    // The relative path is taken after the change of folder, in the child.
    bool started = ready && posix_spawn(&process, path.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return false;
    m_iProcess = process;
    return true;
}

bool CChildProcess::HasEnded(int& exitCode)
{
    if (m_iProcess <= 0)
        return false;
    int status = 0;
    pid_t result = waitpid(m_iProcess, &status, WNOHANG);
    // 0 means still running. Other failures than EINTR count as an end with code -1, so a caller
    // that polls does not do so forever.
    if (result == 0 || (result < 0 && errno == EINTR))
        return false;
    exitCode = result < 0 ? -1 : ExitCodeOfStatus(status);
    m_iProcess = -1;
    return true;
}

int CChildProcess::Wait()
{
    if (m_iProcess <= 0)
        return -1;
    int status = 0;
    pid_t result;
    while ((result = waitpid(m_iProcess, &status, 0)) < 0 && errno == EINTR)
    {
    }
    m_iProcess = -1;
    return result < 0 ? -1 : ExitCodeOfStatus(status);
}

void CChildProcess::Detach()
{
    if (m_iProcess <= 0)
        return;
    pid_t process = m_iProcess;
    m_iProcess = -1;
    // The thread copies the id, so it does not depend on this object, which may be going away.
    std::thread([process] {
        int status;
        while (waitpid(process, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
}

bool BecomeChildSubreaper()
{
    return prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

bool WaitForChildProgram(const std::string& programName, int& processId, int& exitCode)
{
    // The kernel keeps 15 characters of a program's name.
    const std::string wanted = programName.substr(0, 15);
    for (;;)
    {
        // The child that ended stays a zombie until it is reaped, so its name can still be read.
        siginfo_t info = {};
        // Fails when no children are left, which ends the search.
        if (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        std::string name;
        if (std::FILE* comm = std::fopen(("/proc/" + std::to_string(info.si_pid) + "/comm").c_str(), "r"))
        {
            char line[32] = {};
            if (std::fgets(line, sizeof(line), comm))
                name = line;
            std::fclose(comm);
        }
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        int status = 0;
        // Reaped whatever its name: WNOWAIT left it waitable, and the next waitid could report the
        // same child again.
        while (waitpid(info.si_pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        if (name == wanted)
        {
            processId = int(info.si_pid);
            exitCode = ExitCodeOfStatus(status);
            return true;
        }
    }
}
