#pragma once

#include <cstddef>

// What the engine writes on standard error: its errors and warnings, DebugPrintf, a message box
// without a display, the CD library's last word. A terminal that shows standard output and
// standard error together shows lines in the order they were said only when what the engine
// holds back for standard output (the console's echo, written in batches) goes first: the hook
// set here runs before every write.
using StandardErrorHook = void (*)();
void SetStandardErrorHook(StandardErrorHook hook);

// The hook, then the text as it stands.
void WriteStandardError(const char* data, size_t size);
void WriteStandardError(const char* text);
// The text as it stands, for a writer that has let out what the hook would have itself, before
// it held back a line of its own (crash.log's entries, which reach the console's echo first).
void WriteStandardErrorUnhooked(const char* data, size_t size);
