#include "platform/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

namespace
{
// EDX of a CPUID leaf, or 0 when the processor does not report that leaf.
unsigned CpuidEdx(unsigned leaf)
{
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(leaf, &eax, &ebx, &ecx, &edx))
        return 0;
    return edx;
}
} // namespace

SCpuFeatures GetCpuFeatures()
{
    SCpuFeatures features;
    const unsigned standard = CpuidEdx(1);
    features.m_bMMX = (standard >> 23) & 1;
    features.m_bSSE = (standard >> 25) & 1;
    features.m_b3DNow = (CpuidEdx(0x80000001) >> 31) & 1;
    return features;
}
#else
SCpuFeatures GetCpuFeatures()
{
    return {};
}
#endif
