#pragma once

#include <jni.h>

#include <string>
#include <string_view>

// Text crossing the JNI boundary. Java strings are read and made as UTF-16, never through JNI's
// modified UTF-8: engine text is UTF-8, and names and strings from data files are cp1250 bytes
// that must come back from Java as the same bytes.

// "" for a null string.
std::string JavaStringToUtf8(JNIEnv* env, jstring text);
std::string JavaStringToCp1250(JNIEnv* env, jstring text);

// A new local reference; null only when the VM is out of memory (the exception is cleared).
jstring Utf8ToJavaString(JNIEnv* env, std::string_view text);
jstring Cp1250ToJavaString(JNIEnv* env, std::string_view bytes);
