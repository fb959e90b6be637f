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

// At most the first maxBytes bytes of a string's UTF-8 text, cut at a character boundary; only
// that much of the string is read. "" for null.
std::string JavaStringPrefixToUtf8(JNIEnv* env, jstring text, size_t maxBytes);
// The whole UTF-8 text when it has at most maxBytes bytes; false (and text empty) for a longer
// string, of which only maxBytes characters are read. A null string is "".
bool JavaStringToUtf8Bounded(JNIEnv* env, jstring text, size_t maxBytes, std::string& result);
// Whether UTF-8 text can name a Java method or field through JNI (whose names are modified
// UTF-8): not empty, no NUL and no character outside the Basic Multilingual Plane.
bool IsJniName(std::string_view text);

// A new local reference; null only when the VM is out of memory (the exception is cleared).
jstring Utf8ToJavaString(JNIEnv* env, std::string_view text);
jstring Cp1250ToJavaString(JNIEnv* env, std::string_view bytes);
