#include "platform/JavaRuntime.h"

#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/SharedLibrary.h"

namespace
{
// Where Debian and other distributions install OpenJDK 17.
constexpr const char* SystemJdkFolders[] = {
    "/usr/lib/jvm/java-17-openjdk-amd64",
    "/usr/lib/jvm/java-17-openjdk",
};

// A program named without a "/" is looked up on PATH when it is started.
constexpr const char* CompilerOnPath = "javac";
} // namespace

std::vector<std::string> JavaRuntimeCandidates(EJavaPart part)
{
    const bool bVm = part == EJavaPart::VmLibrary;
    const std::string inside = bVm ? "/lib/server/libjvm.so" : "/bin/javac";
    std::vector<std::string> candidates;
    // A game ships its runtime beside the program; the compiler is found from the game folder,
    // which is the current folder once the game runs.
    candidates.push_back(bVm ? ProgramFolder() + "/jre" + inside : "JDK" + inside);
    if (std::optional<std::string> javaHome = GetEnvironment("JAVA_HOME"); javaHome && !javaHome->empty())
        candidates.push_back(*javaHome + inside);
    if (bVm)
        for (const char* folder : SystemJdkFolders)
            candidates.push_back(folder + inside);
    else
        candidates.push_back(CompilerOnPath);
    return candidates;
}

SJavaSearch FindJavaPart(EJavaPart part)
{
    SJavaSearch search;
    for (const std::string& candidate : JavaRuntimeCandidates(part))
    {
        search.m_asTried.push_back(candidate);
        if (candidate == CompilerOnPath)
        {
            search.m_sFound = candidate;
            break;
        }
        if (CFileSystem::Exists(candidate))
        {
            search.m_sFound = CFileSystem::ResolvePath(candidate);
            break;
        }
    }
    return search;
}
