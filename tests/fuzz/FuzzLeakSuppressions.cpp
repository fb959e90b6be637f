// The fuzzers' list of leaks that are not ours, as the test programs' (tests/common/TestReset.cpp,
// which the replays link instead): libcdio leaves its file source behind when it refuses a table
// of contents.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libcdio.so\n";
}
