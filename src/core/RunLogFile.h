#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

// A log file the engine appends lines to over a run ("TexError.log", "LoadedMeshes.txt"), bounded
// as crash.log is: a run writes at most its bound; the line that would pass it is not written, one
// line says the bound is reached, and later lines are only counted; SayLeftOut (at the end of the
// run) writes how many. Room is kept inside the bound for those two lines. The lines of earlier
// runs are kept only while they are within one bound themselves: a file found larger at the run's
// first line is started anew, so that the file never holds more than twice the bound. Each write
// opens and closes the file, so that a run that ends abruptly leaves it whole. A file that cannot
// be opened (a FIFO, a folder or a device in its place, which is never waited on) is said once
// in crash.log, and not tried again until the next run. Any thread.
class CRunLogFile
{
public:
    // name: the file in the current folder. Made once and never destroyed (lines come until exit).
    CRunLogFile(const char* name, size_t maxRunBytes);
    CRunLogFile(const CRunLogFile&) = delete;
    CRunLogFile& operator=(const CRunLogFile&) = delete;

    // Appends text (whole lines).
    void Write(std::string_view text);
    // Writes the number of lines and bytes left out past the bound, once for those counted since
    // it was last said; nothing when none was.
    void SayLeftOut();
    // The next line begins a new run's log (in the current folder, as crash.log's ReopenCrashLog);
    // counts not said are dropped.
    void Restart();

    // Every run log file: SayLeftOut at the end of a run; Restart when crash.log is made anew.
    static void SayLeftOutAll();
    static void RestartAll();

    const std::string& GetName() const { return m_sName; }
    size_t GetBound() const { return m_uBound; }
    // Test seam: a smaller bound, so that a test reaches it quickly.
    void SetBound(size_t maxRunBytes);

private:
    bool AppendLocked(std::string_view text, const char* mode);
    // Write's work, under the file's lock, which it takes (AppendLocked is called with it held).
    void WriteUnderLock(std::string_view text);
    // Says, once, why the file was not written.
    void SayRefusal();

    std::mutex m_Lock;
    std::string m_sName;
    size_t m_uBound;
    bool m_bStarted = false;  // the run has written its first line
    bool m_bRefused = false;  // the file could not be opened this run
    std::string m_sRefusal;   // why, until it is said
    size_t m_uRunBytes = 0;
    bool m_bFull = false;
    size_t m_uLinesLeftOut = 0;
    size_t m_uBytesLeftOut = 0;
};

// A bound in words: "64 MB", "4 KB", "1000 bytes".
std::string DescribeLogBound(size_t bytes);
