#include "core/RunLogFile.h"

#include "core/Log.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
// Room kept below the bound for the line that says it is reached and the count of what was left
// out.
constexpr size_t RoomKept = 512;

std::mutex& RegistryLock()
{
    static std::mutex& lock = *new std::mutex;
    return lock;
}

std::vector<CRunLogFile*>& Registry()
{
    static std::vector<CRunLogFile*>& files = *new std::vector<CRunLogFile*>;
    return files;
}
} // namespace

CRunLogFile::CRunLogFile(const char* name, size_t maxRunBytes) : m_sName(name), m_uBound(maxRunBytes)
{
    std::lock_guard guard(RegistryLock());
    Registry().push_back(this);
}

void CRunLogFile::SetBound(size_t maxRunBytes)
{
    std::lock_guard guard(m_Lock);
    m_uBound = maxRunBytes;
}

bool CRunLogFile::AppendLocked(std::string_view text, const char* mode)
{
    if (m_bRefused)
        return false;
    std::string why;
    FILE* file = CFileSystem::OpenFile(m_sName, mode, &why);
    if (!file)
    {
        // Not tried again this run: a FIFO or a folder in its place stays there, and each line
        // would look at it again for nothing.
        m_bRefused = true;
        m_sRefusal = why;
        return false;
    }
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    m_uRunBytes += text.size();
    return true;
}

void CRunLogFile::SayRefusal()
{
    std::string why;
    {
        std::lock_guard guard(m_Lock);
        why.swap(m_sRefusal);
    }
    // Said outside the file's lock, so that this file's lock is never held while crash.log's is
    // taken.
    if (!why.empty())
        CrashLogPrintf("WARNING: %s is not written: %s; its lines are left out for the rest of the run\n",
                       m_sName.c_str(), why.c_str());
}

void CRunLogFile::Write(std::string_view text)
{
    if (text.empty())
        return;
    WriteUnderLock(text);
    SayRefusal();
}

void CRunLogFile::WriteUnderLock(std::string_view text)
{
    std::lock_guard guard(m_Lock);
    const char* mode = "ab";
    if (!m_bStarted)
    {
        m_bStarted = true;
        // The last runs' lines stay while they fit in one bound; else this run starts the file anew.
        if (FILE* old = CFileSystem::OpenFile(m_sName, "rb"))
        {
            fseek(old, 0, SEEK_END);
            const long size = ftell(old);
            fclose(old);
            if (size < 0 || size_t(size) > m_uBound)
                mode = "wb";
        }
    }
    const size_t room = m_uBound > RoomKept ? m_uBound - RoomKept : 0;
    if (!m_bFull && m_uRunBytes + text.size() <= room)
    {
        AppendLocked(text, mode);
        return;
    }
    if (!m_bFull)
    {
        m_bFull = true;
        char line[256];
        snprintf(line, sizeof line,
                 "WARNING: %s has reached %s, its bound for a run: the lines that follow are counted, not "
                 "written, and their number is written when the run ends\n",
                 m_sName.c_str(), DescribeLogBound(m_uBound).c_str());
        AppendLocked(line, mode);
    }
    m_uLinesLeftOut += size_t(std::count(text.begin(), text.end(), '\n')) + (text.back() == '\n' ? 0 : 1);
    m_uBytesLeftOut += text.size();
}

void CRunLogFile::SayLeftOut()
{
    {
        std::lock_guard guard(m_Lock);
        if (m_uLinesLeftOut == 0)
            return;
        char line[256];
        snprintf(line, sizeof line, "%zu lines (%zu bytes) were left out of %s past its bound\n", m_uLinesLeftOut,
                 m_uBytesLeftOut, m_sName.c_str());
        AppendLocked(line, "ab");
        m_uLinesLeftOut = 0;
        m_uBytesLeftOut = 0;
    }
    SayRefusal();
}

void CRunLogFile::Restart()
{
    // Counts not said belonged to the last run's file, which may be in another folder.
    std::lock_guard guard(m_Lock);
    m_bStarted = false;
    m_bRefused = false;
    m_sRefusal.clear();
    m_uRunBytes = 0;
    m_bFull = false;
    m_uLinesLeftOut = 0;
    m_uBytesLeftOut = 0;
}

void CRunLogFile::SayLeftOutAll()
{
    std::lock_guard guard(RegistryLock());
    for (CRunLogFile* file : Registry())
        file->SayLeftOut();
}

void CRunLogFile::RestartAll()
{
    std::lock_guard guard(RegistryLock());
    for (CRunLogFile* file : Registry())
        file->Restart();
}

std::string DescribeLogBound(size_t bytes)
{
    if (bytes >= (size_t(1) << 20) && bytes % (size_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}
