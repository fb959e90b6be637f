/*
 * Starts a Java VM for a test from a folder of copied class files, calls Java methods for it, and
 * runs the whole test program under a watch on its output. StartVm has to succeed before the
 * calling helpers are used, since they work through the manager it creates. RunVmTests reads the
 * caught output once the tests are over and fails the run if the VM complained about JNI use, even
 * when every test passed.
 */
#include "ScriptTestSupport.h"

#include "core/Console.h"
#include "platform/Thread.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

std::string EngineClassFolder()
{
    return BinaryDir() + "/Java";
}

std::string FixtureClassFolder()
{
    return BinaryDir() + "/tests/script/JavaFixtures";
}

CScriptVmTest::~CScriptVmTest()
{
    // The engine gives up its borrowed pointer before the manager behind it is destroyed.
    m_Engine->m_ScriptManager.Release();
    m_pManager.reset();
}

// Takes the engine's classes from one flat folder, without descending into subfolders. A fixture
// class that was not built makes copy_file throw.
void CopyJavaClasses(const std::string& folder, std::initializer_list<const char*> fixtureClasses)
{
    fs::path javaFolder = fs::path(folder) / "Java";
    fs::create_directories(javaFolder);
    for (const fs::directory_entry& entry : fs::directory_iterator(EngineClassFolder()))
        fs::copy_file(entry.path(), javaFolder / entry.path().filename(), fs::copy_options::overwrite_existing);
    // Recorder is copied for every caller because TakeJavaCalls looks it up by name.
    std::vector<std::string> names = {"Recorder"};
    names.insert(names.end(), fixtureClasses.begin(), fixtureClasses.end());
    for (const std::string& name : names)
        fs::copy_file(fs::path(FixtureClassFolder()) / (name + ".class"), javaFolder / (name + ".class"),
                      fs::copy_options::overwrite_existing);
}

bool CScriptVmTest::StartVm(std::initializer_list<const char*> fixtureClasses)
{
    CopyJavaClasses(m_Folder.Path(), fixtureClasses);
    // Lines left by an earlier test would otherwise show up in ConsoleText.
    CConsole::Instance().Clear();
    m_pManager = std::make_unique<CScriptManager>();
    m_Engine->m_ScriptManager.Lend(m_pManager.get());
    bool started = m_pManager->Initialize();
    // EXPECT, as ASSERT cannot be used in a function that returns a value; the caller has to act
    // on the false.
    EXPECT_TRUE(started) << "the Java VM did not start";
    return started;
}

std::string CScriptVmTest::TakeJavaCalls()
{
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 8);
    jclass recorder = env->FindClass("Recorder");
    if (!recorder)
    {
        // A failed FindClass leaves a Java exception pending, which must be cleared before further
        // JNI calls. The marker text then fails the caller's comparison readably.
        env->ExceptionClear();
        return "<no Recorder>";
    }
    jmethodID take = env->GetStaticMethodID(recorder, "Take", "()Ljava/lang/String;");
    auto text = static_cast<jstring>(env->CallStaticObjectMethod(recorder, take));
    Manager().CheckJavaException();
    return JavaStringToUtf8(env, text);
}

// A failed ASSERT leaves only this helper, so the calling test runs on unless it checks for a
// fatal failure.
void CScriptVmTest::CallStatic(const char* className, const char* methodName)
{
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 8);
    jclass classRef = env->FindClass(className);
    ASSERT_NE(classRef, nullptr) << className;
    jmethodID method = env->GetStaticMethodID(classRef, methodName, "()V");
    ASSERT_NE(method, nullptr) << methodName;
    env->CallStaticVoidMethod(classRef, method);
    Manager().CheckJavaException();
}

// The method must return void, and the arguments must match signature in number and type, since
// the compiler cannot check them.
void CScriptVmTest::CallJava(jobject object, const char* methodName, const char* signature, ...)
{
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 8);
    jclass classRef = env->GetObjectClass(object);
    jmethodID method = env->GetMethodID(classRef, methodName, signature);
    ASSERT_NE(method, nullptr) << methodName;
    va_list arguments;
    va_start(arguments, signature);
    env->CallVoidMethodV(object, method, arguments);
    va_end(arguments);
    Manager().CheckJavaException();
}

