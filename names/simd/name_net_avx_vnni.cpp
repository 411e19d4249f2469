// The layers' row kernels with AVX-VNNI (names/simd/name_net_avx2.inl): vpdpwssd multiplies the
// int16 channel pairs and adds them into the int32 sums in one instruction, the same sums as
// vpmaddwd and vpaddd.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "names/name_net_kernels.h"

namespace {
__m256i Dot(__m256i acc, __m256i a, __m256i w) { return _mm256_dpwssd_avx_epi32(acc, a, w); }

#include "names/simd/name_net_avx2.inl"

constexpr NameKernels kAvxVnni{"avx_vnni",   MapChromaRowAvx2, MapLumaRowAvx2,
                               HiddenRow256, LogitsRow256,     CandidateBlocksAvx2};
}  // namespace

const NameKernels& AvxVnniNameKernels() { return kAvxVnni; }
