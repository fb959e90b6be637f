#pragma once

#include <jvmti.h>

#include <string>

// A text JVMTI allocated (a name, a signature), copied and given back to JVMTI; "" for null.
inline std::string TakeJvmtiText(jvmtiEnv* jvmti, char* text)
{
    std::string result = text ? text : "";
    if (text)
        jvmti->Deallocate(reinterpret_cast<unsigned char*>(text));
    return result;
}

// The source line of a location in a method: that of the last line-table entry starting at or
// before it; 0 when none does or the method has no table.
inline int JvmtiLineOfLocation(jvmtiEnv* jvmti, jmethodID method, jlocation location)
{
    jint count = 0;
    jvmtiLineNumberEntry* table = nullptr;
    if (jvmti->GetLineNumberTable(method, &count, &table) != JVMTI_ERROR_NONE)
        return 0;
    int line = 0;
    jlocation best = -1;
    for (jint i = 0; i < count; ++i)
        if (table[i].start_location <= location && table[i].start_location >= best)
        {
            best = table[i].start_location;
            line = table[i].line_number;
        }
    jvmti->Deallocate(reinterpret_cast<unsigned char*>(table));
    return line;
}
