// A Java VM library whose VM never starts: a runtime that is there but broken. A whole-program
// test puts it beside a copy of the program, where the program looks first.
// The type is the one jni.h declares, which a sanitizer checks calls through a pointer against.
struct JavaVM_;
extern "C" __attribute__((visibility("default"))) int JNI_CreateJavaVM(JavaVM_**, void**, void*)
{
    return -1;
}
