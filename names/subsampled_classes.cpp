#include "names/subsampled_classes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "masking/class_detection.h"
#include "masking/key_colours.h"
#include "names/host_colour.h"
#include "names/matrix_coefficients.h"

namespace {

// How the command's subsampled detection tolerates drift when the settings add nothing. Luma:
// quantisation at CRF 18 to 23 moves one-pixel strokes by several code values. Chroma: besides
// quantisation, the encoder's chroma filter reaches a little into the rows above and below the
// block. Mix: the same filter shifts the share of outline a block's chroma holds.
constexpr float kLumaDrift = 12.0f;
constexpr float kChromaDrift = 10.0f;
constexpr float kMixDrift = 0.2f;

CodedKey Code(const KeyColour& key, const YuvCoding& c) {
    const Rgb rgb =
        YcToRgb(PixelYC{static_cast<int16_t>(key.y), static_cast<int16_t>(key.cb), static_cast<int16_t>(key.cr)});
    const float r = rgb.r / 255.0f, g = rgb.g / 255.0f, b = rgb.b / 255.0f;
    const float luma = c.kr * r + (1.0f - c.kr - c.kb) * g + c.kb * b;
    const float pb = (b - luma) / (2.0f * (1.0f - c.kb)), pr = (r - luma) / (2.0f * (1.0f - c.kr));
    if (c.full_range) return CodedKey{255.0f * luma, 128.0f + 255.0f * pb, 128.0f + 255.0f * pr};
    return CodedKey{16.0f + 219.0f * luma, 128.0f + 224.0f * pb, 128.0f + 224.0f * pr};
}

bool LumaFits(float y, const CodedKey& key, SubsampledTolerances t) { return std::fabs(y - key.y) <= t.luma; }

bool SameKey(const CodedKey& a, const CodedKey& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

// Whether chroma (cb, cr) lies within t.chroma of a mix of the letter's and the outline's chroma
// with an outline share from lo to hi.
bool MixFits(float cb, float cr, const CodedKey& letter, const CodedKey& outline, float lo, float hi,
             SubsampledTolerances t) {
    const float dx = outline.cb - letter.cb, dy = outline.cr - letter.cr;
    const float px = cb - letter.cb, py = cr - letter.cr;
    const float length2 = dx * dx + dy * dy;
    const float share = std::clamp(length2 > 0.0f ? (px * dx + py * dy) / length2 : 0.0f, lo, hi);
    const float ex = px - share * dx, ey = py - share * dy;
    return ex * ex + ey * ey <= t.chroma * t.chroma;
}

// Whether a block whose pixels' lumas fit the pair as counted holds name text of the pair:
//  - pairs whose lumas lie apart (no luma fits both within the pair's window): the block holds
//    letter and outline pixels both, and its chroma is their mix in the share the lumas count,
//    give or take t.mix;
//  - a key paired with itself (the keys both tables hold): a block of it, with its chroma;
//  - pairs whose lumas lie close: the block's chroma is a mix of the two that neither alone gives
//    (a share from t.mix to 1 - t.mix), as only letters and outline together make.
// A block of one key alone is left out (plain surfaces of key-like colours are common, name text
// is not), unless the block is a single pixel, whose chroma is its own.
bool PairFits(float cb, float cr, const CodedKey& letter, const CodedKey& outline, int letter_only, int outline_only,
              int n, float window, SubsampledTolerances t) {
    if (SameKey(letter, outline)) return MixFits(cb, cr, letter, outline, 0.0f, 0.0f, t);
    if (std::fabs(letter.y - outline.y) > 2.0f * window) {
        if (n > 1 && (letter_only == 0 || outline_only == 0)) return false;
        const float share = static_cast<float>(outline_only) / static_cast<float>(n);
        return MixFits(cb, cr, letter, outline, std::max(0.0f, share - t.mix), std::min(1.0f, share + t.mix), t);
    }
    return MixFits(cb, cr, letter, outline, t.mix, 1.0f - t.mix, t);
}

// Letters are strokes a few pixels wide with the outline on both sides.
constexpr int kStrokeLength = 5;
// Text of a key outlined in itself or in one of nearly its luma is a stroke and the outline on
// both sides of it.
constexpr int kOutlinedStrokeLength = kStrokeLength + 2;
// The share of the keys' luma contrast that a letter pixel keeps against the outline pixels at
// its stroke's ends.
constexpr float kStrokeContrast = 0.7f;

// Whether the letter pixel (x, y) lies on a stroke: along its row or its column, a run of at most
// `longest` pixels that fit the letter's luma with a pixel that fits the outline's at both
// ends. Large surfaces next to each other make long runs; name text makes short ones.
template <typename Letter, typename Outline>
bool OnStroke(const SubsampledPlanes& p, int32_t x, int32_t y, Letter&& letter, Outline&& outline,
              int longest = kStrokeLength) {
    const auto inside = [&](int32_t a, int32_t b) { return a >= 0 && b >= 0 && a < p.width && b < p.height; };
    const auto outline_at = [&](int32_t a, int32_t b) { return inside(a, b) && outline(a, b); };
    const auto stroke_along = [&](int dx, int dy) {
        int32_t back = 0, ahead = 0;
        while (inside(x - (back + 1) * dx, y - (back + 1) * dy) && letter(x - (back + 1) * dx, y - (back + 1) * dy))
            if (++back >= longest) return false;
        while (inside(x + (ahead + 1) * dx, y + (ahead + 1) * dy) && letter(x + (ahead + 1) * dx, y + (ahead + 1) * dy))
            if (++ahead >= longest) return false;
        return back + ahead + 1 <= longest && outline_at(x - (back + 1) * dx, y - (back + 1) * dy) &&
               outline_at(x + (ahead + 1) * dx, y + (ahead + 1) * dy);
    };
    return stroke_along(1, 0) || stroke_along(0, 1);
}

constexpr uint32_t kTriggerBits = 0x1FF;
constexpr int kConfirmShift = 9;

}  // namespace

YuvCoding YuvCodingOf(int colour_space, bool full_range) {
    // The table's first two entries are 2(1 - Kr) and 2(1 - Kb) scaled by 255/224 in 16.16 fixed
    // point.
    const int* t = MatrixCoefficients(colour_space);
    const float crv = static_cast<float>(t[0]) / 65536.0f * 224.0f / 255.0f;
    const float cbu = static_cast<float>(t[1]) / 65536.0f * 224.0f / 255.0f;
    return YuvCoding{1.0f - crv / 2.0f, 1.0f - cbu / 2.0f, full_range};
}

CodedKeys KeysInCoding(const YuvCoding& coding) {
    CodedKeys keys;
    for (int i = 0; i < 9; ++i) keys.trigger[i] = Code(TriggerKeys[i], coding);
    for (int i = 0; i < 11; ++i) keys.confirm[i] = Code(ConfirmKeys[i], coding);
    return keys;
}

SubsampledTolerances SubsampledTolerancesFor(int32_t luma_tolerance, int32_t chroma_tolerance) {
    // The settings are in the host's units, 4096 to full scale; code values are 255 to it.
    const auto code = [](int32_t v) { return static_cast<float>(std::clamp(v, 0, 4096)) * 255.0f / 4096.0f; };
    return SubsampledTolerances{kLumaDrift + code(luma_tolerance), kChromaDrift + code(chroma_tolerance), kMixDrift};
}

namespace {

// Calls block(x0, y0, x1, y1, cb, cr) for every chroma block of the frame, cut by its edges, in the
// rows from y_begin (a multiple of the block's height) to y_end.
template <typename Block>
void ForEachBlock(const SubsampledPlanes& p, Block&& block, int32_t y_begin = 0, int32_t y_end = INT32_MAX) {
    const int bw = 1 << p.shift_x, bh = 1 << p.shift_y;
    for (int32_t y0 = y_begin; y0 < std::min(p.height, y_end); y0 += bh) {
        const uint8_t* cb = p.cb + (y0 >> p.shift_y) * p.chroma_stride;
        const uint8_t* cr = p.cr + (y0 >> p.shift_y) * p.chroma_stride;
        const int32_t y1 = std::min(p.height, y0 + bh);
        for (int32_t x0 = 0, bx = 0; x0 < p.width; x0 += bw, ++bx)
            block(x0, y0, std::min(p.width, x0 + bw), y1, cb[bx], cr[bx]);
    }
}

}  // namespace

namespace {

// The luma window of a pair: the command's luma drift, narrowed for keys of close luma so that a
// pixel fits one key of the pair only, but never below kNarrowestWindow.
constexpr float kNarrowestWindow = 3.0f;
float PairWindow(const CodedKey& letter, const CodedKey& outline, SubsampledTolerances t) {
    return std::min(t.luma, std::max(kNarrowestWindow, std::fabs(letter.y - outline.y) / 2.0f - 1.0f));
}

// ORs into `classes` (row stride `stride`) the classes the pixels of block [x0, x1) x [y0, y1)
// get as the pair (letter, outline).
void ApplyPair(const SubsampledPlanes& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t cb, uint8_t cr,
               const CodedKey& letter, const CodedKey& outline, SubsampledTolerances t, uint8_t* classes,
               int32_t stride) {
    const float window = PairWindow(letter, outline, t);
    const auto luma = [&](int32_t x, int32_t y) { return static_cast<float>(p.luma[y * p.luma_stride + x]); };
    const auto fits_letter = [&](int32_t x, int32_t y) { return std::fabs(luma(x, y) - letter.y) <= window; };
    const auto fits_outline = [&](int32_t x, int32_t y) { return std::fabs(luma(x, y) - outline.y) <= window; };
    int letter_only = 0, outline_only = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            const bool l = fits_letter(x, y), o = fits_outline(x, y);
            if (!l && !o) return;
            letter_only += l && !o;
            outline_only += o && !l;
        }
    const int n = (x1 - x0) * (y1 - y0);
    if (!PairFits(cb, cr, letter, outline, letter_only, outline_only, n, window, t)) return;
    // Keys whose lumas lie close cannot be told apart by luma: their text is a run of pixels of
    // either with other colours at both ends, as wide as a stroke and its outline (a surface of
    // such colours makes long runs). A key outlined in itself is such a pair where its pixels
    // share their chroma; where each pixel has its own, a pixel of the key counts as the filter
    // counts it, its neighbours' trigger, with nothing else to tell a surface of it from text.
    const bool same = SameKey(letter, outline);
    const bool own_chroma = p.shift_x == 0 && p.shift_y == 0;
    const bool close = std::fabs(letter.y - outline.y) <= 2.0f * window && !(same && own_chroma);
    // On a stroke, a letter pixel is one whose luma only the letter key fits.
    const auto stroke_letter = [&](int32_t x, int32_t y) { return fits_letter(x, y) && !fits_outline(x, y); };
    const auto text = [&](int32_t x, int32_t y) { return fits_letter(x, y) || fits_outline(x, y); };
    const auto other = [&](int32_t x, int32_t y) { return !text(x, y); };
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            uint8_t& c = classes[static_cast<ptrdiff_t>(y) * stride + x];
            if (fits_outline(x, y)) c |= kCountsAsTrigger;
            if (!fits_letter(x, y)) continue;
            // The outline at a stroke's ends lies most of the way from the letter pixel's luma to
            // the outline key's: grain on a surface between the two keys' lumas fits both
            // windows in small steps, a letter and its outline differ by the keys' contrast.
            const float own = luma(x, y);
            const float towards = letter.y > outline.y ? 1.0f : -1.0f;
            const float least = kStrokeContrast * std::fabs(letter.y - outline.y);
            const auto outline_end = [&](int32_t a, int32_t b) {
                return fits_outline(a, b) && towards * (own - luma(a, b)) >= least;
            };
            const bool on_stroke = close  ? OnStroke(p, x, y, text, other, kOutlinedStrokeLength)
                                   : same ? true
                                          : OnStroke(p, x, y, stroke_letter, outline_end);
            if (on_stroke) c |= kCountsAsConfirm;
        }
}

