// The name of the target this program is built for, from the registry (CMakeLists.txt).
#include "FuzzSupport.h"

const char* const g_szFuzzTarget = PINWHEEL_FUZZ_TARGET;
