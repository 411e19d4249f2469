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
    // Which register states the operating system saves: bits 1 and 2 of XCR0 for the 32-byte
    // registers, and 5 to 7 as well for the mask registers and the 64-byte ones.
    const uint32_t os_saves = [&]() -> uint32_t {
        if (!(ecx & bit_OSXSAVE) || !(ecx & bit_AVX)) return 0;
        uint32_t xcr0_low, xcr0_high;
        __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
        return xcr0_low;
    }();
    if ((os_saves & 0x06u) != 0x06u || !__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return features;
    if (ebx & bit_AVX2) features |= CpuAvx2;
    const bool avx512 = (os_saves & 0xE6u) == 0xE6u && (ebx & bit_AVX512F) && (ebx & bit_AVX512BW);
    if (avx512) features |= CpuAvx512;
    if (avx512 && (ecx & bit_AVX512VNNI)) features |= CpuAvx512Vnni;
    if (__get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) && (eax & bit_AVXVNNI)) features |= CpuAvxVnni;
    return features;
#elif defined(__wasm_simd128__) && defined(__SSE2__)
    // The page's WebAssembly: the SSE2 kernels are compiled to SIMD128 through the compiler's SSE2
    // headers, and a browser without SIMD128 refuses the whole module rather than running them.
    return CpuSse2;
#else
    return 0;
#endif
}
