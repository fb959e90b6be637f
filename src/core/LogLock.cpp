#include "core/LogLock.h"

std::recursive_mutex& LogLock()
{
    // Never destroyed: threads and static destructors may log until the process ends.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}
