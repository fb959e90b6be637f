/*
 * Compares text byte by byte with ASCII letters folded: the pointer forms stop at a NUL or a
 * count, the view forms go by length and take a NUL as an ordinary byte.
 */
#include "platform/TextCase.h"

int CompareNoCase(const char* a, const char* b)
{
    return CompareNoCase(a, b, size_t(-1));
}

int CompareNoCase(const char* a, const char* b, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        int x = static_cast<unsigned char>(LowerAscii(a[i]));
        int y = static_cast<unsigned char>(LowerAscii(b[i]));
        if (x != y || x == 0)
            return x - y;
    }
    return 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    // Without the size test first, the subtraction would wrap round and substr would throw.
    return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}
