#pragma once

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
    // ignored. Names are compared byte for byte, with regard to case.
    void Add(std::string_view name, std::string_view text);
    // Removes the newest entry of the name; nothing when there is none.
    void Remove(std::string_view name);
    // The text of the newest entry of the name, or null. Valid until the table next changes.
    const char* Find(std::string_view name) const;
    void Clear();

    // While disabled, Expand leaves every text as it is.
    void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }
    bool IsEnabled() const { return m_bEnabled; }

    // What one expansion may make of a text: a text of macros that expand to macros of macros
    // doubles with each, so a few short lines would otherwise grow to gigabytes.
    static constexpr size_t MaxExpandedSize = 16 * 1024;

    // Replaces every "&name&" with the macro's text and every "&&" with one "&", in one pass (a
    // replaced text is not searched again). A name that is not in the table, an "&" without a
    // closing one, or a result longer than MaxExpandedSize (and than the text itself) leaves the
    // whole text as it was, macros before it included; pbTooLong tells the last case. True
    // when the text changed.
    bool Expand(std::string& rText, bool* pbTooLong = nullptr) const;

private:
    struct SNameHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };

    bool m_bEnabled = true;
    // Each name's texts, oldest first: the last one is in force.
    std::unordered_map<std::string, std::vector<std::string>, SNameHash, std::equal_to<>> m_aMacros;
};
