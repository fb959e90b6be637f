/*
 * Holds the process's one import table, empty until subsystems fill it.
 */
#include "script/ScriptImports.h"

SScriptImports& ScriptImports()
{
    static SScriptImports imports;
    return imports;
}