std::string CScriptVmTest::ConsoleText() const
{
    std::string text;
    // Lines are joined with nothing between them, so a search can match across the end of one line
    // and the start of the next.
    for (const std::string& line : CConsole::Instance().Lines())
        text += line;
    return text;
}

namespace
{
// Copies everything written to standard output and error into memory while passing it on to
// where it was going, so that the warnings of -Xcheck:jni (written by the VM itself) can be
// checked after the tests.
class COutputWatch
{
public:
    COutputWatch()
    {
        // Text still buffered goes to the old destination first; flushed later, it would land in
        // the pipe and be counted as test output.
        fflush(stdout);
        fflush(stderr);
        for (int stream = 0; stream < 2; ++stream)
            Watch(stream + 1);
    }

    std::string Stop()
    {
        fflush(stdout);
        fflush(stderr);
        for (SStream& stream : m_aStreams)
            if (stream.m_Reader.joinable())
            {
                // Putting the saved descriptor back closes the pipe's last write end here, which
                // ends the reader's loop. Joining before this would wait forever.
                dup2(stream.m_iSaved, stream.m_iFd);
                stream.m_Reader.join();
                close(stream.m_iPipe);
            }
        std::lock_guard guard(m_Lock);
        return m_sText;
    }

private:
    struct SStream
    {
        int m_iFd = -1;
        int m_iSaved = -1;
        int m_iPipe = -1;
        std::thread m_Reader;
    };

    void Watch(int fd)
    {
        int ends[2];
        // Without a pipe the stream stays as it was, and Stop skips it because its thread was
        // never started.
        if (pipe(ends) != 0)
            return;
        SStream& stream = m_aStreams[fd - 1];
        stream.m_iFd = fd;
        stream.m_iSaved = dup(fd);
        stream.m_iPipe = ends[0];
        dup2(ends[1], fd);
        // Leaves fd as the only write end, so that restoring it in Stop gives the reader its end
        // of file.
        close(ends[1]);
        stream.m_Reader = std::thread([this, &stream] {
            char buffer[4096];
            ssize_t count;
            while ((count = read(stream.m_iPipe, buffer, sizeof buffer)) > 0)
            {
                ssize_t written = write(stream.m_iSaved, buffer, size_t(count));
                (void)written;
                // Both reader threads append to the one text, so pieces of the two streams may
                // alternate within a line.
                std::lock_guard guard(m_Lock);
                m_sText.append(buffer, size_t(count));
            }
        });
    }

    SStream m_aStreams[2];
    std::mutex m_Lock;
    std::string m_sText;
};
} // namespace

int RunVmTests(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    COutputWatch watch;
    int result = RunOnNewThread([] { return RUN_ALL_TESTS(); }, size_t(64) << 20);
    // Stopped before anything is reported, so the messages below go straight to the real standard
    // error.
    std::string output = watch.Stop();
    int warnings = 0;
    for (size_t at = output.find("WARNING"); at != std::string::npos; at = output.find("WARNING", at + 1))
    {
        size_t end = output.find('\n', at);
        std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Only a line whose text from WARNING on begins in one of these two ways counts; "WARNING:
        // ParseKeyword.delete", which a test provokes on purpose, does not.
        if (line.rfind("WARNING in native method", 0) == 0 || line.rfind("WARNING: JNI", 0) == 0)
        {
            fprintf(stderr, "JNI check: %s\n", line.c_str());
            ++warnings;
        }
    }
    if (warnings)
    {
        fprintf(stderr, "FAILED: the VM printed %d JNI check warning(s)\n", warnings);
        return 1;
    }
    return result;
}

// The VM handles SIGSEGV itself (implicit null checks, safepoint polls): in a sanitizer build of
// a program that starts it, the sanitizer must leave that signal alone.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:allow_user_segv_handler=1";
}
