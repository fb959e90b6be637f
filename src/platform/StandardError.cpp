/*
 * Writes to stderr, with the hook run first in both WriteStandardError forms, as the text form
 * goes through the sized one.
 */
#include "platform/StandardError.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace
{
std::atomic<StandardErrorHook> g_pHook {nullptr};
} // namespace

void SetStandardErrorHook(StandardErrorHook hook)
{
    g_pHook.store(hook);
}

void WriteStandardError(const char* data, size_t size)
{
    // One load serves both the test and the call, so a hook cleared in between is not called as
    // null.
    if (StandardErrorHook hook = g_pHook.load())
        hook();
    std::fwrite(data, 1, size, stderr);
}

void WriteStandardErrorUnhooked(const char* data, size_t size)
{
    std::fwrite(data, 1, size, stderr);
}

void WriteStandardError(const char* text)
{
    WriteStandardError(text, std::strlen(text));
}
