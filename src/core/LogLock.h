#pragma once

#include <mutex>

// Network workers and the VM's error stream log from their own threads: the message buffers,
// the crash-log file and the console's line store are guarded by this one lock.
std::recursive_mutex& LogLock();
