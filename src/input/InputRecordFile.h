#pragma once

#include "platform/InputDevices.h"

#include <cstdio>
#include <string>

// The input record file: for every update the keyboard's device record, then the mouse's. A
// device record is an int32 event count (0 to 256) and as many 16-byte events (uint32 object
// offset, data, time stamp, sequence number), all little-endian; no header, no trailer.
class CInputRecordFile
{
public:
    static constexpr int MaxEvents = 256;
    static constexpr size_t EventSize = 16;

    CInputRecordFile() = default;
    ~CInputRecordFile() { Close(); }
    CInputRecordFile(const CInputRecordFile&) = delete;
    CInputRecordFile& operator=(const CInputRecordFile&) = delete;

    // Mode 1 plays back ("rb"), mode 2 records ("wb"); false, reported, when the file cannot be
    // opened; any other mode opens nothing (true).
    bool Open(const char* path, int iMode);
    void Close();
    bool IsOpen() const { return m_pFile != nullptr; }
    bool IsPlayingBack() const { return m_pFile && m_iMode == 1; }
    bool IsRecording() const { return m_pFile && m_iMode == 2; }
    const std::string& GetPath() const { return m_sPath; }

    // Appends one device record; a file that refuses the bytes is reported and closed.
    void Write(const SInputRecord* pEvents, int count);
    // The next device record over the events and their count. false, with both untouched, when
    // the recording has ended: a short read is its end (the file is closed, said once), and a
    // count below 0 or over 256 is refused (reported, the file closed).
    bool Read(SInputRecord* pEvents, int& rCount);

private:
    void End(const char* why);

    FILE* m_pFile = nullptr;
    int m_iMode = 0;
    std::string m_sPath;
};
