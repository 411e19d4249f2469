// RGB24 to the host's YC, eight pixels at a time with AVX2; built with -mavx2, called only when
// the processor has it.
//
// Each of the nine terms of the host's formula, (k * v + c) >> 10, is one multiply-add of the
// 16-bit pair (v, 1) with (k, c) followed by an arithmetic shift, exactly as the integer formula.
#include "names/host_colour_avx2.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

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

// Pixel i's dword at byte 6i (y | cb << 16) and at 6i + 2 (cb | cr << 16) of eight YC pixels;
// reads four bytes past their 48.
struct YcWords {
    __m256i y_cb, cb_cr;
};
YcWords LoadYc(const PixelYC* pixels) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pixels);
    // Two pixels a lane: 0 1 | 2 3, and 4 5 | 6 7.
    const auto two_lanes = [](const uint8_t* at) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 12)), 1);
    };
    const __m256i first = two_lanes(p), second = two_lanes(p + 24);
    // The first four pixels' dwords to dwords 0 and 1 of each lane, the second four's to 2 and 3.
    const __m256i y_cb_first = _mm256_setr_epi8(0, 1, 2, 3, 6, 7, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 6,
                                                7, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i y_cb_second = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 6, 7, 8, 9, -1, -1, -1, -1,
                                                 -1, -1, -1, -1, 0, 1, 2, 3, 6, 7, 8, 9);
    const __m256i cb_cr_first = _mm256_setr_epi8(2, 3, 4, 5, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 4, 5,
                                                 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i cb_cr_second = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 4, 5, 8, 9, 10, 11, -1, -1, -1,
                                                  -1, -1, -1, -1, -1, 2, 3, 4, 5, 8, 9, 10, 11);
    // Dwords now hold pixels 0 1 4 5 2 3 6 7.
    const __m256i in_order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    const __m256i y_cb =
        _mm256_or_si256(_mm256_shuffle_epi8(first, y_cb_first), _mm256_shuffle_epi8(second, y_cb_second));
    const __m256i cb_cr =
        _mm256_or_si256(_mm256_shuffle_epi8(first, cb_cr_first), _mm256_shuffle_epi8(second, cb_cr_second));
    return YcWords{_mm256_permutevar8x32_epi32(y_cb, in_order), _mm256_permutevar8x32_epi32(cb_cr, in_order)};
}

// Eight pixels of `after` to RGB as YcToRgb makes them, written to `rgb` where `differs` (a
// dword of ones per pixel); reads and writes back four bytes past the 24.
void WriteBackEight(const YcWords& after, __m256i differs, uint8_t* rgb) {
    // (y, cr) pairs: y from y_cb's low word, cr from cb_cr's high one.
    const __m256i y_cr = _mm256_blend_epi16(after.y_cb, after.cb_cr, 0xAA);
    const __m256i round = _mm256_set1_epi32(host_colour_detail::kRound);
    const __m256i r = _mm256_add_epi32(
        _mm256_madd_epi16(y_cr, _mm256_set1_epi32(Pair(host_colour_detail::kLuma, host_colour_detail::kCrToR))), round);
    const __m256i b = _mm256_add_epi32(
        _mm256_madd_epi16(after.y_cb, _mm256_set1_epi32(Pair(host_colour_detail::kLuma, host_colour_detail::kCbToB))),
        round);
    const __m256i g = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(after.y_cb, _mm256_set1_epi32(Pair(host_colour_detail::kLuma, 0))),
                         _mm256_madd_epi16(after.cb_cr, _mm256_set1_epi32(Pair(host_colour_detail::kCbToG,
                                                                               host_colour_detail::kCrToG)))),
        round);
    const auto clamp8 = [](__m256i v) {
        return _mm256_min_epi32(
            _mm256_max_epi32(_mm256_srai_epi32(v, host_colour_detail::kShift), _mm256_setzero_si256()),
            _mm256_set1_epi32(255));
    };
    const __m256i pixels =
        _mm256_or_si256(_mm256_or_si256(clamp8(r), _mm256_slli_epi32(clamp8(g), 8)), _mm256_slli_epi32(clamp8(b), 16));
    // Lane dword i (r | g << 8 | b << 16) -> bytes 3i .. 3i + 2 of the lane; the last four bytes zero.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                          9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i bytes = _mm256_shuffle_epi8(pixels, pack);
    const __m256i write = _mm256_shuffle_epi8(differs, pack);
    // The second store rewrites the first one's last four bytes, so it goes after it.
    const __m128i old_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb),
                     _mm_blendv_epi8(old_low, _mm256_castsi256_si128(bytes), _mm256_castsi256_si128(write)));
    const __m128i old_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 12),
                     _mm_blendv_epi8(old_high, _mm256_extracti128_si256(bytes, 1), _mm256_extracti128_si256(write, 1)));
}

}  // namespace

RowChange YcRowWriteBack(const PixelYC* before, const PixelYC* after, uint8_t* rgb, uint8_t* changed, int32_t width) {
    // As the plain version: runs the filter copied are skipped with one compare; within a run
    // that differs, eight pixels a step, the row's last few through the plain code.
    constexpr int32_t kLongRun = 64;
    RowChange change{0, 0, 0};
    int32_t x = 0;
    while (x + 10 <= width) {
        if (x % kLongRun == 0 && x + kLongRun + 2 <= width &&
            std::memcmp(before + x, after + x, sizeof(PixelYC) * kLongRun) == 0) {
            if (changed) std::memset(changed + x, 0, kLongRun);
            x += kLongRun;
            continue;
        }
        const YcWords b = LoadYc(before + x), a = LoadYc(after + x);
        const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(a.y_cb, b.y_cb), _mm256_cmpeq_epi32(a.cb_cr, b.cb_cr));
        const uint32_t differ_bits = ~static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(same))) & 0xFFu;
        if (changed) {
            const __m256i ones = _mm256_srli_epi32(_mm256_andnot_si256(same, _mm256_set1_epi32(-1)), 31);
            const __m256i words = _mm256_packs_epi32(ones, ones);
            const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
            // Bytes 0-3 pixels 0-3, bytes 4-7 pixels 4-7.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(changed + x),
                             _mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 2, 2, 0)));
        }
        if (!differ_bits) {
            x += 8;
            continue;
        }
        WriteBackEight(a, _mm256_andnot_si256(same, _mm256_set1_epi32(-1)), rgb + 3 * x);
        if (change.count == 0) change.first = x + std::countr_zero(differ_bits);
        change.count += std::popcount(differ_bits);
        change.end = x + 32 - std::countl_zero(differ_bits);
        x += 8;
    }
    if (x < width) {
        const RowChange tail =
            ::YcRowWriteBack(before + x, after + x, rgb + 3 * x, changed ? changed + x : nullptr, width - x);
        if (tail.count > 0) {
            if (change.count == 0) change.first = x + tail.first;
            change.end = x + tail.end;
            change.count += tail.count;
        }
    }
    return change;
}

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
