// The game's side of the disc reader (platform/CDReader.h): the program started and watched, what
// it answers taken as it comes on a thread of the link's own, and a drive over it whose sound is the
// frames it reads, played by the engine's clock as every drive is (CDClockedDisc.h).
#include "platform/CDReader.h"

#include "platform/CDClockedDisc.h"
#include "platform/CDSoundRing.h"
#include "platform/Process.h"
#include "platform/SharedLibrary.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

// What the link keeps read ahead of the sound, and what must be there before the sound starts: the
// four seconds a streaming sound's ring takes at once.
constexpr uint32_t ReadAheadFrames = 8 * CCDDevice::FramesPerSecond;
constexpr uint32_t PrimeFrames = 4 * CCDDevice::FramesPerSecond;
// Room taken by the sound is given back to the reader a second's worth at a time.
constexpr uint32_t RoomStep = CCDDevice::FramesPerSecond;
// Bytes taken from the socket at once.
constexpr size_t ReceiveBytes = 64 * 1024;
// The link's thread looks at the reader's state this often, whatever it hears.
constexpr int WatchMilliseconds = 100;
// A reader asked to end (the drive closed) is given this long to end by itself; then it is killed
// with its process group. Ours ends at once.
constexpr auto EndGrace = std::chrono::milliseconds(200);
// What a reader that has ended left in its socket is taken up to this much: a program it started
// may hold the socket and go on writing.
constexpr size_t MaxDrainBytes = size_t(1) << 20;

const char* const Role = ", which reads each disc for the game, ";

// The test seam's program and limit, made at their first use: a test program sets them as it
// starts, before the globals of this file are made.
struct SReaderProgram
{
    std::string m_sProgram;
    uint32_t m_uOpeningMilliseconds = CDReaderAnswerMilliseconds;
    uint32_t m_uAnswerMilliseconds = CDReaderAnswerMilliseconds;
};

SReaderProgram& ReaderProgram()
{
    static SReaderProgram s_Program;
    return s_Program;
}

// The readers started and not reaped yet, each the leader of its own process group. A group is
// signalled only while its leader is one of these (alive, or ended and not yet reaped), so that its
// number names no other process's group: the readers' own ends and the links that close them (the
// drive closed, also as the game exits) end each group whole, with whatever a reader started,
// which may hold its socket.
struct SReaderGroups
{
    std::mutex m_Mutex;
    std::vector<pid_t> m_aiLeaders;
};

// Never destroyed: links' threads may use it as the process ends.
SReaderGroups& ReaderGroups()
{
    static SReaderGroups* s_pGroups = new SReaderGroups;
    return *s_pGroups;
}

void AddReaderGroup(pid_t leader)
{
    SReaderGroups& groups = ReaderGroups();
    std::lock_guard<std::mutex> lock(groups.m_Mutex);
    groups.m_aiLeaders.push_back(leader);
}

// Kills the reader's group, unless it has been reaped.
void EndReaderGroup(pid_t leader)
{
    SReaderGroups& groups = ReaderGroups();
    std::lock_guard<std::mutex> lock(groups.m_Mutex);
    if (std::find(groups.m_aiLeaders.begin(), groups.m_aiLeaders.end(), leader) != groups.m_aiLeaders.end())
        ::kill(-leader, SIGKILL);
}

// A reader that has ended: what is left of its group is killed, and it is reaped. Its exit code
// (128 + a signal; -1 not known).
int ReapReader(pid_t leader)
{
    SReaderGroups& groups = ReaderGroups();
    std::lock_guard<std::mutex> lock(groups.m_Mutex);
    ::kill(-leader, SIGKILL);
    int status = 0;
    pid_t reaped;
    while ((reaped = waitpid(leader, &status, 0)) < 0 && errno == EINTR)
    {
    }
    std::erase(groups.m_aiLeaders, leader);
    return reaped == leader ? ExitCodeOfStatus(status) : -1;
}

// A reader reaped by someone else: its group is no longer ours to signal.
void ForgetReader(pid_t leader)
{
    SReaderGroups& groups = ReaderGroups();
    std::lock_guard<std::mutex> lock(groups.m_Mutex);
    std::erase(groups.m_aiLeaders, leader);
}

// "10 s", or "250 ms" for a limit of no whole seconds.
std::string Duration(uint32_t milliseconds)
{
    if (milliseconds % 1000 == 0)
        return std::to_string(milliseconds / 1000) + " s";
    return std::to_string(milliseconds) + " ms";
}

// "signal 11 (SIGSEGV)".
std::string SignalText(int signal)
{
    const char* abbreviation = sigabbrev_np(signal);
    return "signal " + std::to_string(signal) + (abbreviation ? std::string(" (SIG") + abbreviation + ")" : "");
}

