// The layers' row kernels with AVX-512 BW (names/simd/name_net_avx512.inl): vpmaddwd on int16
// channel pairs, then vpaddd into the int32 sums.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "names/name_net_kernels.h"

namespace {
[[gnu::always_inline]] inline __m512i DotPair(__m512i acc, const int16_t* pair, __m512i w) {
    int32_t v;
    std::memcpy(&v, pair, sizeof v);
    return _mm512_add_epi32(acc, _mm512_madd_epi16(_mm512_set1_epi32(v), w));
}

#include "names/simd/name_net_avx512.inl"

constexpr NameKernels kAvx512{"avx512",     MapChromaRowAvx2, MapLumaRowAvx2,
                              HiddenRow512, LogitsRow512,     CandidateBlocksAvx2};
}  // namespace

const NameKernels& Avx512NameKernels() { return kAvx512; }
