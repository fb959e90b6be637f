// "game.ini": the game class it names, and the lines a "//" comment swallowed in a file with
// LF-only line ends.
#include "FuzzSupport.h"

#include "app/GameEntry.h"
#include "app/StartupChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    WriteFuzzFile("game.ini", data, size);
    const SGameIni ini = ReadGameIni("game.ini");
    // What it says is a sentence about the file, never longer than the file can explain.
    if (ini.m_sSwallowed.size() > 400)
        __builtin_trap();
    return 0;
}
