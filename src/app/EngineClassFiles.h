#pragma once

#include <cstddef>

// The engine's own class files as the build compiled them into its Java/ folder: each class's
// name and the SHA-256 of its file (made by the build, cmake/EngineClassFiles.cmake). A class
// file of a game folder's Java/ that bears an engine class's name and not its bytes is some other
// class of that name, which the VM would take for the engine's.
struct SEngineClassFile
{
    const char* m_sName;
    const char* m_sSha256;  // 64 lower-case hexadecimal digits
};

extern const SEngineClassFile g_aEngineClassFiles[];
extern const size_t g_uEngineClassFileCount;
