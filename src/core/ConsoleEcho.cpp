#include "core/ConsoleEcho.h"

#include "core/LogLock.h"
#include "platform/Clock.h"
#include "platform/CrashSignals.h"
#include "platform/Process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
constexpr uint64_t CrashBit = uint64_t(1) << 63;
constexpr int64_t BatchCounts = CConsoleEcho::BatchMs * (CClock::CounterFrequency / 1000);

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free &&
              std::atomic<intptr_t>::is_always_lock_free);
static_assert(CConsoleEcho::BatchBytes < (uint64_t(1) << 31));

uint64_t Pack(uint32_t taken, uint32_t added)
{
    return (uint64_t(taken) << 32) | added;
}

uint32_t Taken(uint64_t state)
{
    return uint32_t((state & ~CrashBit) >> 32);
}

uint32_t Added(uint64_t state)
{
    return uint32_t(state);
}

// Which thread runs: the address of a variable of its own, without a system call, and safe to
// take in a signal handler (the engine's own variables live in the program's static TLS).
thread_local char t_cThreadMark;

intptr_t ThisThread()
{
    return reinterpret_cast<intptr_t>(&t_cThreadMark);
}

// A line too long for a batch, written as it comes.
void WriteWhole(const char* data, size_t size)
{
    while (size > 0)
    {
        const size_t written = CrashSafeWriteStandardOutput(data, size);
        if (written == 0)
            return;
        data += written;
        size -= written;
    }
}
} // namespace

CConsoleEcho::CConsoleEcho() = default;

void CConsoleEcho::Add(const char* text, size_t length, bool addLineEnd)
{
    const size_t size = length + (addLineEnd ? 1 : 0);
    if (Added(m_uState.load()) + size > BatchBytes)
        Flush();
    const uint64_t state = m_uState.load();
    const uint32_t used = Added(state);
    if (size > BatchBytes - used)
    {
        // Longer than a batch: alone, the batch before it gone. After a crash, when the batch has
        // no room left, the line is dropped: the crash's writes keep their order.
        if (!(state & CrashBit))
        {
            WriteWhole(text, length);
            if (addLineEnd)
                WriteWhole("\n", 1);
        }
        return;
    }
    const int64_t now = CClock::Counter();
    if (used == 0)
    {
        m_iSince = now;
        m_uBatchesBegun.fetch_add(1);
        m_uBatchesBegun.notify_one();
    }
    memcpy(m_acBatch + used, text, length);
    if (addLineEnd)
        m_acBatch[used + length] = '\n';
    // Only now may a crash write the line: whole.
    m_uState.fetch_add(size);
    if (used + size >= BatchBytes || now - m_iSince >= BatchCounts)
        Flush();
}

void CConsoleEcho::Flush()
{
    uint64_t state = m_uState.load();
    const uint32_t from = Taken(state);
    const uint32_t to = Added(state);
    if ((state & CrashBit) || from == to)
        return;
    // Whatever went to standard output through the C library goes before.
    fflush(stdout);
    // Said before the batch is taken: a crash on this thread from then on writes what is left.
    m_uWriterDone.store(from);
    m_uWriterEnd.store(to);
    m_iWriter.store(ThisThread());
    if (!m_uState.compare_exchange_strong(state, Pack(to, to)))
    {
        // A crash has taken it.
        m_iWriter.store(0);
        return;
    }
    WriteRange(from, to, true);
    m_iWriter.store(0);
    // The room is used again from its start, unless a crash has come meanwhile, which may be
    // writing from it.
    uint64_t taken = Pack(to, to);
    m_uState.compare_exchange_strong(taken, 0);
}

void CConsoleEcho::WriteRange(uint32_t from, uint32_t to, bool bWriter)
{
    while (from < to)
    {
        const size_t written = CrashSafeWriteStandardOutput(m_acBatch + from, to - from);
        // Standard output closed: the rest is dropped, and not tried again.
        from = written == 0 ? to : from + uint32_t(written);
        if (bWriter)
            m_uWriterDone.store(from);
    }
}

void CConsoleEcho::WriteAtCrash()
{
    const intptr_t self = ThisThread();
    uint64_t state = m_uState.fetch_or(CrashBit);
    const intptr_t writer = m_iWriter.load();
    if (writer == self && Taken(state) >= m_uWriterEnd.load())
    {
        // This thread crashed in the middle of a batch it had taken: the rest of it first.
        WriteRange(m_uWriterDone.load(), m_uWriterEnd.load(), true);
        m_iWriter.store(0);
    }
    else if (writer != 0 && writer != self)
    {
        for (int waited = 0; m_iWriter.load() != 0 && waited < CrashWaitMs; ++waited)
            CrashSafePause(1);
    }
    // What no writer has taken, in order. Another thread crashing at once takes its own part.
    for (;;)
    {
        state = m_uState.load();
        const uint32_t from = Taken(state);
        const uint32_t to = Added(state);
        if (from >= to)
            return;
        if (m_uState.compare_exchange_strong(state, CrashBit | Pack(to, to)))
            WriteRange(from, to, false);
    }
}

void CConsoleEcho::StartTimer()
{
    const int process = CurrentProcessId();
    if (m_iTimerProcess == process)
        return;
    try
    {
        std::thread([this] { RunTimer(); }).detach();
        m_iTimerProcess = process;
    }
    catch (const std::system_error&)
    {
        // Without it a batch goes out with the next line or at the frame's end, as before.
    }
}

void CConsoleEcho::RunTimer()
{
    uint32_t seen = 0;
    bool pending = false;
    for (;;)
    {
        // With no batch to watch, until one begins after the last look. One begun while this
        // thread sleeps below is looked at when it wakes: its line made nothing but an add (no
        // thread woken), and this thread wakes once a BatchMs at most while lines come.
        if (!pending)
            m_uBatchesBegun.wait(seen);
        seen = m_uBatchesBegun.load();
        int64_t left = 0;
        {
            std::lock_guard guard(LogLock());
            const uint64_t state = m_uState.load();
            const int64_t age = CClock::Counter() - m_iSince;
            pending = !(state & CrashBit) && Taken(state) != Added(state);
            if (pending && age >= BatchCounts)
            {
                Flush();
                pending = false;
            }
            left = BatchCounts - age;
        }
        // A manual clock (tests) moves without waking this thread: it looks again at least every
        // BatchMs while a batch waits.
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::clamp<int64_t>(left, 1000000, BatchCounts)));
    }
}
