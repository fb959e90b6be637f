/*
 * Formats in one pass: text up to the next percent sign is copied, then an optional length and one
 * conversion letter are read, and the argument they call for is fetched and written. Text and
 * conversions alike go through put, which checks the room before copying. Anything unsupported
 * ends the pass with -1, leaving a partial text in the buffer without a terminator.
 */
#include "core/LineFormat.h"

#include <cstring>
#include <type_traits>

namespace
{
enum class ELength
{
    None,
    Long,
    LongLong,
    Size,
};

// The decimal digits of value, written backwards from end; their start.
char* Digits(char* end, unsigned long long value)
{
    // The body runs before the test, so that 0 gives "0" and not an empty text.
    do
    {
        *--end = char('0' + value % 10);
        value /= 10;
    } while (value);
    return end;
}
}  // namespace

int FormatPlainLine(char* buffer, size_t size, const char* format, va_list args)
{
    if (!buffer || size == 0 || !format)
        return -1;
    char* at = buffer;
    char* const last = buffer + size - 1;  // the terminator's place
    // Copies all of a piece or none of it. The terminator's byte is outside the room: with size 4,
    // "abc" fits and "abcd" is refused.
    const auto put = [&](const char* text, size_t length) {
        if (length > size_t(last - at))
            return false;
        std::memcpy(at, text, length);
        at += length;
        return true;
    };
    for (const char* read = format;;)
    {
        const char* percent = std::strchr(read, '%');
        if (!put(read, percent ? size_t(percent - read) : std::strlen(read)))
            return -1;
        if (!percent)
            break;
        read = percent + 1;
        ELength length = ELength::None;
        if (*read == 'l')
        {
            ++read;
            length = ELength::Long;
            if (*read == 'l')
            {
                ++read;
                length = ELength::LongLong;
            }
        }
        else if (*read == 'z')
        {
            ++read;
            length = ELength::Size;
        }
        const char conversion = *read;
        // The format ended after the percent sign or its length; stepping on would read past its
        // terminator.
        if (conversion == '\0')
            return -1;
        ++read;
        // Enough for a 64-bit value: 20 digits at most, and a sign.
        char digits[24];
        char* const end = digits + sizeof digits;
        bool written = true;
        switch (conversion)
        {
        case '%':
            written = length == ELength::None && put("%", 1);
            break;
        case 'c':
        {
            if (length != ELength::None)
                return -1;
            const char c = char(va_arg(args, int));
            written = put(&c, 1);
            break;
        }
        case 's':
        {
            if (length != ELength::None)
                return -1;
            const char* text = va_arg(args, const char*);
            if (!text)
                text = "(null)";
            written = put(text, std::strlen(text));
            break;
        }
        case 'd':
        case 'i':
        {
            long long value = 0;
            // The type fetched must match the one passed, or this argument and those after it
            // could be read wrongly.
            switch (length)
            {
            case ELength::None: value = va_arg(args, int); break;
            case ELength::Long: value = va_arg(args, long); break;
            case ELength::LongLong: value = va_arg(args, long long); break;
            case ELength::Size: value = va_arg(args, std::make_signed_t<size_t>); break;
            }
            // The magnitude of the most negative value too.
            char* start = Digits(end, value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                : static_cast<unsigned long long>(value));
            // For -5 the unsigned subtraction gave 5, so Digits wrote "5" and the sign goes in
            // front of it.
            if (value < 0)
                *--start = '-';
            written = put(start, size_t(end - start));
            break;
        }
        case 'u':
        {
            unsigned long long value = 0;
            switch (length)
            {
            case ELength::None: value = va_arg(args, unsigned int); break;
            case ELength::Long: value = va_arg(args, unsigned long); break;
            case ELength::LongLong: value = va_arg(args, unsigned long long); break;
            case ELength::Size: value = va_arg(args, size_t); break;
            }
            const char* start = Digits(end, value);
            written = put(start, size_t(end - start));
            break;
        }
        default:
            return -1;
        }
        if (!written)
            return -1;
    }
    *at = '\0';
    return int(at - buffer);
}
