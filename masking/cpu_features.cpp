#include "masking/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

uint32_t CpuFeatures() {
#if defined(__i386__) || defined(__x86_64__)
    uint32_t features = 0;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    if (edx & bit_SSE2) features |= CpuSse2;
    if (ecx & bit_SSE4_1) features |= CpuSse41;
    const bool os_saves_ymm = [&] {
        if (!(ecx & bit_OSXSAVE) || !(ecx & bit_AVX)) return false;
        uint32_t xcr0_low, xcr0_high;
        __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
        return (xcr0_low & 6u) == 6u;
    }();
    if (os_saves_ymm && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_AVX2)) features |= CpuAvx2;
    return features;
#else
    return 0;
#endif
}