// The frames of one read, as they come: a ring the sound takes from.
struct SReadRing
{
    uint32_t m_uRead = 0;
    uint32_t m_uFrames = 0;
    CCDSoundRing m_Sound;
    uint64_t m_uReceived = 0;  // bytes of frames that came
    uint64_t m_uAsked = 0;     // bytes the sound asked for: taken, or skipped as they come
    uint32_t m_uGranted = 0;   // frames the reader may send in all
    size_t m_uPrimeBytes = 0;
    bool m_bEnded = false;
    std::string m_sError;

    bool IsPrimed() const { return m_bEnded || m_Sound.Count() >= m_uPrimeBytes; }
};
}  // namespace

// One reader, as the game sees it. Everything in it is under its mutex: the thread that takes the
// answers and the engine's thread (and the sound's) share it.
class CCDReaderLink
{
public:
    enum class EOpening
    {
        Waiting,
        Table,
        Refused,
        NoDrive,
    };

    ~CCDReaderLink()
    {
        if (m_iSocket >= 0)
            close(m_iSocket);
        if (m_iPidFd >= 0)
            close(m_iPidFd);
    }

    // The program started over a socket, its answers taken by a thread of the link's own; null, with
    // the reason, when it is missing or cannot be started.
    static std::shared_ptr<CCDReaderLink> Start(const std::string& program, const std::vector<std::string>& arguments,
                                                uint32_t openingLimit, uint32_t limit, std::string& error)
    {
        const std::string name = std::filesystem::path(program).filename().string();
        std::error_code failed;
        if (!std::filesystem::is_regular_file(program, failed))
        {
            error = program + Role + "is missing";
            return nullptr;
        }
        int sockets[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        {
            error = program + Role + "cannot be started: " + std::strerror(errno);
            return nullptr;
        }
        std::vector<char*> argv = SpawnArguments(name, arguments);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Its standard input and output are the socket; what it would say on standard error is
        // for a person who runs it by hand. Nothing else of the game's reaches it: the files,
        // sockets and pipes the Java VM and the libraries opened without close-on-exec would stay
        // open as long as it runs.
        posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        // A process group of its own, so that what the terminal sends the game (Ctrl-C, which the game
        // ends on in its own time) does not end it first, and so that it ends whole, with what it
        // started; no signal held back, SIGPIPE as by default.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        pid_t process = -1;
        const bool started = posix_spawn(&process, program.c_str(), &actions, &attributes, argv.data(), environ) == 0;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(sockets[1]);
        if (!started)
        {
            close(sockets[0]);
            error = program + Role + "cannot be started";
            return nullptr;
        }
        AddReaderGroup(process);
        auto link = std::make_shared<CCDReaderLink>();
        link->m_sName = name;
        link->m_uOpeningLimit = openingLimit;
        link->m_uLimit = limit;
        link->m_iSocket = sockets[0];
        link->m_iProcess = process;
        // The reader's end wakes the link's thread at once where the system can tell it (glibc's own
        // declaration of pidfd_open is not fit for C++ in every version).
        link->m_iPidFd = int(syscall(SYS_pidfd_open, process, 0));
        link->m_tProgress = Clock::now();
        link->m_bRunning = true;
        std::thread([link] { link->Watch(); }).detach();
        return link;
    }

    static std::shared_ptr<CCDReaderLink> MakeUnconnected()
    {
        auto link = std::make_shared<CCDReaderLink>();
        link->m_sName = CDReaderProgram;
        // Its answers are all there before anything waits for them.
        link->m_uOpeningLimit = 0;
        link->m_uLimit = 0;
        link->m_tProgress = Clock::now();
        return link;
    }

    // The bytes the reader sent.
    void Receive(const uint8_t* bytes, size_t count)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_bLost || m_bEnded)
            return;
        m_Decoder.Feed(bytes, count);
        std::string why;
        while (why.empty() && m_Decoder.Next(m_Message))
            Apply(m_Message, why);
        if (why.empty() && m_Decoder.IsBroken())
            why = m_Decoder.GetError();
        if (!why.empty())
        {
            Lose("said what is no answer of its (" + why + ") and was stopped");
            m_bKill = true;
        }
        m_Changed.notify_all();
    }

    // The reader has ended with that exit code (128 + a signal; -1 not known).
    void Ended(int exitCode)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bEnded = true;
        if (m_pRead)
            m_pRead->m_bEnded = true;
        // Its end was asked for, or came after its last word on the disc.
        const bool expected = m_bClosing || m_eOpening == EOpening::Refused || m_eOpening == EOpening::NoDrive;
        if (!expected)
        {
            if (exitCode > 128 && exitCode < 128 + 65)
                Lose("crashed on it with " + SignalText(exitCode - 128));
            else if (exitCode == 0 && m_eOpening == EOpening::Waiting)
                Lose("ended without an answer");
            else if (exitCode == 0)
                Lose("ended before the game was done with it");
            else if (exitCode > 0)
                Lose("failed on it with exit code " + std::to_string(exitCode));
            else
                Lose("ended, how is not known");
        }
        m_Changed.notify_all();
    }

    // Waits for the reader's first word on the disc (with a drive's, its status too), its end or
    // the limit.
    EOpening WaitForOpening(bool device)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        const Clock::time_point deadline = m_tProgress + std::chrono::milliseconds(m_uOpeningLimit);
        const auto answered = [&] {
            return m_bLost || m_bEnded || (m_eOpening == EOpening::Table && (!device || m_uStatusSerial > 0)) ||
                   m_eOpening == EOpening::Refused || m_eOpening == EOpening::NoDrive;
        };
        m_Changed.wait_until(lock, deadline, answered);
        if (!answered() || (m_bEnded && m_eOpening == EOpening::Waiting))
        {
            if (m_bRunning && !m_bEnded)
            {
                Lose("did not answer within " + Duration(m_uOpeningLimit) + " and was stopped");
                m_bKill = true;
            }
            else
                Lose("ended without an answer");
        }
        return m_bLost ? EOpening::Waiting : m_eOpening;
    }

    // What the link knows of the disc, for the drive's Refresh: a table or status newer than the
    // serial numbers given, and the reason the reader was lost ("" while it is not).
    void Look(uint32_t& tableSerial, SCDReaderTable* table, uint32_t& statusSerial, SCDReaderStatus* status,
              std::string& lost)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (tableSerial != m_uTableSerial && table)
        {
            *table = m_Table;
            tableSerial = m_uTableSerial;
        }
        if (statusSerial != m_uStatusSerial && status)
        {
            *status = m_Status;
            statusSerial = m_uStatusSerial;
        }
        if (m_bLost)
            lost = m_sLost;
    }

    const std::string& GetRefusal() const { return m_sRefusal; }

    // A read of frames from first on: it ends the one before.
    std::shared_ptr<SReadRing> StartRead(uint32_t first, uint32_t frames)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto ring = std::make_shared<SReadRing>();
        ring->m_uRead = m_uNextRead++;
        ring->m_uFrames = frames;
        ring->m_Sound.SetRoom(size_t(std::min(frames, ReadAheadFrames)) * CDReaderFrameBytes);
        ring->m_uPrimeBytes = size_t(std::min(frames, PrimeFrames)) * CDReaderFrameBytes;
        ring->m_uGranted = std::min(frames, ReadAheadFrames);
        if (m_bLost || m_bEnded)
        {
            ring->m_bEnded = true;
            return ring;
        }
        const bool owed = Owes();
        m_pRead = ring;
        Asked(owed);
        m_aCommand.clear();
        AppendCDReaderRead(m_aCommand, ring->m_uRead, first, frames, ring->m_uGranted);
        Send(m_aCommand);
        return ring;
    }

    // The read is no longer wanted.
    void EndRead(SReadRing& ring)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_pRead.get() != &ring)
            return;
        m_pRead.reset();
        if (!ring.m_bEnded)
        {
            m_aCommand.clear();
            AppendCDReaderStop(m_aCommand, ring.m_uRead);
            Send(m_aCommand);
        }
    }

    // Copies what has come of the read, without waiting; what is asked beyond it is skipped as it
    // comes, so that the sound keeps time. The room taken goes back to the reader.
    uint32_t Take(SReadRing& ring, uint8_t* buffer, uint32_t bytes)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const size_t taken = ring.m_Sound.Take(buffer, bytes);
        if (ring.m_bEnded)
            return uint32_t(taken);
        ring.m_Sound.Skip(bytes - taken);
        ring.m_uAsked += bytes;
        const uint32_t room =
            uint32_t(std::min<uint64_t>(ring.m_uFrames, (ring.m_uAsked + ring.m_Sound.Room()) / CDReaderFrameBytes));
        if (m_pRead.get() == &ring &&
            (room >= ring.m_uGranted + RoomStep || (room == ring.m_uFrames && room > ring.m_uGranted)))
        {
            const bool owed = Owes();
            ring.m_uGranted = room;
            Asked(owed);
            m_aCommand.clear();
            AppendCDReaderRoom(m_aCommand, ring.m_uRead, room);
            Send(m_aCommand);
        }
        return uint32_t(taken);
    }

    bool IsPrimed(const SReadRing& ring)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return ring.IsPrimed();
    }

    bool IsDrained(const SReadRing& ring)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return ring.m_bEnded && ring.m_Sound.Count() == 0;
    }

    std::string GetError(const SReadRing& ring)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return ring.m_sError;
    }

    // The read ended before its end: the reader cannot read the rest.
    bool HasFailed(const SReadRing& ring)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return ring.m_bEnded && !ring.m_sError.empty();
    }

    // The reader has not sent frames it had room for up to where the range has played: the sound of
    // there did not come. What the game never made room for (its sound taken by no mixer) it does not
    // owe.
    bool IsBehind(const SReadRing& ring, uint32_t played)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return ring.m_uReceived < uint64_t(std::min(played, ring.m_uGranted)) * CDReaderFrameBytes;
    }

    // Everything the read may have now has come: all the room the game gave it, or its end. A read the
    // drive has given up gets nothing more.
    bool WaitUntilReadAhead(const SReadRing& ring, uint32_t milliseconds)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
            return ring.m_bEnded || m_pRead.get() != &ring ||
                   ring.m_uReceived >= uint64_t(ring.m_uGranted) * CDReaderFrameBytes;
        });
    }

    // Opens or closes a drive's door and waits for the reader to say how it went.
    bool Door(bool open, std::string& why)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (m_bLost || m_bEnded)
        {
            why = m_sLost;
            return false;
        }
        const uint32_t answers = m_uDoorAnswers;
        const bool owed = Owes();
        m_bDoorAsked = true;
        Asked(owed);
        m_aCommand.clear();
        AppendCDReaderDoor(m_aCommand, open);
        Send(m_aCommand);
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_uLimit);
        if (!m_Changed.wait_until(lock, deadline, [&] { return m_bLost || m_bEnded || m_uDoorAnswers != answers; }) &&
            !m_bLost)
        {
            Lose("did not answer within " + Duration(m_uLimit) + " and was stopped");
            m_bKill = true;
        }
        m_bDoorAsked = false;
        if (m_uDoorAnswers == answers)
        {
            why = m_bLost ? m_sLost : "the drive did not answer";
            return false;
        }
        why = m_sDoorWhy;
        return m_bDoorDone;
    }

    // The drive is done with the reader: it is asked to end, and given a moment to.
    void Close()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_bClosing = true;
        const Clock::time_point closed = Clock::now();
        if (m_pRead)
            m_pRead->m_bEnded = true;
        m_pRead.reset();
        if (m_iSocket >= 0)
            shutdown(m_iSocket, SHUT_WR);
        // A reader that ends at once is reaped now, what it started killed with it. One that goes on
        // (it does not read, or a read of a slow drive holds it) is killed with its group after its
        // grace, here, so that it ends even when the game ends next; its reaping is not waited for.
        m_Changed.wait_until(lock, closed + EndGrace, [&] { return !m_bRunning; });
        if (m_bRunning)
            EndReaderGroup(m_iProcess);
    }

