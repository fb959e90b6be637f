/*
 * Converts text between two single-byte code pages, UTF-8 and UTF-16, one character at a time.
 * NextUtf8 and NextUtf16 take a code point off the input and advance the caller's position;
 * EncodeChar or an Append function then writes it out. Both code pages share ASCII, so the tables
 * cover only bytes from 0x80 up. Malformed input never stops a conversion: it becomes U+FFFD,
 * which neither table holds, and so ends as the replacement character in code page output.
 */
#include "platform/CodePage.h"

#include <algorithm>
#include <cstdint>

namespace
{

// Upper halves of the code pages. Bytes that cp1250 leaves undefined map to the C1 control of
// the same value, so that every byte survives the round trip.
constexpr char16_t Windows1250Upper[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Entries sit at the byte minus 0x80: byte 0x88 is entry 8, U+0142, which cp1250 keeps at 0xB3.
constexpr char16_t Oem852Upper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7,
    0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106,
    0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D, 0x017E,
    0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A,
    0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE,
    0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4,
    0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,
};

const char16_t* UpperHalf(ECodePage page)
{
    return page == ECodePage::Oem852 ? Oem852Upper : Windows1250Upper;
}

// The result is an int so that -1, for a character the page lacks, stays distinct from byte 0xFF.
int EncodeChar(char32_t c, ECodePage page)
{
    if (c < 0x80)
        return int(c);
    const char16_t* table = UpperHalf(page);
    for (int i = 0; i < 128; ++i)
        if (table[i] == c)
            return 0x80 + i;
    return -1;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out.push_back(char(c));
    else if (c < 0x800)
    {
        // Two bytes carry 5 + 6 bits: U+0142 becomes 0xC5 0x82.
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
    else if (c < 0x10000)
    {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
    else
    {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Decodes one code point and advances pos; U+FFFD for a malformed sequence.
char32_t NextUtf8(std::string_view text, size_t& pos)
{
    // Callers must ensure pos is inside text; at least one byte is consumed, so their loops always
    // end.
    uint8_t lead = uint8_t(text[pos++]);
    if (lead < 0x80)
        return lead;
    int extra;
    // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 upwards would pass U+10FFFF. A stray
    // continuation byte is refused here too.
    if (lead >= 0xC2 && lead < 0xE0)
        extra = 1;
    else if (lead >= 0xE0 && lead < 0xF0)
        extra = 2;
    else if (lead >= 0xF0 && lead < 0xF5)
        extra = 3;
    else
        return 0xFFFD;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes.
    char32_t c = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i)
    {
        // The byte that breaks a sequence is not consumed, so it is decoded afresh: 0xC5 0x41
        // gives U+FFFD, then 'A'.
        if (pos >= text.size() || (uint8_t(text[pos]) & 0xC0) != 0x80)
            return 0xFFFD;
        c = (c << 6) | (uint8_t(text[pos++]) & 0x3F);
    }
    // Indexed by extra, the smallest value that needs that length. 0xE0 0x80 0x80 decodes to 0,
    // below 0x800, and is refused as overlong; surrogates are refused as well.
    static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (c < minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        return 0xFFFD;
    return c;
}

char32_t NextUtf16(std::u16string_view text, size_t& pos)
{
    char16_t unit = text[pos++];
    // A high surrogate counts only with a low one right after it: 0xD83D 0xDE00 gives 0x10000 +
    // 0xF400 + 0x200 = U+1F600.
    if (unit >= 0xD800 && unit < 0xDC00 && pos < text.size() && text[pos] >= 0xDC00 && text[pos] < 0xE000)
        return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[pos++] - 0xDC00);
    if (unit >= 0xD800 && unit < 0xE000)
        return 0xFFFD;
    return unit;
}

void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000)
        out.push_back(char16_t(c));
    else
    {
        // What remains fits in 20 bits, ten for each surrogate: U+1F600 leaves 0xF600, which
        // splits into 0xD83D and 0xDE00.
        c -= 0x10000;
        out.push_back(char16_t(0xD800 + (c >> 10)));
        out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    }
}

} // namespace

std::string CodePageToUtf8(std::string_view bytes, ECodePage page)
{
    const char16_t* table = UpperHalf(page);
    std::string out;
    // Only a starting size: each byte from 0x80 up grows to two or three bytes of UTF-8.
    out.reserve(bytes.size());
    for (char b : bytes)
    {
        uint8_t byte = uint8_t(b);
        AppendUtf8(out, byte < 0x80 ? char32_t(byte) : char32_t(table[byte - 0x80]));
    }
    return out;
}

std::u16string CodePageToUtf16(std::string_view bytes, ECodePage page)
{
    const char16_t* table = UpperHalf(page);
    std::u16string out;
    out.reserve(bytes.size());
    for (char b : bytes)
    {
        uint8_t byte = uint8_t(b);
        // No table entry is a surrogate, so each byte yields exactly one UTF-16 unit.
        out.push_back(byte < 0x80 ? char16_t(byte) : table[byte - 0x80]);
    }
    return out;
}

std::string Utf8ToCodePage(std::string_view text, ECodePage page, char replacement)
{
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();)
    {
        int byte = EncodeChar(NextUtf8(text, pos), page);
        // A valid character the page lacks costs one replacement, however many bytes it took in
        // UTF-8.
        out.push_back(byte < 0 ? replacement : char(byte));
    }
    return out;
}

std::string Utf16ToCodePage(std::u16string_view text, ECodePage page, char replacement)
{
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();)
    {
        int byte = EncodeChar(NextUtf16(text, pos), page);
        out.push_back(byte < 0 ? replacement : char(byte));
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();)
        AppendUtf16(out, NextUtf8(text, pos));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();)
        AppendUtf8(out, NextUtf16(text, pos));
    return out;
}

size_t Utf8PrefixLength(std::string_view text, size_t maxBytes)
{
    size_t length = std::min(text.size(), maxBytes);
    // text[length] is the first byte left out; if it is a continuation byte, the cut splits a
    // character and moves back. For 'a' 0xC5 0x82 with maxBytes 2, the length drops to 1. Text
    // that fits whole is not examined, which also keeps the index in range.
    while (length > 0 && length < text.size() && (uint8_t(text[length]) & 0xC0) == 0x80)
        --length;
    return length;
}
