#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The console's echo on standard output (SetConsoleEcho of Log.h). Its lines gather in a batch
// kept for the process and go out in one write, not a write a line (a join of many objects says
// several lines for each). A batch goes out:
// - when it is full (BatchBytes), or a line finds its first line BatchMs old;
// - BatchMs after its first line came, when no other line comes (a thread of the echo waits for
//   it: a game stuck in a long call, or killed in it, has said its lines);
// - at Flush: the frame's end, before an engine wait, before anything the engine writes on
//   standard error (platform/StandardError.h), and at exit;
// - at a crash (WriteAtCrash, from the crash signals' hook), every time one of its signals comes.
// Every write but the crash's holds the log lock, so that lines go out in the order said. Between
// a crash's first signal and its last (the Java VM writes its report in between, while the game's
// other threads go on) lines go out as ever; from the last on, a line that is said waits for the
// end of the process in Add: each line said is on standard output once, or never said.
class CConsoleEcho
{
public:
    static constexpr size_t BatchBytes = 64 * 1024;
    static constexpr int64_t BatchMs = 50;

    CConsoleEcho();
    CConsoleEcho(const CConsoleEcho&) = delete;
    CConsoleEcho& operator=(const CConsoleEcho&) = delete;

    // With the log lock held. A line of length bytes, and a line end after it with addLineEnd. A
    // line longer than a batch goes out alone, after the batch before it.
    void Add(const char* text, size_t length, bool addLineEnd);
    // With the log lock held: the batch goes out now.
    void Flush();
    // Starts the thread that writes a batch BatchMs after its first line; once a process.
    void StartTimer();

    // Safe in a signal handler, on any thread, whatever lock it holds: what the batch holds goes
    // out, without the log lock and without allocating, with what a write that this thread was
    // in the middle of had left. A write of another thread in the middle of its batch, or another
    // crash's, is waited for (CrashWaitMs at most). Then the batch is the echo's again, but at the
    // last signal (bLast: the process ends when the hook returns), from which on lines wait.
    void WriteAtCrash(bool bLast);
    static constexpr int CrashWaitMs = 1000;

private:
    void RunTimer();
    // Takes and writes what was added and not taken yet, until nothing is left.
    void WriteTheRestAtCrash();
    // Bytes from, to of the batch, to standard output, as far as it takes them; bWriter: for the
    // writer of a batch taken (m_uWriterDone follows, and a crash on its thread takes the rest).
    void WriteRange(uint32_t from, uint32_t to, bool bWriter);
    // A line said once the process has begun its end: the thread waits for it.
    [[noreturn]] static void WaitForTheEnd();

    // Who has what of the batch, in one word so that a signal handler reads it whole: the lines
    // added end at the low 24 bits; a writer has taken them up to the next 24 bits; the top bits
    // say a crash writes the batch now, and that the process ends.
    std::atomic<uint64_t> m_uState {0};
    // The thread writing a batch it has taken (0: none), how far it has written and where its
    // batch ends.
    std::atomic<intptr_t> m_iWriter {0};
    std::atomic<uint32_t> m_uWriterDone {0};
    std::atomic<uint32_t> m_uWriterEnd {0};
    // The thread whose crash writes the batch (0: none): one crash at a time.
    std::atomic<intptr_t> m_iCrashWriter {0};
    int64_t m_iSince = 0;  // when the batch's first line came (CClock counts); log lock
    // Batches begun, which the timer thread waits on.
    std::atomic<uint32_t> m_uBatchesBegun {0};
    int m_iTimerProcess = 0;  // the process whose timer thread runs (a forked child has none)
    char m_acBatch[BatchBytes];
};