private:
    // The reader is of no more use: why, for the line said of it; the read under way ends.
    void Lose(const std::string& why)
    {
        if (m_bLost)
            return;
        m_bLost = true;
        m_sLost = m_sName + Role + why;
        if (m_pRead)
            m_pRead->m_bEnded = true;
    }

    // Sends a command without waiting: a reader that takes none (its side full) is taken for hung.
    void Send(const std::vector<uint8_t>& command)
    {
        size_t sent = 0;
        while (m_iSocket >= 0 && sent < command.size())
        {
            const ssize_t count =
                send(m_iSocket, command.data() + sent, command.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (count > 0)
            {
                sent += size_t(count);
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            {
                Lose("did not take what the game asked of it and was stopped");
                m_bKill = true;
            }
            // A reader that has gone is told of by its end.
            return;
        }
    }

    // The reader has been asked for more (owed: whether it owed anything before). Its time runs from
    // now, unless it already owed an answer: then it runs on from the reader's last progress, so that
    // what the game keeps asking never stands for what the reader does not send.
    void Asked(bool owed)
    {
        if (!owed && Owes())
            m_tProgress = Clock::now();
    }

    // The reader answered something it owed: its time starts again.
    void Progressed() { m_tProgress = Clock::now(); }

    // Whether the reader owes an answer: its first word, frames it has room for, the door.
    bool Owes() const
    {
        if (m_bLost || m_bEnded || m_bClosing)
            return false;
        if (m_eOpening == EOpening::Waiting || m_bDoorAsked)
            return true;
        return m_pRead && !m_pRead->m_bEnded &&
               m_pRead->m_uReceived < uint64_t(m_pRead->m_uGranted) * CDReaderFrameBytes;
    }

    void Apply(const SCDReaderMessage& message, std::string& why)
    {
        const ECDReaderAnswer kind = ECDReaderAnswer(message.m_uKind);
        if (!m_bHello)
        {
            if (kind != ECDReaderAnswer::Hello)
                why = "its first message is no greeting";
            else if (ReadCDReaderNumber(message, 0) != CDReaderVersion)
                why = "it speaks version " + std::to_string(ReadCDReaderNumber(message, 0)) + ", not " +
                      std::to_string(CDReaderVersion);
            m_bHello = true;
            return;
        }
        const bool opened = m_eOpening == EOpening::Table;
        switch (kind)
        {
        case ECDReaderAnswer::Hello:
            why = "a second greeting";
            return;
        case ECDReaderAnswer::Table:
            if (m_eOpening != EOpening::Waiting && !opened)
                why = "a table after it gave up the disc";
            else if (ReadCDReaderTable(message, m_Table, why))
            {
                // A table again is no answer to anything asked since.
                if (!opened)
                    Progressed();
                m_eOpening = EOpening::Table;
                ++m_uTableSerial;
            }
            return;
        case ECDReaderAnswer::Refused:
        case ECDReaderAnswer::NoDrive:
            if (m_eOpening != EOpening::Waiting)
            {
                why = "a refusal after its first word on the disc";
                return;
            }
            if (kind == ECDReaderAnswer::Refused && message.m_aBytes.empty())
            {
                why = "a refusal that gives no reason";
                return;
            }
            m_sRefusal = ReadCDReaderText(message.m_aBytes.data(), message.m_aBytes.size());
            m_eOpening = kind == ECDReaderAnswer::Refused ? EOpening::Refused : EOpening::NoDrive;
            Progressed();
            return;
        case ECDReaderAnswer::Status:
            if (!opened)
                why = "a drive's status before its table";
            else if (ReadCDReaderStatus(message, m_Status, why))
                ++m_uStatusSerial;
            return;
        case ECDReaderAnswer::Frames:
        case ECDReaderAnswer::ReadEnd:
            TakeFrames(message, kind == ECDReaderAnswer::ReadEnd, why);
            return;
        case ECDReaderAnswer::DoorDone:
            if (!m_bDoorAsked)
            {
                why = "an answer about the door that was not asked for";
                return;
            }
            m_bDoorDone = message.m_aBytes[0] == 1;
            m_sDoorWhy = ReadCDReaderText(message.m_aBytes.data() + 1, message.m_aBytes.size() - 1);
            ++m_uDoorAnswers;
            Progressed();
            return;
        }
        why = "a message of an unknown kind " + std::to_string(message.m_uKind);
    }

    // Frames of a read, or its end. Those of a read ended since were on their way: dropped.
    void TakeFrames(const SCDReaderMessage& message, bool end, std::string& why)
    {
        const uint32_t read = ReadCDReaderNumber(message, 0);
        if (read == 0 || read >= m_uNextRead)
        {
            why = "frames of a read " + std::to_string(read) + " that was never asked for";
            return;
        }
        if (!m_pRead || m_pRead->m_uRead != read)
            return;
        SReadRing& ring = *m_pRead;
        if (ring.m_bEnded)
        {
            why = "frames of read " + std::to_string(read) + " after its end";
            return;
        }
        if (end)
        {
            ring.m_bEnded = true;
            ring.m_sError = ReadCDReaderText(message.m_aBytes.data() + 4, message.m_aBytes.size() - 4);
            Progressed();
            return;
        }
        const size_t bytes = message.m_aBytes.size() - 4;
        if (ring.m_uReceived + bytes > uint64_t(ring.m_uGranted) * CDReaderFrameBytes)
        {
            why = "more frames of read " + std::to_string(read) + " than the game had room for";
            return;
        }
        ring.m_uReceived += bytes;
        Progressed();
        if (!ring.m_Sound.Put(message.m_aBytes.data() + 4, bytes))
            why = "more frames of read " + std::to_string(read) + " than the game had room for";
    }

    // The link's thread: the answers as they come, the reader's end, and the limits.
    void Watch()
    {
        std::vector<uint8_t> buffer(ReceiveBytes);
        bool socketOpen = true;
        bool killed = false;
        for (;;)
        {
            pollfd watched[2];
            nfds_t count = 0;
            if (socketOpen)
                watched[count++] = {m_iSocket, POLLIN, 0};
            if (m_iPidFd >= 0)
                watched[count++] = {m_iPidFd, POLLIN, 0};
            poll(watched, count, WatchMilliseconds);
            if (socketOpen)
            {
                const ssize_t received = recv(m_iSocket, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (received > 0)
                    Receive(buffer.data(), size_t(received));
                else if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    socketOpen = false;
            }
            // Its end is looked at without reaping it: until then its group is still its own.
            siginfo_t end = {};
            const int looked = waitid(P_PID, id_t(m_iProcess), &end, WEXITED | WNOHANG | WNOWAIT);
            const bool reaped = looked < 0 && errno == ECHILD;
            if ((looked == 0 && end.si_pid == m_iProcess) || reaped)
            {
                // What it said before it ended is in the socket; what a program it started says
                // after is not waited for.
                for (size_t drained = 0; socketOpen && drained < MaxDrainBytes;)
                {
                    const ssize_t received = recv(m_iSocket, buffer.data(), buffer.size(), MSG_DONTWAIT);
                    if (received <= 0)
                        break;
                    Receive(buffer.data(), size_t(received));
                    drained += size_t(received);
                }
                int exitCode = -1;
                if (reaped)
                    ForgetReader(m_iProcess);
                else
                    exitCode = ReapReader(m_iProcess);
                Ended(exitCode);
                break;
            }
            bool kill = false;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                const uint32_t limit = m_eOpening == EOpening::Waiting ? m_uOpeningLimit : m_uLimit;
                if (Owes() && Clock::now() - m_tProgress > std::chrono::milliseconds(limit))
                {
                    Lose("did not answer within " + Duration(limit) + " and was stopped");
                    m_bKill = true;
                    m_Changed.notify_all();
                }
                kill = m_bKill;
            }
            if (kill && !killed)
            {
                // A stopped reader is killed as well as a running one; whatever it started goes
                // with it.
                EndReaderGroup(m_iProcess);
                killed = true;
            }
        }
        std::lock_guard<std::mutex> lock(m_Mutex);
        close(m_iSocket);
        m_iSocket = -1;
        m_bRunning = false;
        m_Changed.notify_all();
    }

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::string m_sName;
    // The time given for the first word on the disc, and for each answer after it.
    uint32_t m_uOpeningLimit = CDReaderAnswerMilliseconds;
    uint32_t m_uLimit = CDReaderAnswerMilliseconds;
    int m_iSocket = -1;
    int m_iPidFd = -1;
    pid_t m_iProcess = -1;
    bool m_bRunning = false;  // the link's thread runs
    bool m_bKill = false;
    bool m_bClosing = false;
    // What the reader's time for what it owes runs from: its last answer to what was asked (the
    // table, frames of the read, the read's end, the door), or when it was asked, owing nothing
    // before. Neither what the game sends while it owes, nor anything else the reader says, counts.
    Clock::time_point m_tProgress;

    // The command being sent, its bytes kept from one to the next.
    std::vector<uint8_t> m_aCommand;
    CCDReaderDecoder m_Decoder {false};
    SCDReaderMessage m_Message;
    bool m_bHello = false;
    EOpening m_eOpening = EOpening::Waiting;
    std::string m_sRefusal;
    SCDReaderTable m_Table;
    uint32_t m_uTableSerial = 0;
    SCDReaderStatus m_Status;
    uint32_t m_uStatusSerial = 0;
    bool m_bDoorAsked = false;
    bool m_bDoorDone = false;
    std::string m_sDoorWhy;
    uint32_t m_uDoorAnswers = 0;
    std::shared_ptr<SReadRing> m_pRead;
    uint32_t m_uNextRead = 1;
    bool m_bEnded = false;
    bool m_bLost = false;
    std::string m_sLost;

    friend void EndCDReaderLink(CCDReaderLink& link, int exitCode);
};

namespace
{
// The sound of one range, as the reader sends it.
class CPipeAudioReader final : public CCDAudioReader
{
public:
    CPipeAudioReader(std::shared_ptr<CCDReaderLink> link, uint32_t first, uint32_t frames)
        : m_pLink(std::move(link)), m_pRing(m_pLink->StartRead(first, frames))
    {
    }
    ~CPipeAudioReader() override { m_pLink->EndRead(*m_pRing); }

    uint32_t Take(uint8_t* buffer, uint32_t bytes) override { return m_pLink->Take(*m_pRing, buffer, bytes); }
    bool IsPrimed() const override { return m_pLink->IsPrimed(*m_pRing); }
    bool IsDrained() const override { return m_pLink->IsDrained(*m_pRing); }
    uint32_t GetFrames() const override { return m_pRing->m_uFrames; }
    std::string GetError() const override { return m_pLink->GetError(*m_pRing); }
    bool WaitUntilReadAhead(uint32_t milliseconds) override
    {
        return m_pLink->WaitUntilReadAhead(*m_pRing, milliseconds);
    }
    bool HasFailed() const { return m_pLink->HasFailed(*m_pRing); }
    bool IsBehind(uint32_t played) const { return m_pLink->IsBehind(*m_pRing, played); }

private:
    std::shared_ptr<CCDReaderLink> m_pLink;
    std::shared_ptr<SReadRing> m_pRing;
};

// A drive the reader reads: an image, a drive's device, or the first drive found.
class CReaderDisc final : public CClockedDisc
{
public:
    CReaderDisc(std::shared_ptr<CCDReaderLink> link, bool device) : m_pLink(std::move(link)), m_bDevice(device) {}

    ~CReaderDisc() override
    {
        m_pAudio.reset();
        m_pLink->Close();
    }

    // The reader's first word on the disc: false, with the line that refuses it (lost: what to say
    // before how the reader was lost).
    bool Open(const std::string& lostPrefix, std::string& error)
    {
        switch (m_pLink->WaitForOpening(m_bDevice))
        {
        case CCDReaderLink::EOpening::Waiting:
            break;
        case CCDReaderLink::EOpening::Refused:
            error = m_pLink->GetRefusal();
            return false;
        case CCDReaderLink::EOpening::NoDrive:
            error = CCDDevice::NoDriveText;
            return false;
        case CCDReaderLink::EOpening::Table:
            Refresh();
            if (m_bLost)
                break;
            if (!m_bDevice && m_auStart.empty())
            {
                error = "the disc image " + m_sName + " is refused: it holds no tracks";
                return false;
            }
            return true;
        }
        std::string lost;
        uint32_t none = 0;
        m_pLink->Look(none, nullptr, none, nullptr, lost);
        error = lostPrefix + lost;
        return false;
    }

    bool GetMode(ECDMode& mode) override
    {
        Refresh();
        if (m_bNotReady && !m_bDoorOpen && !m_bLost)
        {
            mode = ECDMode::NotReady;
            return true;
        }
        return CClockedDisc::GetMode(mode);
    }

    bool Play(uint32_t from, uint32_t to) override
    {
        // A play ends the sound of the range before it, whether that reached its end or not.
        m_pAudio.reset();
        Refresh();
        if (m_bLost)
            return Fail(m_sLost);
        if (!Refuse() || !RefuseDataTrack(from, m_abAudio))
            return false;
        return CClockedDisc::Play(from, to);
    }

    bool OpenDoor() override
    {
        std::string why;
        if (m_bDevice && !m_pLink->Door(true, why))
            return Fail(why);
        return CClockedDisc::OpenDoor();
    }

    bool CloseDoor() override
    {
        std::string why;
        if (m_bDevice && !m_pLink->Door(false, why))
            return Fail(why);
        return CClockedDisc::CloseDoor();
    }

    // The engine plays the samples at the drive's level; the drive keeps no level of its own.
    bool HasVolume() const override { return true; }
    void SetVolume(float) override {}

    void Wait(uint32_t milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

    // What the reader said since is taken in first: the sound of a range it cannot read goes at once.
    std::shared_ptr<CCDAudioReader> GetAudio() override
    {
        Refresh();
        return m_pAudio;
    }

    // The sound of where the range has played to has not come: the reader is late with it, or
    // stopped.
    bool IsSilent() override
    {
        const uint32_t played = PlayedFrames();
        return played > 0 && m_pAudio && m_pAudio->IsBehind(played);
    }

    void SetName(const std::string& name) { m_sName = name; }

protected:
    bool HasDisc() const override { return m_bDisc && !m_bLost; }
    // The engine's sound of the range starts once the reader has sent enough.
    bool HasSoundBegun(uint32_t) override { return !m_pAudio || m_pAudio->IsPrimed(); }

    // What the reader said since: a lost reader is said once and leaves no disc; a drive's new
    // table and status are taken in; an image is a closed drive with its disc in.
    void Refresh() override
    {
        // A lost reader has nothing more to say (its drive's sound asks at every frame).
        if (m_bRefreshing || m_bLost)
            return;
        m_bRefreshing = true;
        SCDReaderTable table;
        SCDReaderStatus status;
        const uint32_t tables = m_uTableSerial;
        const uint32_t statuses = m_uStatusSerial;
        std::string lost;
        m_pLink->Look(m_uTableSerial, &table, m_uStatusSerial, &status, lost);
        if (!lost.empty() && !m_bLost)
        {
            m_bLost = true;
            m_sLost = lost;
            // Said once, as the drive's error; the player hears of it as a drive that lost its disc.
            if (m_uTableSerial > 0)
                m_asErrors.push_back("the CD music of " + m_sName + " stops: " + lost);
            Halt();
            SetTracks({}, {}, LeadIn);
            m_abAudio.clear();
        }
        if (!m_bLost && tables != m_uTableSerial && (m_bDevice || tables == 0))
        {
            if (table.m_auStart.empty() && !m_auStart.empty())
                Halt();
            std::vector<uint32_t> starts;
            for (uint32_t start : table.m_auStart)
                starts.push_back(start + LeadIn);
            SetTracks(std::move(starts), table.m_auLength, table.m_uLeadOut + LeadIn);
            m_abAudio = table.m_abAudio;
            if (!m_bDevice)
                m_bDisc = true;
        }
        if (!m_bLost && m_bDevice && statuses != m_uStatusSerial)
        {
            m_bNotReady = status.m_bNotReady;
            if (status.m_bDoorOpen && !m_bDoorOpen)
            {
                m_bDoorOpen = true;
                Halt();
            }
            else if (!status.m_bDoorOpen && status.m_bTrayClosed)
                m_bDoorOpen = false;
            if (!status.m_bDisc && m_bDisc)
                Halt();
            m_bDisc = status.m_bDisc;
        }
        // A range the reader cannot read stops the drive there, as a drive stops that cannot read
        // its disc; its sound goes with it, and what the reader said of it with the sound
        // (CCDAudioReader::GetError).
        if (!m_bLost && m_pAudio && m_pAudio->HasFailed())
            Halt();
        m_bRefreshing = false;
    }

    void OnStart(uint32_t from, uint32_t to) override
    {
        m_pAudio = std::make_shared<CPipeAudioReader>(m_pLink, from - LeadIn, to - from);
    }

    void OnHalt(bool reachedEnd) override
    {
        // What has come of a range that ran out still plays.
        if (!reachedEnd)
            m_pAudio.reset();
    }

private:
    std::shared_ptr<CCDReaderLink> m_pLink;
    bool m_bDevice;
    std::vector<bool> m_abAudio;
    bool m_bDisc = false;
    bool m_bNotReady = false;
    bool m_bRefreshing = false;
    bool m_bLost = false;
    std::string m_sLost;
    uint32_t m_uTableSerial = 0;
    uint32_t m_uStatusSerial = 0;
    std::shared_ptr<CPipeAudioReader> m_pAudio;
};
}  // namespace

std::unique_ptr<CCDDevice> OpenReaderDrive(const std::string& path, ECDImageKind kind, std::string& error)
{
    const SReaderProgram& seam = ReaderProgram();
    const std::string program = seam.m_sProgram.empty() ? ProgramFolder() + "/" + CDReaderProgram : seam.m_sProgram;
    // What a reader that fails says first.
    std::string prefix;
    if (kind != ECDImageKind::None)
        prefix = "the disc image " + path + " is refused: ";
    else if (!path.empty())
        prefix = "the CD drive " + path + " cannot be read: ";
    else
        prefix = "no CD drive can be looked for: ";
    std::vector<std::string> arguments = {"--serve", "--"};
    if (!path.empty())
        arguments.push_back(path);
    std::shared_ptr<CCDReaderLink> link = CCDReaderLink::Start(program, arguments, seam.m_uOpeningMilliseconds,
                                                                   seam.m_uAnswerMilliseconds, error);
    if (!link)
    {
        // Without the reader no drive is found: as a machine without one, which is no fault.
        error = (path.empty() ? std::string(CCDDevice::NoDriveText) + " the game can read: " : prefix) + error;
        return nullptr;
    }
    auto disc = std::make_unique<CReaderDisc>(std::move(link), kind == ECDImageKind::None);
    disc->SetName(path.empty() ? "the CD drive" : path);
    if (!disc->Open(prefix, error))
        return nullptr;
    return disc;
}

void UseCDReaderProgram(const std::string& program, uint32_t openingMilliseconds, uint32_t answerMilliseconds)
{
    ReaderProgram() = {program, openingMilliseconds, answerMilliseconds};
}

std::shared_ptr<CCDReaderLink> MakeCDReaderLinkForTests()
{
    return CCDReaderLink::MakeUnconnected();
}

void FeedCDReaderLink(CCDReaderLink& link, const uint8_t* bytes, size_t count)
{
    link.Receive(bytes, count);
}

void EndCDReaderLink(CCDReaderLink& link, int exitCode)
{
    link.Ended(exitCode);
}

std::unique_ptr<CCDDevice> OpenCDReaderLinkDrive(std::shared_ptr<CCDReaderLink> link, const std::string& name,
                                                 std::string& error)
{
    auto disc = std::make_unique<CReaderDisc>(std::move(link), false);
    disc->SetName(name);
    if (!disc->Open("the disc image " + name + " is refused: ", error))
        return nullptr;
    return disc;
}
