/*
 * Writes log lines that may recur without bound, saying a line in full or counting it under a key.
 * The public Say functions choose the key, the text and the optional peer, and go through SayKeyed
 * to SayKeyedMade, which takes the lock, extends the clock and asks m_Repeats whether the line is
 * due. A line said in full leaves its text in m_aLast, while a counted one may add its peer to
 * m_aTallies. When a count falls due, m_Repeats calls back into SayRepeats, which joins both into
 * one summary line. Flush has to be called regularly for counts to appear once the lines stop.
 */
#include "net/NetLogLines.h"

#include "core/Log.h"

#include <algorithm>
#include <cstdio>
#include <vector>

bool CNetLogLines::Say(uint32_t uNow, ETarget eTarget, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool bSaid = SayV(uNow, eTarget, format, args);
    va_end(args);
    return bSaid;
}

// The format is both key and text, so calls that differ only in their arguments share one count:
// "lost %d" with 1 and then with 2 is one line repeated.
bool CNetLogLines::SayV(uint32_t uNow, ETarget eTarget, const char* format, va_list args)
{
    return SayKeyed(uNow, eTarget, format, format, args);
}

bool CNetLogLines::SayLine(uint32_t uNow, ETarget eTarget, const char* sLine)
{
    // The text goes through "%s" because a percent sign in it would otherwise be read as a
    // conversion.
    return SayFixed(uNow, eTarget, sLine, nullptr, "%s", sLine);
}

bool CNetLogLines::SayReport(uint32_t uNow, ETarget eTarget, const char* sLine, const std::string& sDetails,
                             const CNetAddress* pSender)
{
    // Only sLine is the key, so reports of the same cause with different details fall under one
    // count.
    return SayFixed(uNow, eTarget, sLine, pSender, "%s%s", sLine, sDetails.c_str());
}

// Text past 159 characters is cut by snprintf, and the returned string is a copy that outlives the
// buffer.
std::string CNetLogLines::GamePortLines(int32_t iLinkId, const CNetAddress& remote, const CNetAddress& local)
{
    char text[160];  // two lines of addresses and numbers
    snprintf(text, sizeof text, "REMOTE (ID:%d IP:%s PORT:%d)\nLOCAL (IP:%s PORT:%d)\n", iLinkId, remote.GetText().c_str(),
             remote.GetPort(), local.GetText().c_str(), local.GetPort());
    return text;
}

std::string CNetLogLines::CommPortLines(const CNetAddress& remote, const CNetAddress& local)
{
    char text[160];  // two lines of addresses and numbers
    snprintf(text, sizeof text, "REMOTE (IP:%s PORT:%d)\nLOCAL (IP:%s PORT:%d)\n", remote.GetText().c_str(),
             remote.GetPort(), local.GetText().c_str(), local.GetPort());
    return text;
}

bool CNetLogLines::SayFor(uint32_t uNow, ETarget eTarget, const std::string& sKey, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool bSaid = SayKeyed(uNow, eTarget, sKey.c_str(), format, args);
    va_end(args);
    return bSaid;
}

bool CNetLogLines::SayFrom(uint32_t uNow, ETarget eTarget, const char* sCause, const CNetAddress& sender, bool bWithPort,
                           const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool bSaid = SayKeyed(uNow, eTarget, sCause, format, args, &sender, bWithPort, true);
    va_end(args);
    return bSaid;
}

bool CNetLogLines::SayTo(uint32_t uNow, ETarget eTarget, const char* sCause, const CNetAddress& destination,
                         const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The last three flags tell destinations apart by port, store the cause as the text to repeat,
    // and word the count with "to" and "addresses".
    const bool bSaid = SayKeyed(uNow, eTarget, sCause, format, args, &destination, true, true, true);
    va_end(args);
    return bSaid;
}

bool CNetLogLines::SayFromV(uint32_t uNow, ETarget eTarget, const char* sCause, const CNetAddress& sender,
                            bool bWithPort, const char* format, va_list args)
{
    return SayKeyed(uNow, eTarget, sCause, format, args, &sender, bWithPort, true);
}