void ClearBlock(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t* classes, int32_t stride) {
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) classes[static_cast<ptrdiff_t>(y) * stride + x] = 0;
}

}  // namespace

void SubsampledClassesPlain(const SubsampledPlanes& p, const CodedKeys& keys, SubsampledTolerances t, uint8_t* classes,
                            int32_t stride) {
    ForEachBlock(p, [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t cb, uint8_t cr) {
        ClearBlock(x0, y0, x1, y1, classes, stride);
        for (const CodedKey& letter : keys.confirm)
            for (const CodedKey& outline : keys.trigger)
                ApplyPair(p, x0, y0, x1, y1, cb, cr, letter, outline, t, classes, stride);
    });
}

SubsampledClassifier::SubsampledClassifier(const CodedKeys& keys, SubsampledTolerances t)
    : keys_(keys), tolerances_(t), chroma_pairs_(256 * 256), chroma_any_(256 * 256 / 64) {
    // A pair can only fit a block whose chroma lies near the whole line between its keys (the
    // shares PairFits allows lie on it); a little slack keeps rounding from dropping one.
    SubsampledTolerances near = t;
    near.chroma = t.chroma + 0.5f;
    for (int cb = 0; cb < 256; ++cb)
        for (int cr = 0; cr < 256; ++cr) {
            PairSet& pairs = chroma_pairs_[static_cast<size_t>(cb) * 256 + static_cast<size_t>(cr)];
            for (int k = 0; k < 11; ++k) {
                for (int o = 0; o < 9; ++o)
                    if (MixFits(static_cast<float>(cb), static_cast<float>(cr), keys.confirm[k], keys.trigger[o], 0.0f,
                                1.0f, near))
                        pairs.bits[k] |= static_cast<uint16_t>(1u << o);
                if (pairs.bits[k]) pairs.letters |= static_cast<uint16_t>(1u << k);
            }
            if (pairs.letters) {
                const size_t at = static_cast<size_t>(cb) * 256 + static_cast<size_t>(cr);
                chroma_any_[at / 64] |= uint64_t{1} << (at % 64);
            }
        }
    for (int v = 0; v < 256; ++v) {
        uint32_t bits = 0;
        for (int i = 0; i < 9; ++i)
            if (LumaFits(static_cast<float>(v), keys.trigger[i], t)) bits |= 1u << i;
        for (int i = 0; i < 11; ++i)
            if (LumaFits(static_cast<float>(v), keys.confirm[i], t)) bits |= 1u << (kConfirmShift + i);
        luma_keys_[v] = bits;
    }
}

