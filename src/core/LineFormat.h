#pragma once

#include <cstdarg>
#include <cstddef>

// The few conversions most of the engine's lines use, written without the C library's printf
// machinery, which costs several times as much for a short line (a client's join says several
// lines for each object it makes, a level's delete two): plain text, "%%", "%c", "%s" and the
// integers "%d", "%i" and "%u", each also with the length l, ll or z. Writes exactly what
// vsnprintf writes (a null "%s" is "(null)", as glibc has it) and returns the length; returns -1,
// having written anything, when the format holds something else (a flag, a width, a precision,
// another conversion) or the text and its terminator do not fit in size bytes: the caller then
// formats it with vsnprintf from its own copy of the arguments.
int FormatPlainLine(char* buffer, size_t size, const char* format, va_list args);
