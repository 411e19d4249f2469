#include "masking/kernels.h"

#include "masking/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr KernelSet kPlainKernels{
    "plain",         ScanTriggersRowPlain, ConfirmRowPlain, ScanNotingConfirmsRowPlain, ConfirmNotedRowPlain,
    ExpandRowsPlain, PairRowPlain,         PaintRowPlain,   PaintRowPlain,              BlurFramePlain,
    BlurQuotientsPlain,
};
}  // namespace

const KernelSet& PlainKernels() { return kPlainKernels; }

void StoreFence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

uint32_t BuiltKernelFeatures() {
#if defined(ORVANE_HAVE_AVX2)
    return CpuSse2 | CpuAvx2 | CpuAvx512;
#else
    return CpuSse2;
#endif
}

KernelSet SelectKernels(uint32_t cpu_features) {
    // Each step overwrites the entries its instruction set speeds up; a step needs the one before.
    KernelSet kernels = kPlainKernels;
    if (!(cpu_features & CpuSse2)) return kernels;
    kernels = Sse2Kernels();
#if defined(ORVANE_HAVE_AVX2)
    if (!(cpu_features & CpuAvx2)) return kernels;
    kernels = Avx2Kernels();
    if (!(cpu_features & CpuAvx512)) return kernels;
    kernels = Avx512Kernels();
#endif
    return kernels;
}

KernelSet BestKernels() { return SelectKernels(CpuFeatures()); }
