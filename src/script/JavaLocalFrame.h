#pragma once

#include <jni.h>

// A JNI local frame for the scope. The engine thread never returns to Java, so every
// engine-to-Java call made outside a native runs inside one of these: the local references it
// creates end with the scope instead of piling up for the life of the process.
class CJavaLocalFrame
{
public:
    CJavaLocalFrame(JNIEnv* env, jint capacity) : m_pEnv(env)
    {
        m_bPushed = env && env->PushLocalFrame(capacity) == 0;
        if (env && !m_bPushed)
            env->ExceptionClear();  // OutOfMemoryError: go on in the enclosing frame
    }
    ~CJavaLocalFrame()
    {
        if (m_bPushed)
            m_pEnv->PopLocalFrame(nullptr);
    }
    CJavaLocalFrame(const CJavaLocalFrame&) = delete;
    CJavaLocalFrame& operator=(const CJavaLocalFrame&) = delete;

    // Ends the frame now, keeping result alive as a reference of the enclosing frame.
    jobject PopKeeping(jobject result)
    {
        if (!m_bPushed)
            return result;
        m_bPushed = false;
        return m_pEnv->PopLocalFrame(result);
    }

private:
    JNIEnv* m_pEnv;
    bool m_bPushed;
};
