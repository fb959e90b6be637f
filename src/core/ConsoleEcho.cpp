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
constexpr uint64_t EndingBit = uint64_t(1) << 63;
constexpr uint64_t CrashBit = uint64_t(1) << 62;
constexpr uint64_t Mark = (uint64_t(1) << 24) - 1;
constexpr int64_t BatchCounts = CConsoleEcho::BatchMs * (CClock::CounterFrequency / 1000);

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free &&
              std::atomic<intptr_t>::is_always_lock_free);
static_assert(CConsoleEcho::BatchBytes < Mark);

uint64_t Pack(uint32_t taken, uint32_t added)
{
    return (uint64_t(taken) << 24) | added;
}

uint32_t Taken(uint64_t state)
{
    return uint32_t((state >> 24) & Mark);
}

uint32_t Added(uint64_t state)
{
    return uint32_t(state & Mark);
}

// The state with the batch taken up to its end.
uint64_t TakenAll(uint64_t state)
{
    return (state & (EndingBit | CrashBit)) | Pack(Added(state), Added(state));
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
    if (size > BatchBytes)
    {
        // Longer than a batch: alone, the batch before it gone.
        Flush();
        while ((m_uState.load() & (CrashBit | EndingBit)) == CrashBit)
            CrashSafePause(1);
        if (m_uState.load() & EndingBit)
            WaitForTheEnd();
        WriteWhole(text, length);
        if (addLineEnd)
            WriteWhole("\n", 1);
        return;
    }
    const int64_t now = CClock::Counter();
    uint32_t used = 0;
    for (bool flushed = false;;)
    {
        uint64_t state = m_uState.load();
        if (state & EndingBit)
            WaitForTheEnd();
        used = Added(state);
        if (size > BatchBytes - used)
        {
            // A crash writing the batch gives its room back when it is done.
            if (state & CrashBit)
                CrashSafePause(1);
            else if (!flushed)
            {
                Flush();
                flushed = true;
            }
            else
            {
                // The room did not come back (a writer a crash cut short still holds it): the
                // line goes out alone.
                WriteWhole(text, length);
                if (addLineEnd)
                    WriteWhole("\n", 1);
                return;
            }
            continue;
        }
        memcpy(m_acBatch + used, text, length);
        if (addLineEnd)
            m_acBatch[used + length] = '\n';
        // Only now may a crash write the line: whole. A crash that took the batch or gave its room
        // back meanwhile moved the end: the line goes where the batch ends now.
        if (m_uState.compare_exchange_strong(state, state + size))
            break;
    }
    if (used == 0)
    {
        m_iSince = now;
        m_uBatchesBegun.fetch_add(1);
        m_uBatchesBegun.notify_one();
    }
    // Said after the last signal had begun to write: the line may not be written, and the thread
    // that said it must not go on as if it had been.
    if (m_uState.load() & EndingBit)
        WaitForTheEnd();
    if (used + size >= BatchBytes || now - m_iSince >= BatchCounts)
        Flush();
}

void CConsoleEcho::Flush()
{
    uint64_t state = m_uState.load();
    if (state & (CrashBit | EndingBit))
        return;
    const uint32_t from = Taken(state);
    const uint32_t to = Added(state);
    if (from == to)
    {
        // Taken whole by a crash while a writer was still writing its part: the room comes back
        // once nobody writes from it.
        if (to != 0 && m_iWriter.load() == 0)
            m_uState.compare_exchange_strong(state, 0);
        return;
    }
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
    // A crash on this thread that wrote the rest has let the batch go already.
    intptr_t self = ThisThread();
    if (!m_iWriter.compare_exchange_strong(self, 0))
        return;
    // The room is used again from its start, unless a crash has come meanwhile, which may be
    // writing from it (and gives it back when it is done).
    uint64_t taken = Pack(to, to);
    m_uState.compare_exchange_strong(taken, 0);
}

void CConsoleEcho::WriteRange(uint32_t from, uint32_t to, bool bWriter)
{
    const intptr_t self = ThisThread();
    while (from < to)
    {
        if (!bWriter)
        {
            const size_t written = CrashSafeWriteStandardOutput(m_acBatch + from, to - from);
            // Standard output closed: the rest is dropped, and not tried again.
            from = written == 0 ? to : from + uint32_t(written);
            continue;
        }
        // The write and what it says of itself, whole: a crash on this thread comes before or
        // after them, and knows where to go on from.
        CCrashSignalsHeld held;
        if (m_iWriter.load() != self)
            return;
        const size_t written = CrashSafeWriteStandardOutput(m_acBatch + from, to - from);
        from = written == 0 ? to : from + uint32_t(written);
        m_uWriterDone.store(from);
    }
}

void CConsoleEcho::WriteAtCrash(bool bLast)
{
    const intptr_t self = ThisThread();
    // One crash at a time: another thread's crash at once waits for this one's writes.
    intptr_t holder = 0;
    for (int waited = 0; !m_iCrashWriter.compare_exchange_strong(holder, self) && holder != self &&
                         waited < CrashWaitMs;
         ++waited)
    {
        holder = 0;
        CrashSafePause(1);
    }
    const bool holds = m_iCrashWriter.load() == self;
    const uint64_t state = m_uState.fetch_or(CrashBit | (bLast ? EndingBit : 0));
    const intptr_t writer = m_iWriter.load();
    if (writer == self && Taken(state) >= m_uWriterEnd.load())
    {
        // This thread crashed between two writes of a batch it had taken: the rest of it first.
        WriteRange(m_uWriterDone.load(), m_uWriterEnd.load(), false);
        m_iWriter.store(0);
    }
    else if (writer != 0 && writer != self)
    {
        for (int waited = 0; m_iWriter.load() != 0 && waited < CrashWaitMs; ++waited)
            CrashSafePause(1);
    }
    WriteTheRestAtCrash();
    // At the last signal the batch stays the crash's, and lines said from now on wait. Otherwise
    // it is the echo's again, its room from the start when no writer writes from it: the game's
    // other threads go on while the VM writes its report.
    if (bLast || !holds)
        return;
    for (;;)
    {
        uint64_t now = m_uState.load();
        if (Taken(now) != Added(now))
        {
            WriteTheRestAtCrash();
            continue;
        }
        const uint64_t released = m_iWriter.load() == 0 ? 0 : now & ~CrashBit;
        if (m_uState.compare_exchange_strong(now, released))
            break;
    }
    m_iCrashWriter.store(0);
}

void CConsoleEcho::WriteTheRestAtCrash()
{
    // What no writer has taken, in order; a line added meanwhile too.
    for (;;)
    {
        uint64_t state = m_uState.load();
        const uint32_t from = Taken(state);
        const uint32_t to = Added(state);
        if (from >= to)
            return;
        if (m_uState.compare_exchange_strong(state, TakenAll(state)))
            WriteRange(from, to, false);
    }
}

void CConsoleEcho::WaitForTheEnd()
{
    for (;;)
        CrashSafePause(1000);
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
            pending = !(state & (CrashBit | EndingBit)) && Taken(state) != Added(state);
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
