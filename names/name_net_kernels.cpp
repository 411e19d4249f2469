#include "names/name_net_kernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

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

constexpr NameKernels kPlain{"plain",        MapChromaRowPlain, MapLumaRowPlain,
                             HiddenRowPlain, LogitsRowPlain,    CandidateBlocksPlain};

constexpr NameKernelSelection kSelections[] = {
    {"plain", 0, PlainNameKernels},
    {"sse2", CpuSse2, Sse2NameKernels},
#if defined(ORVANE_NAME_NET_HAVE_AVX2)
    // Before AVX2, so that it runs only when ORVANE_KERNELS names it: measured slower than AVX2 on
    // an AVX-512 processor (the sums' chains run through vpdpwssd's latency, AVX2's through
    // vpaddd's, and sixteen registers hold too few chains to hide it).
    {"avx_vnni", CpuSse2 | CpuAvx2 | CpuAvxVnni, AvxVnniNameKernels},
    {"avx2", CpuSse2 | CpuAvx2, Avx2NameKernels},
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

// Three passes over plain arrays, so that the compiler vectorises them: the minimum of each column
// of three rows, the minimum of three such columns, and the blocks.
void CandidateBlocksPlain(const uint8_t* const* rows, int32_t width, uint8_t ymin, uint8_t cmin, uint8_t* out) {
    std::vector<uint8_t> column_min(static_cast<size_t>(width) + 2), hit(static_cast<size_t>(width));
    std::fill_n(out, width / 2, uint8_t{0});
    for (int32_t r = 1; r <= 2; ++r) {
        const uint8_t* above = rows[r - 1];
        const uint8_t* row = rows[r];
        const uint8_t* below = rows[r + 1];
        for (int32_t x = 0; x < width; ++x) column_min[x + 1] = std::min({above[x], row[x], below[x]});
        column_min[0] = column_min[1];
        column_min[width + 1] = column_min[width];
        for (int32_t x = 0; x < width; ++x) {
            const int32_t low = std::min({column_min[x], column_min[x + 1], column_min[x + 2]});
            hit[x] = row[x] >= ymin && row[x] - low >= cmin;
        }
        for (int32_t bx = 0; bx < width / 2; ++bx) out[bx] |= static_cast<uint8_t>(hit[2 * bx] | hit[2 * bx + 1]);
    }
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
