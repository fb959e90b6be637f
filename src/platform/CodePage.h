#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text inside the engine is UTF-8. Names and strings in data files are cp1250 bytes, and the
// OEM code page of the text table is cp852: convert at the edges and write the same bytes back.
enum class ECodePage
{
    Windows1250,
    Oem852,
};

std::string CodePageToUtf8(std::string_view bytes, ECodePage page);
std::u16string CodePageToUtf16(std::string_view bytes, ECodePage page);

// Characters the code page cannot hold become replacement.
std::string Utf8ToCodePage(std::string_view text, ECodePage page, char replacement = '?');
std::string Utf16ToCodePage(std::u16string_view text, ECodePage page, char replacement = '?');

// Malformed UTF-8 sequences decode as U+FFFD; unpaired surrogates encode as U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The length of the longest prefix of text that fits in maxBytes and ends on a character
// boundary: for UTF-8 copied into fixed buffers, which must never hold half a character.
size_t Utf8PrefixLength(std::string_view text, size_t maxBytes);
