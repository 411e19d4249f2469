// Eight 4:2:0 blocks (16 pixels of two rows) at a time with AVX2; built with -mavx2 (and not
// FMA, so that no multiply and add are fused: the plain writer rounds each), called only when
// the processor has it.
#include <immintrin.h>

#include "cli/media/changed_samples_rows.h"

namespace avx2 {
namespace {

// Byte i of a lane -> the shuffle index for pixel i/4's channel `c` in byte 0 of dword i/4, zero
// elsewhere; the lane holds four packed RGB24 pixels.
#define ORVANE_CHANNEL(c)                                                                                              \
    _mm256_setr_epi8(c, -1, -1, -1, 3 + c, -1, -1, -1, 6 + c, -1, -1, -1, 9 + c, -1, -1, -1, c, -1, -1, -1, 3 + c, -1, \
                     -1, -1, 6 + c, -1, -1, -1, 9 + c, -1, -1, -1)

struct Channels {
    __m256i r, g, b;
};

// Eight RGB24 pixels from `p` (reads 32 bytes) as 32-bit lanes.
Channels Load8(const uint8_t* p) {
    const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // Pixels 0-3 (bytes 0-11) to the low lane, 4-7 (bytes 12-23) to the high one.
    const __m256i lanes = _mm256_permutevar8x32_epi32(raw, _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0));
    return Channels{_mm256_shuffle_epi8(lanes, ORVANE_CHANNEL(0)), _mm256_shuffle_epi8(lanes, ORVANE_CHANNEL(1)),
                    _mm256_shuffle_epi8(lanes, ORVANE_CHANNEL(2))};
}

// Round8 of the plain writer: 0 at or below 0, 255 at or above 255, else v + 0.5 truncated.
__m256i Round8(__m256 v) {
    const __m256i rounded = _mm256_cvttps_epi32(_mm256_add_ps(v, _mm256_set1_ps(0.5f)));
    const __m256 low = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LE_OQ);
    const __m256 high = _mm256_cmp_ps(v, _mm256_set1_ps(255.0f), _CMP_GE_OQ);
    const __m256i top = _mm256_blendv_epi8(rounded, _mm256_set1_epi32(255), _mm256_castps_si256(high));
    return _mm256_andnot_si256(_mm256_castps_si256(low), top);
}

__m256 Luma(const YuvFactors& f, __m256 r, __m256 g, __m256 b) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(f.kr), r), _mm256_mul_ps(_mm256_set1_ps(f.kg), g)),
                         _mm256_mul_ps(_mm256_set1_ps(f.kb), b));
}

__m256i PixelLuma(const YuvFactors& f, const Channels& c) {
    const __m256 luma = Luma(f, _mm256_cvtepi32_ps(c.r), _mm256_cvtepi32_ps(c.g), _mm256_cvtepi32_ps(c.b));
    return Round8(_mm256_add_ps(_mm256_set1_ps(f.y_offset), _mm256_mul_ps(_mm256_set1_ps(f.y_scale), luma)));
}

// Sixteen values 0-255 of two vectors (pixels 0-7, 8-15) as sixteen bytes in order.
__m128i Bytes16(__m256i lo, __m256i hi) {
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08));
}

// The sums of pixel pairs 0+1, 2+3, ... of two vectors of eight, in order.
__m256i PairSums(__m256i lo, __m256i hi) { return _mm256_permute4x64_epi64(_mm256_hadd_epi32(lo, hi), 0xD8); }

}  // namespace

int32_t ChangedBlocks420(const YuvFactors& f, const BlockRowPair& rows, int32_t cx_begin, int32_t cx_end,
                         int32_t width) {
    constexpr int32_t kBlocks = 8;
    int32_t cx = cx_begin;
    // A group reads 32 bytes from its 9th pixel: 16 pixels and 8 bytes.
    for (; cx + kBlocks <= cx_end && 3 * (2 * cx + 16) + 8 <= 3 * width; cx += kBlocks) {
        const int32_t x0 = 2 * cx;
        const __m128i changed0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.changed[0] + x0));
        const __m128i changed1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.changed[1] + x0));
        const __m128i any = _mm_or_si128(changed0, changed1);
        // A block's two bytes of `any` as one word: zero when none of its pixels changed.
        const __m128i block_kept = _mm_cmpeq_epi16(any, _mm_setzero_si128());
        if (_mm_movemask_epi8(block_kept) == 0xFFFF) continue;

        __m256i sum_r = _mm256_setzero_si256(), sum_g = sum_r, sum_b = sum_r;
        for (int k = 0; k < 2; ++k) {
            const Channels lo = Load8(rows.rgb[k] + 3 * x0), hi = Load8(rows.rgb[k] + 3 * (x0 + 8));
            uint8_t* luma = rows.luma[k] + x0;
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma));
            const __m128i kept = _mm_cmpeq_epi8(k == 0 ? changed0 : changed1, _mm_setzero_si128());
            const __m128i fresh = Bytes16(PixelLuma(f, lo), PixelLuma(f, hi));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(luma), _mm_blendv_epi8(fresh, old, kept));
            sum_r = _mm256_add_epi32(sum_r, PairSums(lo.r, hi.r));
            sum_g = _mm256_add_epi32(sum_g, PairSums(lo.g, hi.g));
            sum_b = _mm256_add_epi32(sum_b, PairSums(lo.b, hi.b));
        }
        // The block's average colour: sums of four, divided as the plain writer divides.
        const __m256 count = _mm256_set1_ps(4.0f);
        const __m256 r = _mm256_div_ps(_mm256_cvtepi32_ps(sum_r), count);
        const __m256 g = _mm256_div_ps(_mm256_cvtepi32_ps(sum_g), count);
        const __m256 b = _mm256_div_ps(_mm256_cvtepi32_ps(sum_b), count);
        const __m256 luma = Luma(f, r, g, b);
        const __m256 mid = _mm256_set1_ps(128.0f);
        const __m256i cb =
            Round8(_mm256_add_ps(mid, _mm256_mul_ps(_mm256_set1_ps(f.cb_factor), _mm256_sub_ps(b, luma))));
        const __m256i cr =
            Round8(_mm256_add_ps(mid, _mm256_mul_ps(_mm256_set1_ps(f.cr_factor), _mm256_sub_ps(r, luma))));
        const __m128i kept8 = _mm_packs_epi16(block_kept, block_kept);
        // Bytes 0-7: Cb of the eight blocks, 8-15: Cr.
        const __m128i chroma = Bytes16(cb, cr);
        const __m128i old_cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.cb + cx));
        const __m128i old_cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.cr + cx));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows.cb + cx), _mm_blendv_epi8(chroma, old_cb, kept8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows.cr + cx),
                         _mm_blendv_epi8(_mm_srli_si128(chroma, 8), old_cr, kept8));
    }
    return cx;
}

}  // namespace avx2
