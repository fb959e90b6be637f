// Linked into every test program: each test starts with the engine's process-wide services as a
// fresh process would have them, so a test binary passes run whole as well as one test at a
// time. "crash.log" is made anew in the folder the test works in, the console holds no lines
// and the clock runs in real time.
#include "core/Console.h"
#include "core/Log.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace
{
class CResetBetweenTests : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override
    {
        ReopenCrashLog();
        CConsole::Instance().Clear();
        CClock::UseRealTime();
    }
};

const bool g_bRegistered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new CResetBetweenTests);
    return true;
}();
} // namespace

// Under AddressSanitizer: what the system's libraries keep for the process (the display's
// D-Bus connection, opened by SDL) is not a leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
