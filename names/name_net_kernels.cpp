#include "names/name_net_kernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "masking/cpu_features.h"
#include "masking/kernels.h"

namespace {
// The sum of output `co` at output column i: the reference every fast kernel is held to.
int32_t Sum(const PackedLayer& layer, const int16_t* const* in, int32_t i, int32_t co) {
    int32_t acc = layer.bias[co];
    const int16_t* w = layer.weights + ptrdiff_t{co} * layer.k * layer.k * layer.cin;
    for (int32_t ky = 0; ky < layer.k; ++ky) {
        for (int32_t kx = 0; kx < layer.k; ++kx) {
            const int16_t* a = in[ky] + ptrdiff_t{i + kx} * layer.cin;
            for (int32_t ci = 0; ci < layer.cin; ++ci) acc += int32_t{*w++} * a[ci];
        }
    }
    return acc;
}

constexpr NameKernels kPlain{"plain", HiddenRowPlain, LogitsRowPlain};

constexpr NameKernelSelection kSelections[] = {
    {"plain", 0, PlainNameKernels},
    {"sse2", CpuSse2, Sse2NameKernels},
#if defined(ORVANE_NAME_NET_HAVE_AVX2)
    {"avx2", CpuSse2 | CpuAvx2, Avx2NameKernels},
    {"avx_vnni", CpuSse2 | CpuAvx2 | CpuAvxVnni, AvxVnniNameKernels},
    {"avx512", CpuSse2 | CpuAvx2 | CpuAvx512, Avx512NameKernels},
    {"avx512_vnni", CpuSse2 | CpuAvx2 | CpuAvx512 | CpuAvx512Vnni, Avx512VnniNameKernels},
#endif
};
}  // namespace

void HiddenRowPlain(const PackedLayer& layer, const int16_t* const* in, int32_t n, int16_t* out) {
    for (int32_t i = 0; i < n; ++i)
        for (int32_t co = 0; co < layer.cout; ++co)
            *out++ = static_cast<int16_t>(std::clamp(Sum(layer, in, i, co) >> layer.shift, 0, 255));
}

void LogitsRowPlain(const PackedLayer& layer, const int16_t* const* in, int32_t n, int32_t* out) {
    for (int32_t i = 0; i < n; ++i)
        for (int32_t co = 0; co < layer.cout; ++co) *out++ = Sum(layer, in, i, co);
}

const NameKernels& PlainNameKernels() { return kPlain; }

std::span<const NameKernelSelection> NameKernelSelections() { return kSelections; }

const NameKernels& SelectNameKernels(uint32_t cpu_features) {
    const NameKernelSelection* chosen = &kSelections[0];
    for (const NameKernelSelection& s : kSelections)
        if ((cpu_features & s.features) == s.features) chosen = &s;
    return chosen->kernels();
}

const NameKernels& BestNameKernels() {
    const uint32_t features = CpuFeatures();
#if defined(ORVANE_KERNELS_FROM_ENVIRONMENT)
    // The masking kernels' variable: one name forces both, for bisecting a suspected fast path.
    if (const char* requested = std::getenv(kKernelsVariable)) {
        for (const NameKernelSelection& s : kSelections)
            if (std::strcmp(s.name, requested) == 0 && (features & s.features) == s.features) return s.kernels();
    }
#endif
    return SelectNameKernels(features);
}
