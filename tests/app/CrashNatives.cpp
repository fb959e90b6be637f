// The natives of the test game CrashGame, in a library of their own that the game's Java loads:
// native code that crashes, called from Java or on a thread of its own, and one that ends the
// Java VM with its fatal error.
#include <jni.h>

#include <cstdlib>
#include <thread>

namespace
{
// Read through a volatile pointer so that the compiler keeps the fault where it is written.
int* volatile g_pNowhere = nullptr;

// Unchecked by the undefined-behaviour sanitizer, which would end the process itself first.
__attribute__((no_sanitize("undefined"))) void WriteNowhere()
{
    *g_pNowhere = 1;
}
} // namespace

extern "C" JNIEXPORT void JNICALL Java_CrashGame_SegvHere(JNIEnv*, jclass)
{
    WriteNowhere();
}

extern "C" JNIEXPORT void JNICALL Java_CrashGame_SegvOnThread(JNIEnv*, jclass)
{
    std::thread(WriteNowhere).join();
}

extern "C" JNIEXPORT void JNICALL Java_CrashGame_AbortHere(JNIEnv*, jclass)
{
    std::abort();
}

extern "C" JNIEXPORT void JNICALL Java_CrashGame_FatalHere(JNIEnv* env, jclass)
{
    env->FatalError("CrashGame asks for a fatal error");
}
