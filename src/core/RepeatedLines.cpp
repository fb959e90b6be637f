/*
 * Tells a caller whether to say a line now or leave it counted under its key. Note returns true
 * for a new key or one quiet long enough, and Flush reports the counts through the callback.
 * m_iPending is the sum of all counts, which lets Flush return at once when nothing is owed.
 */
#include "core/RepeatedLines.h"

#include <algorithm>

bool CRepeatedLines::Note(std::string_view key, int64_t now, const FSayRepeats& say)
{
    auto cause = std::find_if(m_aCauses.begin(), m_aCauses.end(),
                              [key](const SCause& entry) { return entry.m_sKey == key; });
    if (cause != m_aCauses.end())
    {
        cause->m_iLastHeard = now;
        // Quiet for an interval with nothing owed: it is news again.
        if (cause->m_iCount == 0 && now - cause->m_iLastSaid >= m_iInterval)
        {
            cause->m_iLastSaid = now;
            return true;
        }
        // A cause that already owes a count keeps counting even past the interval, until Flush
        // reports it.
        ++cause->m_iCount;
        ++m_iPending;
        return false;
    }
    if (m_aCauses.size() >= MaxCauses)
    {
        auto oldest = std::min_element(m_aCauses.begin(), m_aCauses.end(), [](const SCause& a, const SCause& b) {
            return a.m_iLastHeard < b.m_iLastHeard;
        });
        // The cause heard longest ago makes room, and its count is reported first so that no
        // repeats vanish with it.
        if (oldest->m_iCount > 0)
        {
            m_iPending -= oldest->m_iCount;
            say(oldest->m_sKey, oldest->m_iCount);
        }
        m_aCauses.erase(oldest);
    }
    m_aCauses.push_back({std::string(key), now, now, 0});
    return true;
}

void CRepeatedLines::Flush(int64_t now, bool all, const FSayRepeats& say)
{
    if (m_iPending == 0)
        return;
    for (SCause& cause : m_aCauses)
        if (cause.m_iCount > 0 && (all || now - cause.m_iLastSaid >= m_iInterval))
        {
            const int count = cause.m_iCount;
            m_iPending -= count;
            cause.m_iCount = 0;
            cause.m_iLastSaid = now;
            say(cause.m_sKey, count);
        }
}

int CRepeatedLines::Pending() const
{
    return m_iPending;
}
