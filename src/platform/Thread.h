#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Runs body on a new thread with the given stack size and returns its result once it ends.
// The engine runs on such a thread: the Java VM's stack guard pages dislike the primordial
// thread, and deep script recursion wants room. -1 when the thread cannot be created.
int RunOnNewThread(const std::function<int()>& body, size_t stackBytes);

// Asks the system to run the calling thread in time slices of about uMicroseconds (it takes 100
// to 100,000): a thread that sleeps most of the time and must answer at once when it wakes (a
// network worker) then runs ahead of busy threads that would first use up their longer slices,
// on a busy machine too. Its priority and its share of the processor stay as they were. False
// when the system refuses (Linux takes it from 6.12 on, and keeps its own slices before).
bool SetThreadTimeSlice(uint32_t uMicroseconds);
