#pragma once

#include "core/ScriptParser.h"

#include <functional>
#include <string>
#include <string_view>

// What the settings files share: reading every top-level statement of a ".scr" file. They are
// written whole with WriteSettingsFile (core/ScriptParser.h).

// Calls visit for each top-level statement, in file order. A missing or unparsable file visits
// nothing; an unparsable one is then never written back (see ParseSettingsScript).
void VisitSettingsFile(std::string_view path, const std::function<void(CScriptKeyword&)>& visit);

// The string argument index of a statement, macro-expanded and stored back; null when the
// statement has no such argument or it is not a string.
const std::string* ExpandedStringParam(CScriptKeyword& statement, size_t index);
// The int argument index, or 0 when it is missing or of another type.
int32_t IntParam(const CScriptKeyword& statement, size_t index);

