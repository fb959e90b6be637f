#pragma once

#include <string>
#include <vector>

// The parts of a Java runtime the engine looks for: the VM library it loads and the compiler
// that builds a game's Params classes.
enum class EJavaPart
{
    VmLibrary,
    Compiler,
};

// Every path where the part is looked for, in the order tried: the game's own runtime (the VM
// in "jre/" beside the program, the compiler in the game folder's "JDK/"), then $JAVA_HOME, then
// the system's OpenJDK 17 for the VM, or "javac" on PATH for the compiler.
std::vector<std::string> JavaRuntimeCandidates(EJavaPart part);

// One search: the first candidate there is (resolved; "javac" on PATH is always taken when no
// other is), "" when none, and every candidate looked at, in order.
struct SJavaSearch
{
    std::string m_sFound;
    std::vector<std::string> m_asTried;
};
SJavaSearch FindJavaPart(EJavaPart part);
