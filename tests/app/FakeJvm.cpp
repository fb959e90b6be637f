// A Java VM library whose VM never starts: a runtime that is there but broken. A whole-program
// test puts it beside a copy of the program, where the program looks first.
extern "C" __attribute__((visibility("default"))) int JNI_CreateJavaVM(void**, void**, void*)
{
    return -1;
}
