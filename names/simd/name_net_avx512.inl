// The layers' row kernels on 64-byte registers: sixteen output channels (two groups of eight) per
// register, int16 channel pairs multiplied and added into int32 sums, eight columns at a time so
// that each weight register serves eight multiply-adds while eight sums are in flight. A layer
// with an odd number of groups runs its last register half full, through masked loads and stores
// that touch nothing past the layer's own weights and outputs. The including file defines
// DotPair(acc, pair, w): acc plus the products of the int16 pair at `pair`, broadcast, with the
// pairs of w, summed in pairs: vpmaddwd and vpaddd with AVX-512 BW, vpdpwssd with AVX-512 VNNI.
// Both are exact (no sum leaves int32 by the weights' bound).
//
// Included inside an unnamed namespace after <immintrin.h> and names/name_net_kernels.h.

// The outputs of register z (channels 16z..16z+15): all sixteen, or the first eight of a layer
// whose last group has no partner.
struct Register {
    int32_t z;
    __mmask32 weights;  // int16 lanes of a pair row
    __mmask16 sums;     // int32 lanes
};

Register RegisterOf(const PackedLayer& layer, int32_t z) {
    const bool full = 2 * z + 1 < layer.groups;
    return {z, full ? ~__mmask32{0} : __mmask32{0xFFFF}, full ? __mmask16{0xFFFF} : __mmask16{0x00FF}};
}

// Calls f(std::integral_constant<int, p>) for p = 0..P-1: unrolled from the start, so that arrays
// of sums indexed by p become registers (a loop unrolled later leaves them in memory, stored at
// every step, since any vector load may alias them).
template <int P, typename F>
[[gnu::always_inline]] inline void ForColumns(F&& f) {
    [&]<int... p>(std::integer_sequence<int, p...>) { (f(std::integral_constant<int, p>{}), ...); }
    (std::make_integer_sequence<int, P>{});
}

// The sums of register `r` at columns i..i+P-1.
template <int P>
[[gnu::always_inline]] inline void Sums(const PackedLayer& layer, const int16_t* const* in, int32_t i, Register r,
                                        __m512i (&acc)[P]) {
    const int32_t pairs = layer.cin / 2;
    const ptrdiff_t pair_step = ptrdiff_t{layer.groups} * 16;
    const __m512i bias = _mm512_maskz_loadu_epi32(r.sums, layer.group_bias + r.z * 16);
    ForColumns<P>([&](auto p) { acc[p] = bias; });
    for (int32_t ky = 0; ky < layer.k; ++ky) {
        for (int32_t kx = 0; kx < layer.k; ++kx) {
            const int16_t* w = layer.pairs + (ptrdiff_t{ky * layer.k + kx} * pairs * layer.groups + 2 * r.z) * 16;
            const int16_t* a = in[ky] + ptrdiff_t{i + kx} * layer.cin;
            for (int32_t pr = 0; pr < pairs; ++pr, w += pair_step, a += 2) {
                const __m512i wv = _mm512_maskz_loadu_epi16(r.weights, w);
                ForColumns<P>([&](auto p) { acc[p] = DotPair(acc[p], a + p * layer.cin, wv); });
            }
        }
    }
}

// clamp(acc >> shift, 0, 255), narrowed to int16 (exact once clamped).
template <int P>
void HiddenColumns(const PackedLayer& layer, const int16_t* const* in, int32_t i, Register r, int16_t* out) {
    const __m128i shift = _mm_cvtsi32_si128(layer.shift);
    const __m512i zero = _mm512_setzero_si512(), top = _mm512_set1_epi32(255);
    __m512i acc[P];
    Sums<P>(layer, in, i, r, acc);
    ForColumns<P>([&](auto p) {
        const __m512i v = _mm512_min_epi32(_mm512_max_epi32(_mm512_sra_epi32(acc[p], shift), zero), top);
        _mm512_mask_cvtepi32_storeu_epi16(out + ptrdiff_t{i + p} * layer.cout + r.z * 16, r.sums, v);
    });
}

template <int P>
void LogitColumns(const PackedLayer& layer, const int16_t* const* in, int32_t i, Register r, int32_t* out) {
    __m512i acc[P];
    Sums<P>(layer, in, i, r, acc);
    const int32_t count = std::min(16, layer.cout - 16 * r.z);
    const __mmask16 keep = static_cast<__mmask16>((1u << count) - 1);
    ForColumns<P>(
        [&](auto p) { _mm512_mask_storeu_epi32(out + ptrdiff_t{i + p} * layer.cout + r.z * 16, keep, acc[p]); });
}

// Columns 0..n-1 in blocks of 8, then one block each of 4, 2 and 1 for the rest: short runs of
// the sparse evaluation stay in wide steps.
template <template <int> class Step, typename Out>
void Columns(const PackedLayer& layer, const int16_t* const* in, int32_t n, Register r, Out* out) {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) Step<16>::Run(layer, in, i, r, out);
    if (i + 8 <= n) Step<8>::Run(layer, in, i, r, out), i += 8;
    if (i + 4 <= n) Step<4>::Run(layer, in, i, r, out), i += 4;
    if (i + 2 <= n) Step<2>::Run(layer, in, i, r, out), i += 2;
    if (i < n) Step<1>::Run(layer, in, i, r, out);
}

template <int P>
struct HiddenStep {
    static void Run(const PackedLayer& layer, const int16_t* const* in, int32_t i, Register r, int16_t* out) {
        HiddenColumns<P>(layer, in, i, r, out);
    }
};

template <int P>
struct LogitStep {
    static void Run(const PackedLayer& layer, const int16_t* const* in, int32_t i, Register r, int32_t* out) {
        LogitColumns<P>(layer, in, i, r, out);
    }
};

void HiddenRow512(const PackedLayer& layer, const int16_t* const* in, int32_t n, int16_t* out) {
    for (int32_t z = 0; 2 * z < layer.groups; ++z) Columns<HiddenStep>(layer, in, n, RegisterOf(layer, z), out);
}

void LogitsRow512(const PackedLayer& layer, const int16_t* const* in, int32_t n, int32_t* out) {
    for (int32_t z = 0; 2 * z < layer.groups; ++z) Columns<LogitStep>(layer, in, n, RegisterOf(layer, z), out);
}
