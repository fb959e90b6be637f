// The lines of an install's undo journal as a run after a kill reads them back, its first line as
// its header too; what parses is written and read again to the same line.
#include "FuzzSupport.h"

#include "setup/UndoJournal.h"

#include <algorithm>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start < text.size();)
    {
        const size_t end = std::min(text.find('\n', start), text.size());
        SUndoJournalHeader header, headerAgain;
        if (ParseUndoJournalHeader(text.substr(start, end - start), header))
        {
            const std::string written = FormatUndoJournalHeader(header);
            if (!ParseUndoJournalHeader(written, headerAgain) || headerAgain.m_uDevice != header.m_uDevice ||
                headerAgain.m_uInode != header.m_uInode || headerAgain.m_sDestination != header.m_sDestination ||
                written.find('\n') != std::string::npos)
                __builtin_trap();
        }
        SUndoJournalLine line, again;
        if (ParseUndoJournalLine(text.substr(start, end - start), line))
        {
            const std::string written = FormatUndoJournalLine(line);
            if (!ParseUndoJournalLine(written, again) || again.m_eVerb != line.m_eVerb ||
                again.m_uNumber != line.m_uNumber || again.m_eKind != line.m_eKind || again.m_sPath != line.m_sPath ||
                again.m_eRoot != line.m_eRoot || again.m_aPlaces != line.m_aPlaces || again.m_sStore != line.m_sStore ||
                written.find('\n') != std::string::npos)
                __builtin_trap();
        }
        start = end + 1;
    }
    return 0;
}
