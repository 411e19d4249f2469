// The layers' row kernels with AVX2 (names/simd/name_net_avx2.inl): vpmaddwd on int16 channel
// pairs, then vpaddd into the int32 sums.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "names/name_net_kernels.h"

namespace {
__m256i Dot(__m256i acc, __m256i a, __m256i w) { return _mm256_add_epi32(acc, _mm256_madd_epi16(a, w)); }

#include "names/simd/name_net_avx2.inl"

constexpr NameKernels kAvx2{"avx2", MapChromaRowAvx2, MapLumaRowAvx2, HiddenRow256, LogitsRow256, CandidateBlocksAvx2};
}  // namespace

const NameKernels& Avx2NameKernels() { return kAvx2; }