// Turns the fixed formats of SayLine and SayReport into a va_list. It leaves bWithPort and
// bUnderKey false, so a report's senders are told apart by address alone and its full text is kept
// for the count.
bool CNetLogLines::SayFixed(uint32_t uNow, ETarget eTarget, const char* sKey, const CNetAddress* pSender,
                            const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool bSaid = SayKeyed(uNow, eTarget, sKey, format, args, pSender);
    va_end(args);
    return bSaid;
}

bool CNetLogLines::SayKeyed(uint32_t uNow, ETarget eTarget, const char* sKey, const char* format, va_list args,
                            const CNetAddress* pSender, bool bWithPort, bool bUnderKey, bool bDestinations)
{
    struct CFormat
    {
        const char* m_sFormat;
        va_list* m_pArgs;
    };
    // A va_list parameter may have decayed to a pointer, so its address need not be a va_list*.
    // The local copy has the true type, and it stays valid until va_end because make runs within
    // the call.
    va_list copy;
    va_copy(copy, args);
    CFormat line {format, &copy};
    const bool bSaid = SayKeyedMade(
        uNow, eTarget, sKey, pSender, bWithPort, bUnderKey,
        [](char* pText, size_t uSize, void* pContext) {
            const CFormat& made = *static_cast<CFormat*>(pContext);
            vsnprintf(pText, uSize, made.m_sFormat, *made.m_pArgs);
        },
        &line, bDestinations);
    va_end(copy);
    return bSaid;
}

bool CNetLogLines::SayKeyedMade(uint32_t uNow, ETarget eTarget, const char* sKey, const CNetAddress* pSender,
                                bool bWithPort, bool bUnderKey, FMakeLine make, void* pContext, bool bDestinations)
{
    // Held through the callbacks as well. SayRepeats and TakeSenders rely on it and must not lock
    // again, since std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_Lock);
    const int64_t now = Extend(uNow);
    const auto say = [this](const std::string& key, int repeats) { SayRepeats(key, repeats); };
    // Counts already due are said first, so they stand in the log ahead of the new line.
    m_Repeats.Flush(now, false, say);
    if (!m_Repeats.Note(sKey, now, say))
    {
        if (pSender)
        {
            auto found = m_aTallies.find(std::string_view(sKey));
            if (found == m_aTallies.end())
                found = m_aTallies.emplace(sKey, STally()).first;
            STally& tally = found->second;
            tally.m_bDestinations = bDestinations;
            // Address in the high bits, the port (or none) below, and a mark for which of the two.
            const uint64_t who = uint64_t(pSender->GetIPv4()) << 17 |
                                 (bWithPort ? uint64_t(uint16_t(pSender->GetPort())) << 1 | 1u : 0u);
            // With port 4000 the low 17 bits of who are 4000 * 2 + 1 = 8001; without a port they
            // are 0, so one address gives one entry whatever its ports. Once MaxTallied entries
            // exist, known peers still count up but a new one only sets m_bBeyond, which bounds
            // the memory a flood can take.
            const auto known = tally.m_Counts.find(who);
            if (known != tally.m_Counts.end())
                ++known->second;
            else if (tally.m_Counts.size() < MaxTallied)
                tally.m_Counts.emplace(who, 1);
            else
                tally.m_bBeyond = true;
        }
        return false;
    }
    char text[LogBufferSize];
    // Leaves an empty string if make writes nothing.
    text[0] = 0;
    make(text, sizeof text, pContext);
    if (eTarget == ToCrashLog)
        CrashLogPrintf("%s", text);
    else
        ConsolePrintf("%s", text);
    // Kept for SayRepeats, which needs the target and text after this call has returned. Line ends
    // are stripped because the count is appended to the text and brings its own.
    SLast& last = m_aLast[sKey];
    last.m_eTarget = eTarget;
    // A sender's line is counted under its cause, which names nobody.
    last.m_sText = bUnderKey ? sKey : text;
    while (!last.m_sText.empty() && last.m_sText.back() == '\n')
        last.m_sText.pop_back();
    return true;
}

