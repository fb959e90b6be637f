#pragma once

#include <jvmti.h>

#include <string>

// A text JVMTI allocated (a name, a signature), copied and given back to JVMTI; "" for null.
inline std::string TakeJvmtiText(jvmtiEnv* jvmti, char* text)
{
    std::string result = text ? text : "";
    if (text)
        jvmti->Deallocate(reinterpret_cast<unsigned char*>(text));
    return result;
}

// The source line of a location in a method: that of the last line-table entry starting at or
// before it; 0 when none does or the method has no table.
inline int JvmtiLineOfLocation(jvmtiEnv* jvmti, jmethodID method, jlocation location)
{
    jint count = 0;
    jvmtiLineNumberEntry* table = nullptr;
    if (jvmti->GetLineNumberTable(method, &count, &table) != JVMTI_ERROR_NONE)
        return 0;
    int line = 0;
    jlocation best = -1;
    for (jint i = 0; i < count; ++i)
        if (table[i].start_location <= location && table[i].start_location >= best)
        {
            best = table[i].start_location;
            line = table[i].line_number;
        }
    jvmti->Deallocate(reinterpret_cast<unsigned char*>(table));
    return line;
}

// "MyGame" for "LMyGame;", "java.lang.Thread" for "Ljava/lang/Thread;".
inline std::string ClassNameOfSignature(std::string signature)
{
    if (signature.size() >= 2 && signature.front() == 'L' && signature.back() == ';')
        signature = signature.substr(1, signature.size() - 2);
    for (char& c : signature)
        if (c == '/')
            c = '.';
    return signature;
}

// "Class.method(File.java:7)" of a method at a location, as a Java stack trace writes a frame
// ("Native Method", or "Unknown Source" for a class without a source file, in place of the file
// and line). Read through the tool interface alone: no Java runs, so a thread whose stack is
// exhausted may ask too.
inline std::string JvmtiFrameText(jvmtiEnv* jvmti, JNIEnv* env, jmethodID method, jlocation location)
{
    std::string methodName;
    char* name = nullptr;
    char* signature = nullptr;
    if (jvmti->GetMethodName(method, &name, &signature, nullptr) == JVMTI_ERROR_NONE)
    {
        methodName = TakeJvmtiText(jvmti, name);
        TakeJvmtiText(jvmti, signature);
    }
    std::string className;
    std::string sourceFile;
    jclass declaring = nullptr;
    if (jvmti->GetMethodDeclaringClass(method, &declaring) == JVMTI_ERROR_NONE && declaring)
    {
        char* classSignature = nullptr;
        if (jvmti->GetClassSignature(declaring, &classSignature, nullptr) == JVMTI_ERROR_NONE)
            className = ClassNameOfSignature(TakeJvmtiText(jvmti, classSignature));
        char* source = nullptr;
        if (jvmti->GetSourceFileName(declaring, &source) == JVMTI_ERROR_NONE)
            sourceFile = TakeJvmtiText(jvmti, source);
        env->DeleteLocalRef(declaring);
    }
    jboolean isNative = JNI_FALSE;
    std::string place;
    if (jvmti->IsMethodNative(method, &isNative) == JVMTI_ERROR_NONE && isNative)
        place = "Native Method";
    else if (sourceFile.empty())
        place = "Unknown Source";
    else
        place = sourceFile + ":" + std::to_string(JvmtiLineOfLocation(jvmti, method, location));
    return className + "." + methodName + "(" + place + ")";
}
