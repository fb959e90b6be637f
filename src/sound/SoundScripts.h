#pragma once

// The string arguments of the sound part's scripts (sound lists, "data/cd.scr",
// "Data/movies.scr").
#include <cstddef>

class CScriptKeyword;

// Argument index of the statement as text, through the engine's text macros (stored back); null
// when it is no string.
const char* ExpandedStringParam(CScriptKeyword& statement, size_t index);
