#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Keeps a line that one cause writes over and over (a Java exception thrown every frame) from
// flooding the logs: the first line of a cause is said in full, its repeats are counted and said
// as one count a second. A cause quiet for a second with nothing left to say starts afresh.
// Causes are told apart by a key, the text that names them. Not thread-safe: one owner, one thread.
class CRepeatedLines
{
public:
    // Says a cause's repeats that were counted and not said yet: its key and how many.
    using FSayRepeats = std::function<void(const std::string& key, int repeats)>;

    // How often counted repeats are said, in clock counts (CClock): once a second.
    static constexpr int64_t DefaultInterval = 1000000000;
    // Causes followed at once; a new one beyond them pushes out the one heard of longest ago
    // (its count said first).
    static constexpr size_t MaxCauses = 16;

    explicit CRepeatedLines(int64_t interval = DefaultInterval) : m_iInterval(interval) {}

    // One more line of the cause at the clock count now. True: say it in full now. False: it
    // is counted; Flush says the count when it is due. say hears the count of a cause pushed out.
    bool Note(std::string_view key, int64_t now, const FSayRepeats& say);
    // Says the counts due at now (an interval after the cause was last said), or every count
    // with all set (at shutdown). Cheap when nothing is counted: callable every frame.
    void Flush(int64_t now, bool all, const FSayRepeats& say);
    // Repeats counted and not said yet, over all causes.
    int Pending() const;

private:
    struct SCause
    {
        std::string m_sKey;
        int64_t m_iLastSaid = 0;  // when the cause was last said, in full or as a count
        int64_t m_iLastHeard = 0;
        int m_iCount = 0;
    };

    int64_t m_iInterval;
    int m_iPending = 0;
    std::vector<SCause> m_aCauses;
};
