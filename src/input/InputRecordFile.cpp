/*
 * Stores input device events in a file and gives them back in the same order. Open picks the
 * direction, and Write or Read then moves one device record per call, so playback must call Read
 * in the order in which recording called Write. An open m_pFile together with m_iMode decides
 * which of the two does anything. The end of the recording, damage or a refused write closes the
 * file, after which both calls return at once.
 */
#include "input/InputRecordFile.h"

#include "core/Log.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"

bool CInputRecordFile::Open(const char* path, int iMode)
{
    Close();
    if (iMode != 1 && iMode != 2)
        return true;
    m_sPath = path ? path : "";
    m_iMode = iMode;
    std::string why;
    m_pFile = CFileSystem::OpenFile(m_sPath, iMode == 1 ? "rb" : "wb", &why);
    if (!m_pFile)
    {
        CrashLogPrintf("ERROR: [CInput::OpenRecordFile] the input record file \"%s\" cannot be %s: %s\n",
                       m_sPath.c_str(), iMode == 1 ? "opened for playing back" : "created for recording", why.c_str());
        return false;
    }
    return true;
}

void CInputRecordFile::Close()
{
    if (m_pFile)
        fclose(m_pFile);
    m_pFile = nullptr;
}

void CInputRecordFile::End(const char* why)
{
    Close();
    ConsolePrintf("[CInput] input playback of \"%s\" %s; live input from now on\n", m_sPath.c_str(), why);
}

void CInputRecordFile::Write(const SInputRecord* pEvents, int count)
{
    if (!IsRecording())
        return;
    uint8_t bytes[4 + MaxEvents * EventSize];
    // Keeps the copy inside the buffer. A negative count becomes 0 and still writes its four count
    // bytes, so the sequence of records stays intact; 3 events write 4 + 48 = 52 bytes.
    count = count < 0 ? 0 : (count > MaxEvents ? MaxEvents : count);
    WriteU32LE(bytes, uint32_t(count));
    uint8_t* out = bytes + 4;
    for (int i = 0; i < count; ++i, out += EventSize)
    {
        WriteU32LE(out, pEvents[i].m_uOffset);
        WriteU32LE(out + 4, pEvents[i].m_uData);
        WriteU32LE(out + 8, pEvents[i].m_uTime);
        WriteU32LE(out + 12, pEvents[i].m_uSequence);
    }
    const size_t size = 4 + size_t(count) * EventSize;
    if (fwrite(bytes, 1, size, m_pFile) != size)
    {
        CrashLogPrintf("ERROR: [CInput] the input record file \"%s\" refused a write; recording stops\n",
                       m_sPath.c_str());
        Close();
    }
}

bool CInputRecordFile::Read(SInputRecord* pEvents, int& rCount)
{
    if (!IsPlayingBack())
        return false;
    // Taken before the count is read, so the damage report names the byte where the record starts.
    const long at = ftell(m_pFile);
    uint8_t countBytes[4];
    if (fread(countBytes, 1, sizeof countBytes, m_pFile) != sizeof countBytes)
    {
        End("has ended");
        return false;
    }
    const int32_t count = ReadS32LE(countBytes);
    if (count < 0 || count > MaxEvents)
    {
        CrashLogPrintf("ERROR: [CInput] the input record file \"%s\" is damaged: the device record at byte %ld "
                       "counts %d events (0 to %d allowed); playback stops\n",
                       m_sPath.c_str(), at, count, MaxEvents);
        Close();
        return false;
    }
    uint8_t bytes[MaxEvents * EventSize];
    const size_t size = size_t(count) * EventSize;
    // A count of 0 asks for no bytes and gets none, which passes as a valid empty record.
    if (fread(bytes, 1, size, m_pFile) != size)
    {
        End("has ended in the middle of a device record");
        return false;
    }
    const uint8_t* in = bytes;
    for (int32_t i = 0; i < count; ++i, in += EventSize)
        pEvents[i] = {ReadU32LE(in), ReadU32LE(in + 4), ReadU32LE(in + 8), ReadU32LE(in + 12)};
    rCount = count;
    return true;
}
