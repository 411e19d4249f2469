#include "masking/kernels.h"

#include <cstring>

#include "masking/cpu_features.h"

#if defined(ORVANE_KERNELS_FROM_ENVIRONMENT)
#include <cstdlib>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr KernelSet kPlainKernels{
    "plain",
    ScanTriggersRowPlain,
    ConfirmRowPlain,
    ScanNotingConfirmsRowPlain,
    ConfirmNotedRowPlain,
    ExpandRowsPlain,
    PairRowPlain,
    PaintRowPlain,
    PaintRowPlain,
    BlurFramePlain,
    BlurQuotientsPlain,
};

// The selections, in order: each overwrites the entries its instruction set speeds up, and needs
// the one before.
constexpr KernelSelection kSelections[] = {
    {"plain", 0, [] { return kPlainKernels; }},
    {"sse2", CpuSse2, [] { return Sse2Kernels(); }},
#if defined(ORVANE_HAVE_AVX2)
    {"avx2", CpuSse2 | CpuAvx2, [] { return Avx2Kernels(); }},
    {"avx512", CpuSse2 | CpuAvx2 | CpuAvx512, Avx512Kernels},
#endif
};

// The last selection whose features are all given, every one before it satisfied too.
const KernelSelection& SelectionFor(uint32_t cpu_features) {
    const KernelSelection* chosen = &kSelections[0];
    for (const KernelSelection& s : kSelections) {
        if ((cpu_features & s.features) != s.features) break;
        chosen = &s;
    }
    return *chosen;
}
}  // namespace

const KernelSet& PlainKernels() { return kPlainKernels; }

std::span<const KernelSelection> KernelSelections() { return kSelections; }

void StoreFence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

uint32_t BuiltKernelFeatures() {
    uint32_t features = 0;
    for (const KernelSelection& s : kSelections) features |= s.features;
    return features;
}

KernelSet SelectKernels(uint32_t cpu_features) { return SelectionFor(cpu_features).kernels(); }

KernelChoice ChooseKernels(const char* requested, uint32_t cpu_features) {
    if (requested == nullptr || requested[0] == '\0') return {SelectKernels(cpu_features), KernelRequest::None};
    for (const KernelSelection& s : kSelections) {
        if (std::strcmp(s.name, requested) != 0) continue;
        if ((cpu_features & s.features) != s.features) return {SelectKernels(cpu_features), KernelRequest::CannotRun};
        return {s.kernels(), KernelRequest::Taken};
    }
    return {SelectKernels(cpu_features), KernelRequest::Unknown};
}

KernelSet BestKernels() {
#if defined(ORVANE_KERNELS_FROM_ENVIRONMENT)
    // Read on every call, like the processor's features: nothing is kept between frames.
    return ChooseKernels(std::getenv(kKernelsVariable), CpuFeatures()).kernels;
#else
    return SelectKernels(CpuFeatures());
#endif
}
