#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Text macros: in a script's texts a name between two "&" characters stands for the macro's
// text ("&MenuStart&" -> "Start game"). The engine holds one table, filled from
// "Data/strings.scr"; readers of scripts expand the strings they use through it.
class CTextMacroTable
{
public:
    // A new entry hides an older one of the same name until it is removed. An empty name is
    // ignored. Names are compared byte for byte, with regard to case. source names where the
    // macro came from (its file), for the line that refuses an expansion.
    void Add(std::string_view name, std::string_view text, std::string_view source = {});
    // Removes the newest entry of the name; nothing when there is none.
    void Remove(std::string_view name);
    // The text of the newest entry of the name, or null. Valid until the table next changes.
    const char* Find(std::string_view name) const;
    void Clear();

    // While disabled, Expand leaves every text as it is.
    void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }
    bool IsEnabled() const { return m_bEnabled; }

    // What one expansion may add to a text beyond what the table holds: a text may always grow
    // by every byte the table's texts hold (so a macro of any length expands, as often as the
    // table's size allows), or by this much. Texts of macros that expand to macros of macros
    // double with each, and a few short lines would otherwise grow to gigabytes.
    static constexpr size_t MaxGrowth = size_t(16) << 20;

    // Why an expansion was refused for its length: the macro that would have passed the bound,
    // the file it came from, and the bound (in bytes of the result).
    struct STooLong
    {
        std::string m_sMacro;
        std::string m_sSource;
        size_t m_uLimit = 0;
    };

    // Replaces every "&name&" with the macro's text and every "&&" with one "&", in one pass (a
    // replaced text is not searched again). A name that is not in the table, an "&" without a
    // closing one, or a result that would grow past the bound leaves the whole text as it was,
    // macros before it included. The bound is the text's length plus the greater of MaxGrowth
    // and the bytes of the table's texts, or plus maxGrowth where the caller gives one. A
    // refusal for length fills pTooLong where given (else it is left empty); without it,
    // crash.log names the macro and its file. True when the text changed.
    bool Expand(std::string& rText, STooLong* pTooLong = nullptr, size_t maxGrowth = SIZE_MAX) const;
    // The bytes of every text the table holds, hidden ones included.
    size_t GetTextBytes() const { return m_uTextBytes; }

private:
    struct SNameHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };

    struct SEntry
    {
        std::string m_sText;
        uint32_t m_uSource = 0;  // index in m_aSources
    };

    bool m_bEnabled = true;
    size_t m_uTextBytes = 0;
    // Each name's texts, oldest first: the last one is in force.
    std::unordered_map<std::string, std::vector<SEntry>, SNameHash, std::equal_to<>> m_aMacros;
    // The files macros came from, each once ("" first, for macros of no file).
    std::vector<std::string> m_aSources = {std::string()};
};