// Needs m_Lock held. Returns an empty string when the key has no peers tallied since its last
// count.
std::string CNetLogLines::TakeSenders(const std::string& key)
{
    const auto found = m_aTallies.find(key);
    if (found == m_aTallies.end() || (found->second.m_Counts.empty() && !found->second.m_bBeyond))
        return {};
    STally& tally = found->second;
    std::vector<std::pair<uint64_t, int32_t>> most(tally.m_Counts.begin(), tally.m_Counts.end());
    // Capped by the number of entries, since partial_sort must not be given a middle past the end.
    // Equal counts are ordered by the packed value, so the result does not depend on hash order.
    const size_t named = std::min(most.size(), MostNamed);
    std::partial_sort(most.begin(), most.begin() + ptrdiff_t(named), most.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    const char* const one = tally.m_bDestinations ? " address" : " sender";
    const char* const many = tally.m_bDestinations ? " addresses" : " senders";
    std::string text = tally.m_bDestinations ? " to " : " from ";
    // Gives " from 1 sender:", " from 5 senders; most:" or, past the limit, " from more than 1024
    // senders; most of the first 1024:".
    if (tally.m_bBeyond)
        text += "more than " + std::to_string(MaxTallied) + many + "; most of the first " + std::to_string(MaxTallied);
    else
        text += most.size() == 1 ? std::string("1") + one : std::to_string(most.size()) + many + "; most";
    text += ":";
    for (size_t i = 0; i < named; ++i)
    {
        CNetAddress address;
        // Undoes the packing of SayKeyedMade: 8001 in the low bits gives port 4000, and the lowest
        // bit tells whether to print it. Both places must change together.
        address.SetIPv4(uint32_t(most[i].first >> 17), int32_t((most[i].first >> 1) & 0xFFFF));
        text += (i ? ", " : " ") + address.GetText();
        if (most[i].first & 1u)
            text += ":" + std::to_string(address.GetPort());
        text += " (" + std::to_string(most[i].second) + ")";
    }
    // The next count then covers only later repeats; the entry itself stays for reuse.
    tally.m_Counts.clear();
    tally.m_bBeyond = false;
    return text;
}

void CNetLogLines::Flush(uint32_t uNow)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const int64_t now = Extend(uNow);
    m_Repeats.Flush(now, false, [this](const std::string& key, int repeats) { SayRepeats(key, repeats); });
}

void CNetLogLines::FlushAll()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // No time is passed in, so the last one seen is used; the true flag releases counts that are
    // not yet due.
    m_Repeats.Flush(m_iNow, true, [this](const std::string& key, int repeats) { SayRepeats(key, repeats); });
}

int32_t CNetLogLines::GetHeldBack()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Repeats.Pending();
}

int64_t CNetLogLines::Extend(uint32_t uNow)
{
    // The net clock's milliseconds wrap; the counter of repeats wants a time that only grows.
    // A thread whose reading is a little behind the last one does not move it back.
    const int32_t step = int32_t(uNow - m_uLast);
    // The unsigned difference survives the wrap: from 4294967290 to 10 the step is 16. A reading 3
    // ms behind gives -3 and is ignored. This holds for readings less than 2^31 ms apart. The
    // first call only records uNow, so extended time starts at 0.
    if (!m_bStarted || step > 0)
    {
        if (m_bStarted)
            m_iNow += step;
        m_bStarted = true;
        m_uLast = uNow;
    }
    return m_iNow;
}

// Runs as the callback of m_Repeats with m_Lock already held.
void CNetLogLines::SayRepeats(const std::string& key, int repeats)
{
    const SLast& last = m_aLast[key];
    // A report of several lines: the count goes with its first line, the cause's, and the rest
    // of the last report follows.
    const size_t firstEnd = std::min(last.m_sText.find('\n'), last.m_sText.size());
    // A text of one line has no '\n'; find then gives npos, which min turns into the text's size,
    // so the rest is empty. For "failed\nREMOTE" and 4 repeats the output is "failed (repeated 4
    // times)", then "REMOTE".
    const std::string first = last.m_sText.substr(0, firstEnd);
    // Called once for each count, because it also clears the tally.
    const std::string senders = TakeSenders(key);
    // The rest of the report named the one sender said in full: a count of several names its
    // senders itself.
    const char* rest = senders.empty() ? last.m_sText.c_str() + firstEnd : "";
    if (last.m_eTarget == ToCrashLog)
        CrashLogRepeatsPrintf("%s (repeated %d times%s)%s\n", first.c_str(), repeats, senders.c_str(), rest);
    else
        ConsolePrintf("%s (repeated %d times%s)%s\n", first.c_str(), repeats, senders.c_str(), rest);
}
