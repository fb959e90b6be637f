#pragma once

#include "core/ScriptParser.h"

#include <functional>
#include <string>
#include <string_view>

// What the settings files share: reading every top-level statement of a ".scr" file, and
// writing a file whole. Settings files are written in binary mode with CR LF line ends.

// Calls visit for each top-level statement, in file order. A missing or unparsable file visits
// nothing; an unparsable one is then never written back (see ParseSettingsScript).
void VisitSettingsFile(std::string_view path, const std::function<void(CScriptKeyword&)>& visit);

// The string argument index of a statement, macro-expanded and stored back; null when the
// statement has no such argument or it is not a string.
const std::string* ExpandedStringParam(CScriptKeyword& statement, size_t index);
// The int argument index, or 0 when it is missing or of another type.
int32_t IntParam(const CScriptKeyword& statement, size_t index);

// Writes text as the whole file ("wb+"). When the file cannot be written, errorFormat is
// reported with the path and false returned; a file that failed to parse when read is left as
// it is (false).
bool WriteSettingsFile(std::string_view path, std::string_view text, const char* errorFormat);

// printf into a std::string (settings lines hold ints and names: no locale is involved).
std::string FormatSettingsLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
