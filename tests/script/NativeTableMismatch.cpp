// Compiled by the tests, never built: table entries whose JNI signature disagrees with the C++
// function must not compile. MISMATCH picks the wrong entry; without it everything agrees.
#include "script/NativeTable.h"

namespace
{
// The bodies stay empty because the checks look at types alone: Native gets each function's
// address as a template argument, so its parameter and return types are known while the table
// compiles.
void TakesInt(JNIEnv*, jobject, jint) {}
jint ReturnsInt(JNIEnv*, jobject) { return 0; }
void TakesObject(JNIEnv*, jobject, jobject) {}
void TakesBoolean(JNIEnv*, jobject, jboolean) {}
void TakesFloat(JNIEnv*, jobject, jfloat) {}
// Takes a jclass where the others take a jobject, the form JNI gives a static native, so the table
// covers both kinds.
jstring StaticText(JNIEnv*, jclass, jstring) { return nullptr; }
}  // namespace

// Being constexpr, the table must be evaluated by the compiler, so a failed check stops the build.
// Each numbered branch holds one entry, which leaves that entry alone to blame. In Nullable,
// Written and AnyNumber the 1 means the first Java argument, not counting JNIEnv and the receiver.
constexpr SNativeEntry Natives[] = {
#if !defined(MISMATCH)
    Native<&TakesInt>("TakesInt", "(I)V", "an int"),
    Native<&ReturnsInt>("ReturnsInt", "()I", "an int back"),
    Native<&TakesObject>("TakesObject", "(LVector;)V", "any object").Nullable(1),
    Native<&TakesObject>("TakesObject", "(LVector;)V", "a vector filled").Written(1),
    Native<&TakesFloat>("TakesFloat", "(F)V", "any float").AnyNumber(1),
    Native<&TakesBoolean>("TakesBoolean", "(Z)V", "a boolean"),
    Native<&StaticText>("StaticText", "(Ljava/lang/String;)Ljava/lang/String;", "static text"),
#elif MISMATCH == 1
    Native<&TakesInt>("TakesInt", "(F)V", "a float is not a jint"),
#elif MISMATCH == 2
    Native<&ReturnsInt>("ReturnsInt", "()V", "the return type is part of the signature"),
#elif MISMATCH == 3
    Native<&TakesObject>("TakesObject", "(Ljava/lang/String;)V", "a String arrives as jstring"),
#elif MISMATCH == 4
    Native<&TakesInt>("TakesInt", "(II)V", "one argument too many"),
#elif MISMATCH == 5
    Native<&TakesBoolean>("TakesBoolean", "(I)V", "a jboolean is not a jint"),
#elif MISMATCH == 6
    Native<&TakesInt>("TakesInt", "(I)V", "a number cannot be null").Nullable(1),
#elif MISMATCH == 7
    Native<&StaticText>("StaticText", "(Ljava/lang/String;)Ljava/lang/String;", ""),
#elif MISMATCH == 8
    Native<&TakesInt>("TakesInt", "(I)V", "an int is always finite").AnyNumber(1),
#elif MISMATCH == 9
    Native<&TakesFloat>("TakesFloat", "(F)V", "a float is no object to fill").Written(1),
#endif
};
