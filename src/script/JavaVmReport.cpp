#include "script/JavaVmReport.h"

#include "core/Log.h"
#include "platform/CrashSignals.h"
#include "platform/Process.h"
#include "script/JavaLocalFrame.h"
#include "script/JavaText.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace
{
// Made once the VM runs; read by the crash path, which allocates nothing.
constexpr size_t PathBytes = 4096;
char g_acErrorFile[PathBytes];  // -XX:ErrorFile with its process id put in; empty when not given
char g_acDefaultName[64];       // hs_err_pid<N>.log
int64_t g_iSince = 0;           // a report is made after this (seconds since 1970)
char g_acCandidate[2 * PathBytes + 80];
std::atomic<bool> g_bStarting {false};

// A -XX:ErrorFile pattern as the VM expands it: %p the process id, %% a percent sign.
std::string ExpandErrorFile(std::string_view pattern, int process)
{
    std::string path;
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        if (pattern[i] != '%' || i + 1 >= pattern.size())
            path += pattern[i];
        else if (pattern[i + 1] == 'p' && ++i)
            path += std::to_string(process);
        else if (pattern[i + 1] == '%' && ++i)
            path += '%';
        else
            path += pattern[i];
    }
    return path;
}

// The -XX:ErrorFile the VM was given, the last one winning as in the VM; "" when none.
std::string ReadErrorFileOption(JNIEnv* env)
{
    CJavaLocalFrame frame(env, 16);
    // The arguments the VM parsed, those of JAVA_TOOL_OPTIONS among them: what java.lang.management
    // reports, without loading it.
    jclass vm = env->FindClass("jdk/internal/misc/VM");
    jmethodID arguments = vm ? env->GetStaticMethodID(vm, "getRuntimeArguments", "()[Ljava/lang/String;") : nullptr;
    auto list = arguments ? static_cast<jobjectArray>(env->CallStaticObjectMethod(vm, arguments)) : nullptr;
    if (env->ExceptionCheck() || !list)
    {
        env->ExceptionClear();
        return {};
    }
    constexpr std::string_view Option = "-XX:ErrorFile=";
    std::string errorFile;
    for (jsize i = 0, count = env->GetArrayLength(list); i < count; ++i)
    {
        auto argument = static_cast<jstring>(env->GetObjectArrayElement(list, i));
        const std::string text = argument ? JavaStringToUtf8(env, argument) : std::string();
        if (text.starts_with(Option))
            errorFile = text.substr(Option.size());
        env->DeleteLocalRef(argument);
    }
    return errorFile;
}

// Text put together in the candidate's buffer, without allocating.
class CPathText
{
public:
    void Clear() { m_uLength = 0; }
    void Add(const char* text)
    {
        while (*text && m_uLength + 1 < sizeof g_acCandidate)
            g_acCandidate[m_uLength++] = *text++;
        g_acCandidate[m_uLength] = '\0';
    }
    bool AddCurrentFolder()
    {
        const size_t length = CrashSafeCurrentFolder(g_acCandidate + m_uLength, sizeof g_acCandidate - m_uLength);
        m_uLength += length;
        return length > 0;
    }

private:
    size_t m_uLength = 0;
};

// The report's path with its clause for the crash line, when a candidate holds it: its length.
size_t SayWhenMade(char* buffer, size_t size)
{
    if (!CrashSafeFileMadeSince(g_acCandidate, g_iSince))
        return 0;
    size_t length = 0;
    for (const char* text : {"the Java VM's report is ", static_cast<const char*>(g_acCandidate)})
        while (*text && length + 1 < size)
            buffer[length++] = *text++;
    buffer[length] = '\0';
    return length;
}

size_t FindJavaVmReport(char* buffer, size_t size)
{
    CPathText path;
    if (g_acErrorFile[0])
    {
        if (g_acErrorFile[0] != '/' && path.AddCurrentFolder())
            path.Add("/");
        path.Add(g_acErrorFile);
        if (const size_t length = SayWhenMade(buffer, size))
            return length;
    }
    path.Clear();
    if (path.AddCurrentFolder())
    {
        path.Add("/");
        path.Add(g_acDefaultName);
        if (const size_t length = SayWhenMade(buffer, size))
            return length;
    }
    path.Clear();
    path.Add("/tmp/");
    path.Add(g_acDefaultName);
    return SayWhenMade(buffer, size);
}

extern "C" void JNICALL OnJavaVmAbort()
{
    RunCrashHookAtAbort(!g_bStarting.load());
}
} // namespace

void PrepareJavaVmReport(JNIEnv* env)
{
    const int process = CurrentProcessId();
    const std::string errorFile = ExpandErrorFile(ReadErrorFileOption(env), process);
    // A path too long for the buffer is looked for in the other places only.
    const size_t kept = errorFile.size() < sizeof g_acErrorFile ? errorFile.size() : 0;
    g_acErrorFile[errorFile.copy(g_acErrorFile, kept)] = '\0';
    const std::string name = "hs_err_pid" + std::to_string(process) + ".log";
    g_acDefaultName[name.copy(g_acDefaultName, sizeof g_acDefaultName - 1)] = '\0';
    g_iSince = int64_t(std::time(nullptr));
    SetCrashReportFinder(&FindJavaVmReport);
}

void ForgetJavaVmReport()
{
    SetCrashReportFinder(nullptr);
}

void* JavaVmAbortHook()
{
    return reinterpret_cast<void*>(&OnJavaVmAbort);
}

void SetJavaVmStarting(bool bStarting)
{
    g_bStarting.store(bStarting);
}