void SubsampledClassifier::Classify(const SubsampledPlanes& p, uint8_t* classes, int32_t stride) const {
    ClassifyRows(p, classes, stride, 0, p.height);
}

void SubsampledClassifier::ClassifyRows(const SubsampledPlanes& p, uint8_t* classes, int32_t stride, int32_t y_begin,
                                        int32_t y_end) const {
    // The rows are cleared first, each in one go: a block's pairs write only its own pixels.
    for (int32_t y = y_begin; y < std::min(p.height, y_end); ++y)
        std::memset(classes + static_cast<ptrdiff_t>(y) * stride, 0, static_cast<size_t>(std::max(p.width, 0)));
    ForEachBlock(
        p,
        [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t cb, uint8_t cr) {
            const size_t chroma = static_cast<size_t>(cb) * 256 + cr;
            if (!(chroma_any_[chroma / 64] >> (chroma % 64) & 1)) return;
            const PairSet& chroma_fits = chroma_pairs_[chroma];
            uint32_t any = 0, every = ~0u;
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x) {
                    const uint32_t bits = luma_keys_[p.luma[y * p.luma_stride + x]];
                    any |= bits;
                    every &= bits;
                }
            if (!any) return;
            // Only the pairs that can explain every pixel's luma (each pair's window lies within the
            // drift that the table holds): with a letter key that no pixel fits, an outline key that
            // every pixel fits; with one that every pixel fits, any outline key; with one that some
            // fit, an outline key that some fit. Only letter keys with a pair the chroma fits.
            for (uint32_t letters = chroma_fits.letters; letters; letters &= letters - 1) {
                const int k = __builtin_ctz(letters);
                const uint32_t letter_bit = 1u << (kConfirmShift + k);
                const uint32_t pairs = chroma_fits.bits[k] & (!(any & letter_bit)    ? every & kTriggerBits
                                                              : (every & letter_bit) ? kTriggerBits
                                                                                     : any & kTriggerBits);
                for (uint32_t outlines = pairs; outlines; outlines &= outlines - 1)
                    ApplyPair(p, x0, y0, x1, y1, cb, cr, keys_.confirm[k], keys_.trigger[__builtin_ctz(outlines)],
                              tolerances_, classes, stride);
            }
        },
        y_begin, y_end);
}
