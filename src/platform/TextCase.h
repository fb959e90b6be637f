#pragma once

#include <cstddef>
#include <string_view>

// The engine's one case-insensitive comparison. Only ASCII letters fold, whatever locale the
// process has (the Java VM may change it): names in data files are ASCII or cp1250 bytes, and
// the bytes above 127 compare as they are.

inline char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

inline char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Like strcasecmp: <0, 0 or >0 as a sorts before, with or after b, letters lower-cased and bytes
// compared unsigned; ends at the first NUL.
int CompareNoCase(const char* a, const char* b);
// Like strncasecmp: as CompareNoCase over at most count bytes.
int CompareNoCase(const char* a, const char* b, size_t count);

// Same length and the same letters without regard to case.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
