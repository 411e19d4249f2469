// The layers' row kernels on 32-byte registers: eight output channels per register, int16
// channel pairs multiplied and added into int32 sums, four columns at a time so that each weight
// register serves four multiply-adds. The including file defines Dot(acc, a, w), acc plus the
// pairwise products of a and w summed in pairs: vpmaddwd and vpaddd with AVX2, vpdpwssd with
// AVX-VNNI. Both are exact (no sum leaves int32 by the weights' bound).
//
// Included inside an unnamed namespace after <immintrin.h> and names/name_net_kernels.h.
constexpr int kColumns = 4;

// Calls f(std::integral_constant<int, i>) for i = 0..N-1: unrolled from the start, so that arrays
// of sums indexed by i become registers (a loop unrolled later leaves them in memory, stored at
// every step, since any vector load may alias them).
template <int N, typename F>
[[gnu::always_inline]] inline void Unrolled(F&& f) {
    [&]<int... i>(std::integer_sequence<int, i...>) { (f(std::integral_constant<int, i>{}), ...); }
    (std::make_integer_sequence<int, N>{});
}

__m256i BroadcastPair(const int16_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return _mm256_set1_epi32(v);
}

// The sums of output groups g0..g0+G-1 at columns i..i+P-1.
template <int G, int P>
[[gnu::always_inline]] inline void Sums(const PackedLayer& layer, const int16_t* const* in, int32_t i, int32_t g0,
                                        __m256i (&acc)[P][G]) {
    const int32_t pairs = layer.cin / 2;
    const ptrdiff_t pair_step = ptrdiff_t{layer.groups} * 16;
    Unrolled<G>([&](auto g) {
        const __m256i bias = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer.group_bias + (g0 + g) * 8));
        Unrolled<P>([&](auto p) { acc[p][g] = bias; });
    });
    for (int32_t ky = 0; ky < layer.k; ++ky) {
        for (int32_t kx = 0; kx < layer.k; ++kx) {
            const int16_t* w = layer.pairs + (ptrdiff_t{ky * layer.k + kx} * pairs * layer.groups + g0) * 16;
            const int16_t* a = in[ky] + ptrdiff_t{i + kx} * layer.cin;
            for (int32_t pr = 0; pr < pairs; ++pr, w += pair_step, a += 2) {
                __m256i wv[G];
                Unrolled<G>([&](auto g) { wv[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + g * 16)); });
                Unrolled<P>([&](auto p) {
                    const __m256i av = BroadcastPair(a + p * layer.cin);
                    Unrolled<G>([&](auto g) { acc[p][g] = Dot(acc[p][g], av, wv[g]); });
                });
            }
        }
    }
}

// clamp(acc >> shift, 0, 255) of G groups of eight outputs, as int16: the signed saturation of
// the pack changes nothing the clamp does not.
template <int G, int P>
void HiddenColumns(const PackedLayer& layer, const int16_t* const* in, int32_t i, int32_t g0, int16_t* out) {
    const __m128i shift = _mm_cvtsi32_si128(layer.shift);
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(255);
    __m256i acc[P][G];
    Sums<G, P>(layer, in, i, g0, acc);
    Unrolled<P>([&](auto p) {
        int16_t* o = out + ptrdiff_t{i + p} * layer.cout + g0 * 8;
        const __m256i a = _mm256_sra_epi32(acc[p][0], shift);
        const __m256i b = _mm256_sra_epi32(acc[p][G - 1], shift);
        __m256i v = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        v = _mm256_min_epi16(_mm256_max_epi16(v, zero), top);
        if constexpr (G == 2) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(v));
        }
    });
}

// Columns 0..n-1 in blocks of four, then one block each of 2 and 1 for the rest.
template <int G>
void HiddenGroups(const PackedLayer& layer, const int16_t* const* in, int32_t n, int32_t g0, int16_t* out) {
    int32_t i = 0;
    for (; i + kColumns <= n; i += kColumns) HiddenColumns<G, kColumns>(layer, in, i, g0, out);
    if (i + 2 <= n) HiddenColumns<G, 2>(layer, in, i, g0, out), i += 2;
    if (i < n) HiddenColumns<G, 1>(layer, in, i, g0, out);
}

void HiddenRow256(const PackedLayer& layer, const int16_t* const* in, int32_t n, int16_t* out) {
    int32_t g0 = 0;
    for (; g0 + 2 <= layer.groups; g0 += 2) HiddenGroups<2>(layer, in, n, g0, out);
    if (g0 < layer.groups) HiddenGroups<1>(layer, in, n, g0, out);
}

template <int P>
void LogitColumns(const PackedLayer& layer, const int16_t* const* in, int32_t i, int32_t g, int32_t* out) {
    __m256i acc[P][1];
    Sums<1, P>(layer, in, i, g, acc);
    const int32_t count = std::min(8, layer.cout - 8 * g);
    Unrolled<P>([&](auto p) {
        int32_t* o = out + ptrdiff_t{i + p} * layer.cout + g * 8;
        if (count == 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), acc[p][0]);
        } else {
            alignas(32) int32_t sums[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(sums), acc[p][0]);
            std::memcpy(o, sums, sizeof(int32_t) * size_t(count));
        }
    });
}

void LogitsRow256(const PackedLayer& layer, const int16_t* const* in, int32_t n, int32_t* out) {
    for (int32_t g = 0; g < layer.groups; ++g) {
        int32_t i = 0;
        for (; i + kColumns <= n; i += kColumns) LogitColumns<kColumns>(layer, in, i, g, out);
        if (i + 2 <= n) LogitColumns<2>(layer, in, i, g, out), i += 2;
        if (i < n) LogitColumns<1>(layer, in, i, g, out);
    }
}
