/*
 * Hands the command line to RunVmTests and returns its result as the exit code.
 */
#include "ScriptTestSupport.h"

int main(int argc, char** argv)
{
    return RunVmTests(argc, argv);
}
