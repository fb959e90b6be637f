#pragma once

#include <cstddef>
#include <functional>

// Runs body on a new thread with the given stack size and returns its result once it ends.
// The engine runs on such a thread: the Java VM's stack guard pages dislike the primordial
// thread, and deep script recursion wants room. -1 when the thread cannot be created.
int RunOnNewThread(const std::function<int()>& body, size_t stackBytes);
