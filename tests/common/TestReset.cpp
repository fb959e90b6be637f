// Linked into every test program: each test starts with the engine's process-wide services as a
// fresh process would have them, so a test binary passes run whole as well as one test at a
// time. "crash.log" is made anew in the folder the test works in, the console holds no lines,
// the clock runs in real time, and discs are read by the build's disc reader (a test program has
// none beside it, as the game program has).
#include "core/Console.h"
#include "core/Log.h"
#include "platform/CDReader.h"
#include "platform/Clock.h"
#include "platform/Environment.h"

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
        UseCDReaderProgram(PINWHEEL_CD_READER);
    }
};

const bool g_bRegistered = [] {
    // Sound goes to the sound library's null output (unless the run asks for another): tests
    // make no noise and need no sound card; programs the tests start inherit it.
    if (!GetEnvironment("ALSOFT_DRIVERS"))
        SetEnvironment("ALSOFT_DRIVERS", "null");
    UseCDReaderProgram(PINWHEEL_CD_READER);
    testing::UnitTest::GetInstance()->listeners().Append(new CResetBetweenTests);
    return true;
}();
} // namespace

// Under AddressSanitizer: what the system's libraries keep for the process (the display's
// D-Bus connection, opened by SDL; fontconfig's configuration; the file source libcdio leaves
// behind when it refuses a table of contents) is not a leak of ours. Programs the tests start get
// the same list through LSAN_OPTIONS (tests/setup/lsan.supp).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libfontconfig.so\nleak:libcdio.so\n";
}
