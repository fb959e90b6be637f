#pragma once

// One record per distinct text (byte for byte, case-sensitive) in a process-wide pool. A record
// is never moved or freed while the program runs, so its address names its text: callers
// compare names by record. Main thread only; the pool takes no lock.
class CInternedString
{
public:
    const char* GetText() const { return m_sText; }

private:
    friend const CInternedString* InternString(const char* text);
    friend void ClearInternedStrings();

    CInternedString* m_pNext;  // newest first
    char* m_sText;             // owned copy
};

// The record of text, made (with a copy of text) when there is none yet. null for null text.
const CInternedString* InternString(const char* text);

// Frees every record and its text. Only for the end of the run: records handed out before
// are dangling afterwards.
void ClearInternedStrings();
