/*
 * Reads a terminal one character at a time, with a wait that can be cancelled, and drives the
 * master side of a pseudo-terminal. CTerminal::Open saves the device's settings before changing
 * them, and Close puts them back. ReadChar polls the device and a pipe together: Cancel writes a
 * byte to the pipe, and from then on ReadChar returns 0 until Rearm drains it.
 */
#include "platform/Terminal.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

struct CTerminal::SState
{
    int m_iDevice = -1;
    int m_aiWake[2] = {-1, -1};  // a byte in the pipe wakes the reader
    termios m_Saved {};
    bool m_bSaved = false;
};

namespace
{
void CloseDescriptor(int& descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
}

// Carries on after a partial write: if 3 of 10 bytes go out, the next round sends the other 7. An
// error other than EINTR ends it with the rest unsent.
void WriteAll(int descriptor, std::string_view text)
{
    while (!text.empty())
    {
        const ssize_t written = write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text.remove_prefix(size_t(written));
    }
}
}  // namespace

CTerminal::CTerminal() : m_pState(std::make_unique<SState>())
{
}

CTerminal::~CTerminal()
{
    Close();
}

bool CTerminal::Open(const char* device)
{
    Close();
    SState& state = *m_pState;
    state.m_iDevice = open(device ? device : "/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A regular file can be opened but fails isatty; Close then releases whatever was obtained so
    // far. Both pipe ends are non-blocking, so Rearm can read until the pipe is empty and Cancel
    // does not hang on a full one.
    if (state.m_iDevice < 0 || !isatty(state.m_iDevice) || pipe2(state.m_aiWake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        Close();
        return false;
    }
    // Characters as they are typed, echoed; carriage return kept as itself (the line ends there).
    if (tcgetattr(state.m_iDevice, &state.m_Saved) == 0)
    {
        state.m_bSaved = true;
        termios mode = state.m_Saved;
        mode.c_lflag &= tcflag_t(~ICANON);
        mode.c_lflag |= ECHO;
        mode.c_lflag &= tcflag_t(~ECHOCTL);  // control characters echo as themselves
        mode.c_iflag &= tcflag_t(~(ICRNL | INLCR | IGNCR));
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        tcsetattr(state.m_iDevice, TCSANOW, &mode);
    }
    return true;
}

void CTerminal::Close()
{
    SState& state = *m_pState;
    // The settings go back while the descriptor is still open, and only if Open managed to save
    // them.
    if (state.m_iDevice >= 0 && state.m_bSaved)
        tcsetattr(state.m_iDevice, TCSANOW, &state.m_Saved);
    state.m_bSaved = false;
    CloseDescriptor(state.m_iDevice);
    CloseDescriptor(state.m_aiWake[0]);
    CloseDescriptor(state.m_aiWake[1]);
}

bool CTerminal::IsOpen() const
{
    return m_pState->m_iDevice >= 0;
}

void CTerminal::Write(std::string_view text)
{
    if (m_pState->m_iDevice >= 0)
        WriteAll(m_pState->m_iDevice, text);
}

int CTerminal::ReadChar(char& character)
{
    SState& state = *m_pState;
    if (state.m_iDevice < 0)
        return -1;
    pollfd waits[2] = {{state.m_iDevice, POLLIN, 0}, {state.m_aiWake[0], POLLIN, 0}};
    for (;;)
    {
        if (poll(waits, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Tested before the device, so a cancel wins over typed input that is already waiting.
        if (waits[1].revents)
            return 0;
        if (waits[0].revents & POLLIN)
        {
            const ssize_t got = read(state.m_iDevice, &character, 1);
            if (got == 1)
                return 1;
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return -1;
        }
        // Reached only without POLLIN, so input left at a hang-up is read before the end is
        // reported.
        if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            return -1;
    }
}

void CTerminal::Cancel()
{
    if (m_pState->m_aiWake[1] >= 0)
    {
        const char wake = 1;
        (void)!write(m_pState->m_aiWake[1], &wake, 1);
    }
}

void CTerminal::Rearm()
{
    char drained[16];
    if (m_pState->m_aiWake[0] >= 0)
        while (read(m_pState->m_aiWake[0], drained, sizeof drained) > 0)
        {
        }
}

// --- Pseudo-terminal -----------------------------------------------------------------------------

CPseudoTerminal::CPseudoTerminal() = default;

CPseudoTerminal::~CPseudoTerminal()
{
    if (m_iMaster >= 0)
        close(m_iMaster);
}

bool CPseudoTerminal::Open()
{
    m_iMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_iMaster < 0 || grantpt(m_iMaster) != 0 || unlockpt(m_iMaster) != 0)
        return false;
    const char* path = ptsname(m_iMaster);
    if (!path)
        return false;
    // Copied at once, because ptsname may reuse its buffer on the next call.
    m_sDevicePath = path;
    return true;
}

bool CPseudoTerminal::Type(std::string_view text)
{
    if (m_iMaster < 0)
        return false;
    WriteAll(m_iMaster, text);
    return true;
}

// Returns whatever arrived, also when the time runs out or the read fails before the ending is
// seen. The text can run past the ending, as a read takes up to 256 bytes. One deadline covers all
// reads: with 1000 ms and a first piece after 300, the next poll waits at most about 700.
std::string CPseudoTerminal::ReadUntil(std::string_view ending, int timeoutMs)
{
    std::string text;
    if (m_iMaster < 0)
        return text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (text.find(ending) == std::string::npos)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd wait = {m_iMaster, POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, int(left)) <= 0)
            break;
        char buffer[256];
        const ssize_t got = read(m_iMaster, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
    }
    return text;
}
