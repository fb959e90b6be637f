#pragma once

#include <jni.h>

#include <cstddef>
#include <cstring>

// What the guard of the native running on this thread read of its Vector and Rect arguments
// (NativeTable.h): the native works on the numbers it was called with, the ones the guard
// admitted, and finds them here without asking the VM again. The base of the guard's CNativeCall,
// kept apart so that the type cache's readers, which nearly every native with a Vector calls, look
// here inline.
class CNativeReads
{
public:
    static constexpr int MaxReads = 4;  // the most arguments a guard reads; the slow road reads more

    // The fields the guard read of a Vector (3) or Rect (4: top, bottom, left, right) argument of
    // the native running on this thread: true with them in values when object is one.
    static bool FindRead(jobject object, float* values, int count)
    {
        const CNativeReads* call = s_pRunning;
        if (!call)
            return false;
        // The first read is the one asked for nearly always: tested before the loop.
        const int reads = call->m_iRead;
        int i = 0;
        if (reads <= 0 || call->m_aRead[0].m_pObject != object)
        {
            for (i = 1; i < reads && call->m_aRead[i].m_pObject != object; ++i)
            {
            }
            if (i >= reads)
                return false;
        }
        // Copied as bytes: a Vector's three floats as two moves, without taking the fields apart.
        std::memcpy(values, &call->m_aRead[i].m_vValues, size_t(count) * sizeof(float));
        return true;
    }
    // The native writes an argument it was given: its later reads get what it wrote.
    static void UpdateRead(jobject object, const float* values, int count)
    {
        CNativeReads* call = s_pRunning;
        if (!call)
            return;
        for (int i = 0; i < call->m_iRead; ++i)
            if (call->m_aRead[i].m_pObject == object)
                for (int k = 0; k < count; ++k)
                    call->m_aRead[i].m_vValues[k] = values[k];
    }

protected:
    // Natives that call Java nest: each call keeps the one it interrupted.
    CNativeReads() : m_pOuter(s_pRunning) { s_pRunning = this; }
    ~CNativeReads() { s_pRunning = m_pOuter; }
    CNativeReads(const CNativeReads&) = delete;
    CNativeReads& operator=(const CNativeReads&) = delete;

    // The fields of a read, stored at once: the native looks at them a few instructions after the
    // guard stored them, and a load of floats stored one by one (the compiler merges a Vector's
    // copy into wider loads) waits until those stores reach the cache, longer than the native.
    using TFloats = float __attribute__((vector_size(16)));
    struct SReadObject
    {
        jobject m_pObject;
        TFloats m_vValues;  // a Vector's fourth is 0
    };

    static inline thread_local CNativeReads* s_pRunning = nullptr;

    CNativeReads* m_pOuter;
    int m_iRead = -1;  // -1 until the guard has read
    SReadObject m_aRead[MaxReads];
};
