#pragma once

// The JNI reference and id types, declared as jni.h declares them, so that engine headers can hold
// Java references without pulling the JNI header into every subsystem. Native glue includes
// script/ScriptNatives.h, which brings the real header.
class _jobject;
class _jclass;
class _jstring;
class _jbyteArray;
struct JNIEnv_;
struct _jmethodID;
struct _jfieldID;
typedef _jobject* jobject;
typedef _jclass* jclass;
typedef _jstring* jstring;
typedef _jbyteArray* jbyteArray;
typedef JNIEnv_ JNIEnv;
typedef _jmethodID* jmethodID;
typedef _jfieldID* jfieldID;
