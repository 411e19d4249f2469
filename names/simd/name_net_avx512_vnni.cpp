// The layers' row kernels with AVX-512 VNNI (names/simd/name_net_avx512.inl): vpdpwssd multiplies
// the int16 channel pairs and adds them into the int32 sums in one instruction, the same sums as
// vpmaddwd and vpaddd.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "names/name_net_kernels.h"

namespace {
// vpdpwssd reads the activation pair as a broadcast memory operand, saving the separate
// broadcast at every step (about an eighth of the layers' time here); GCC 12 does not fold
// _mm512_set1_epi32 of a load into this instruction by itself.
[[gnu::always_inline]] inline __m512i DotPair(__m512i acc, const int16_t* pair, __m512i w) {
    __asm__("vpdpwssd %2%{1to16%}, %1, %0" : "+v"(acc) : "v"(w), "m"(*reinterpret_cast<const int32_t*>(pair)));
    return acc;
}

#include "names/simd/name_net_avx512.inl"

constexpr NameKernels kAvx512Vnni{"avx512_vnni", MapChromaRowAvx2, MapLumaRowAvx2,
                                  HiddenRow512,  LogitsRow512,     CandidateBlocksAvx2};
}  // namespace

const NameKernels& Avx512VnniNameKernels() { return kAvx512Vnni; }
