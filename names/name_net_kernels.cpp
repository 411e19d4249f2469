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

// Passes over plain arrays, so that the compiler vectorises them: each row padded by its edge
// samples, the minimum of each column of three rows, of three such columns, the ridge's sides
// along the row and the column, and the blocks.
void CandidateBlocksPlain(const uint8_t* const* rows, int32_t width, const CandidateThresholds& t, uint8_t* out) {
    const int32_t pad = std::max(t.ridge_reach, 1), top = CandidateRowReach(t);
    const size_t padded = static_cast<size_t>(width) + 2 * pad;
    std::vector<uint8_t> column_min(padded), line(padded), across(width), along(width), hit(width);
    std::fill_n(out, width / 2, uint8_t{0});
    for (int32_t r = top; r <= top + 1; ++r) {
        const uint8_t* row = rows[r];
        for (int32_t x = 0; x < width; ++x) column_min[x + pad] = std::min({rows[r - 1][x], row[x], rows[r + 1][x]});
        std::copy_n(row, width, line.begin() + pad);
        for (int32_t k = 0; k < pad; ++k) {
            column_min[k] = column_min[pad];
            column_min[pad + width + k] = column_min[pad + width - 1];
            line[k] = row[0];
            line[pad + width + k] = row[width - 1];
        }
        for (int32_t x = 0; x < width; ++x) {
            const int32_t c = x + pad;
            const int32_t low = std::min({column_min[c - 1], column_min[c], column_min[c + 1]});
            hit[x] = row[x] >= t.ymin && row[x] - low >= t.cmin;
        }
        if (t.ridge_reach > 0) {
            // The darker side of each pixel, along the row (`along`) and along the column (`across`).
            for (int32_t x = 0; x < width; ++x) {
                uint8_t left = 255, right = 255, up = 255, down = 255;
                for (int32_t d = 1; d <= t.ridge_reach; ++d) {
                    left = std::min(left, line[x + pad - d]);
                    right = std::min(right, line[x + pad + d]);
                    up = std::min(up, rows[r - d][x]);
                    down = std::min(down, rows[r + d][x]);
                }
                along[x] = std::max(left, right);
                across[x] = std::max(up, down);
            }
            for (int32_t x = 0; x < width; ++x)
                hit[x] &= row[x] - along[x] >= t.ridge_min || row[x] - across[x] >= t.ridge_min;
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
