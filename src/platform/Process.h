#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Starts a program without a shell: program is looked up on PATH when it holds no "/", and
// arguments reach it as given (no word splitting, no pattern expansion). With wait, returns the
// program's exit code (128 + signal when it was killed); without, 0 once it has started. -1 when
// it could not be started.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments, bool wait);

// Stops the process in the debugger (SIGTRAP); without a debugger attached the process ends.
void RaiseDebugTrap();

// Bytes of heap the process has allocated and not freed (small blocks and mapped ones).
size_t GetHeapBytesInUse();
