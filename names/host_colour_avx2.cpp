// RGB24 to the host's YC, eight pixels at a time with AVX2; built with -mavx2, called only when
// the processor has it.
//
// Each of the nine terms of the host's formula, (k * v + c) >> 10, is one multiply-add of the
// 16-bit pair (v, 1) with (k, c) followed by an arithmetic shift, exactly as the integer formula.
#include "names/host_colour_avx2.h"

#include <immintrin.h>

#include "names/host_colour.h"

namespace avx2 {
namespace {

// (k, c) for one term, as the 32-bit lane pmaddwd multiplies (v, 1) with.
constexpr int32_t Pair(int32_t k, int32_t c) {
    return static_cast<int32_t>((static_cast<uint32_t>(c) << 16) | (static_cast<uint32_t>(k) & 0xFFFF));
}

// Byte i of a lane -> the shuffle index for pixel i/4's channel `c` in byte 0 of dword i/4, zero elsewhere.
#define ORVANE_CHANNEL(c)                                                                                              \
    _mm256_setr_epi8(c, -1, -1, -1, 3 + c, -1, -1, -1, 6 + c, -1, -1, -1, 9 + c, -1, -1, -1, c, -1, -1, -1, 3 + c, -1, \
                     -1, -1, 6 + c, -1, -1, -1, 9 + c, -1, -1, -1)

// Word w of a packed lane -> bytes 2w, 2w + 1; -1 leaves a zero word.
#define ORVANE_WORDS(a, b, c, d, e, f, g, h)                                                                           \
    _mm256_setr_epi8(W0(a), W1(a), W0(b), W1(b), W0(c), W1(c), W0(d), W1(d), W0(e), W1(e), W0(f), W1(f), W0(g), W1(g), \
                     W0(h), W1(h), W0(a), W1(a), W0(b), W1(b), W0(c), W1(c), W0(d), W1(d), W0(e), W1(e), W0(f), W1(f), \
                     W0(g), W1(g), W0(h), W1(h))
constexpr char W0(int w) { return static_cast<char>(w < 0 ? -1 : 2 * w); }
constexpr char W1(int w) { return static_cast<char>(w < 0 ? -1 : 2 * w + 1); }

}  // namespace

void RgbRowToYc(const uint8_t* rgb, PixelYC* out, int32_t width) {
    const __m256i ch_r = ORVANE_CHANNEL(0), ch_g = ORVANE_CHANNEL(1), ch_b = ORVANE_CHANNEL(2);
    const __m256i one_high = _mm256_set1_epi32(1 << 16);
    const __m256i y_r = _mm256_set1_epi32(Pair(4918, 354)), y_g = _mm256_set1_epi32(Pair(9655, 585)),
                  y_b = _mm256_set1_epi32(Pair(1875, 523));
    const __m256i cb_r = _mm256_set1_epi32(Pair(-2775, 240)), cb_g = _mm256_set1_epi32(Pair(-5449, 515)),
                  cb_b = _mm256_set1_epi32(Pair(8224, 256));
    const __m256i cr_r = _mm256_set1_epi32(Pair(8224, 256)), cr_g = _mm256_set1_epi32(Pair(-6887, 110)),
                  cr_b = _mm256_set1_epi32(Pair(-1337, 646));
    // After packing, a lane holds y0..y3 cb0..cb3 in one register and cr0..cr3 in another; the
    // twelve output words of the lane are y0 cb0 cr0 y1 cb1 cr1 y2 cb2 | cr2 y3 cb3 cr3.
    const __m256i first_yc = ORVANE_WORDS(0, 4, -1, 1, 5, -1, 2, 6),
                  first_cr = ORVANE_WORDS(-1, -1, 0, -1, -1, 1, -1, -1);
    const __m256i last_yc = ORVANE_WORDS(-1, 3, 7, -1, -1, -1, -1, -1),
                  last_cr = ORVANE_WORDS(2, -1, -1, 3, -1, -1, -1, -1);

    int32_t x = 0;
    // Each step reads 28 bytes (two 16-byte loads, 12 apart) for its 24: it stops while two
    // pixels are left to cover the four extra bytes.
    for (; x + 10 <= width; x += 8, rgb += 24, out += 8) {
        const __m256i px =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 12)), 1);
        const __m256i r = _mm256_or_si256(_mm256_shuffle_epi8(px, ch_r), one_high);
        const __m256i g = _mm256_or_si256(_mm256_shuffle_epi8(px, ch_g), one_high);
        const __m256i b = _mm256_or_si256(_mm256_shuffle_epi8(px, ch_b), one_high);
        auto term = [](__m256i v, __m256i kc) { return _mm256_srai_epi32(_mm256_madd_epi16(v, kc), 10); };
        const __m256i y = _mm256_add_epi32(_mm256_add_epi32(term(r, y_r), term(g, y_g)), term(b, y_b));
        const __m256i cb = _mm256_add_epi32(_mm256_add_epi32(term(r, cb_r), term(g, cb_g)), term(b, cb_b));
        const __m256i cr = _mm256_add_epi32(_mm256_add_epi32(term(r, cr_r), term(g, cr_g)), term(b, cr_b));
        // Every sum lies well inside 16 bits, so the saturating packs are exact.
        const __m256i ycb = _mm256_packs_epi32(y, cb);
        const __m256i crr = _mm256_packs_epi32(cr, cr);
        const __m256i first = _mm256_or_si256(_mm256_shuffle_epi8(ycb, first_yc), _mm256_shuffle_epi8(crr, first_cr));
        const __m256i last = _mm256_or_si256(_mm256_shuffle_epi8(ycb, last_yc), _mm256_shuffle_epi8(crr, last_cr));
        uint8_t* o = reinterpret_cast<uint8_t*>(out);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(first));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), _mm256_castsi256_si128(last));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24), _mm256_extracti128_si256(first, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 40), _mm256_extracti128_si256(last, 1));
    }
    for (; x < width; ++x, rgb += 3, ++out) *out = RgbToYc(rgb[0], rgb[1], rgb[2]);
}

}  // namespace avx2
