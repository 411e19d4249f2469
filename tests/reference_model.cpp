/*
 * Recomputes the filter's result for one frame by running its steps in a fixed order over two byte
 * maps, one of cells and one of row flags. Cells go from candidate to hit, and each hit then
 * writes a block of codes; the row flags let confirming, block writing and pairing skip rows with
 * nothing to do. Pairing and the chat band rewrite codes through a shifted view, and painting
 * turns the final codes into pixels. Each step depends on the codes left by those before it, so
 * the order cannot change.
 */
#include "tests/reference_model.h"

#include <algorithm>
#include <cstdlib>

#include "masking/mark_codes.h"

namespace {

// Key colours, from the tables of the detection rules.
constexpr int64_t kTriggers[9][3] = {{0, 0, 0},          {825, 594, -211}, {467, 334, -116},
                                     {1403, -493, -452}, {441, 276, -213}, {685, 456, -272},
                                     {1499, 15, -382},   {2056, 0, 0},     {1490, -497, 300}};
constexpr int64_t kConfirms[11][3] = {{4096, 0, 0},      {1662, 276, -213},  {3084, -1, -1},   {2968, -996, 609},
                                      {2236, -753, 456}, {2441, -372, 1100}, {2998, 30, -764}, {2259, 21, -581},
                                      {1499, 15, -382},  {2056, 0, 0},       {1490, -497, 300}};

// Both limits are inclusive, and all three channels must fit the same key. A negative tolerance
// matches nothing, since an absolute difference is never below 0.
template <int N>
bool Matches(PixelYC p, const int64_t (&keys)[N][3], int64_t luma_tol, int64_t chroma_tol) {
    for (const auto& k : keys) {
        const int64_t dy = p.y - k[0], dcb = p.cb - k[1], dcr = p.cr - k[2];
        if (std::max(dy, -dy) <= luma_tol && std::max(dcb, -dcb) <= chroma_tol && std::max(dcr, -dcr) <= chroma_tol)
            return true;
    }
    return false;
}

// Mode 1 needs no entry: blocks and the band carry MarkBlur for it, so painting does not use this
// colour.
PixelYC Colour(int32_t mode) {
    if (mode == 2) return {565, 297, -232};
    if (mode == 4) return {4096, 0, 0};
    if (mode == 5) return {1692, 1357, 1715};
    return {0, 0, 0};  // black, and every value outside 1..5
}

// Keeps the low 16 bits and reads them as signed: 65548 becomes 12, and -32769 becomes 32767.
int16_t Read16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

// Bytes at any linear position within a span far larger than any rule reaches; a position outside
// the span stops the run.
struct UnboundedBytes {
    int64_t first;
    std::vector<uint8_t> bytes;
    int64_t* lowest;
    UnboundedBytes(int64_t first_, int64_t last, int64_t* lowest_)
        : first(first_), bytes(static_cast<size_t>(last - first_ + 1), MarkNone), lowest(lowest_) {}
    size_t Index(int64_t p) const {
        if (p < first || p >= first + static_cast<int64_t>(bytes.size())) std::abort();
        *lowest = std::min(*lowest, p);
        return static_cast<size_t>(p - first);
    }
    uint8_t Get(int64_t p) const { return bytes[Index(p)]; }
    void Set(int64_t p, uint8_t v) { bytes[Index(p)] = v; }
};

}  // namespace

ReferenceRun ReferenceFilter(const std::vector<PixelYC>& edit, int32_t w, int32_t h, int32_t max_w, int32_t max_h,
                             const SettingValues& s) {
    ReferenceRun run;
    run.result.assign(static_cast<size_t>(max_w) * max_h, kUntouched);
    int64_t unused_lowest = 0;
    const int64_t mw = max_w;
    // Every rule reaches at most a few dozen rows or positions beyond the frame.
    const int64_t slack = 64 * (mw + 64);
    UnboundedBytes cells(-slack, int64_t{h} * mw + slack, &run.lowest_position);
    // Row flags report to a separate minimum, so row numbers do not mix with cell positions in
    // lowest_position.
    UnboundedBytes flags(-slack, int64_t{h} + slack, &unused_lowest);
    auto pixel = [&](int64_t x, int64_t y) { return edit[static_cast<size_t>(y * mw + x)]; };
    const int64_t luma_tol = s[LumaTolerance], chroma_tol = s[ChromaTolerance];

    // Triggers: the eight neighbours by linear offset, and three row flags.
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            if (!Matches(pixel(x, y), kTriggers, luma_tol, chroma_tol)) continue;
            // Offsets are linear, so neighbours wrap between rows: with max_w 47, the left
            // neighbour of (0, 3) is position 140, which is (46, 2). The trigger's own cell is not
            // set here.
            for (int64_t d : {-mw - 1, -mw, -mw + 1, int64_t{-1}, int64_t{1}, mw - 1, mw, mw + 1})
                cells.Set(y * mw + x + d, MarkCandidate);
            for (int64_t r = y - 1; r <= y + 1; ++r) flags.Set(r, MarkCandidate);
        }

    // Name strip: bounds in 16 bits, a top or left below 0 counting as 0.
    {
        const int16_t top = std::max<int16_t>(Read16(s[NameFieldY]), 0);
        // The sum is cut back to 16 bits: a top of 32750 gives 32770, which wraps to -32766 and
        // leaves the strip empty.
        const int16_t end = std::min<int16_t>(static_cast<int16_t>(top + 20), static_cast<int16_t>(h));
        const int16_t left = std::min<int16_t>(std::max<int16_t>(Read16(s[NameFieldX]), 0), static_cast<int16_t>(w));
        for (int64_t r = top; r < end; ++r) {
            for (int64_t c = left; c < w; ++c) cells.Set(r * mw + c, MarkCandidate);
            flags.Set(r, MarkCandidate);
        }
    }

    // Confirm.
    for (int64_t y = 0; y < h; ++y) {
        if (flags.Get(y) != MarkCandidate) continue;
        for (int64_t x = 0; x < w; ++x)
            if (cells.Get(y * mw + x) == MarkCandidate && Matches(pixel(x, y), kConfirms, luma_tol, chroma_tol)) {
                cells.Set(y * mw + x, MarkHit);
                flags.Set(y, MarkHit);
            }
    }

    // Blocks: 10 runs of 10 positions above and left of each hit.
    const int32_t type = s[Type], fill1 = s[Fill1], fill2 = s[Fill2];
    const uint8_t block = type != 1 ? MarkPending : fill1 == 1 ? MarkBlur : MarkFill1;
    for (int64_t k = 0; k < h; ++k) {
        // A block lies wholly before row k in linear order, so it can overwrite hits already
        // handled but none still to be visited.
        if (flags.Get(k) != MarkHit) continue;
        for (int64_t l = 0; l < w; ++l) {
            if (cells.Get(k * mw + l) != MarkHit) continue;
            for (int64_t m = 0; m < 10; ++m) {
                for (int64_t i = 0; i < 10; ++i) cells.Set((k - 10 + m) * mw + l - 10 + i, block);
                flags.Set(k - 10 + m, block);
            }
        }
    }

    // From here on, view position q is map position q - 5 * max_w - 5, view flag y is flag y - 5.
    auto view = [&](int64_t q) { return q - 5 * mw - 5; };
    if (type != 1) {
        const uint8_t pair = fill1 == 1 ? MarkBlur : MarkFill1;
        const int64_t distance = type == 3 ? 11 * mw + 25 : 25;
        // Scanning backwards reaches a cell before its partner, which lies at a lower position and
        // must still be pending. With blocks at columns 20, 45 and 70, 70 pairs with 45 and then
        // 45 with 20; a forward scan would convert 45 first and leave 70 without a partner.
        for (int64_t y = h; y >= 1; --y) {
            if (flags.Get(y - 5) != MarkPending) continue;
            for (int64_t x = w; x >= 1; --x) {
                const int64_t q = view(y * mw + x);
                if (cells.Get(q) == MarkPending && cells.Get(q - distance) == MarkPending) {
                    cells.Set(q, pair);
                    flags.Set(y - 5, pair);
                    ++run.pair_conversions;
                }
            }
        }
    }

    // Chat band.
    {
        const uint8_t band = fill2 == 1 ? MarkBlur : MarkFill2;
        const int64_t top = std::min<int64_t>(std::max<int16_t>(Read16(s[ChatY]), 0), h);
        // Unlike the top, the width is not raised to 0; a negative one just leaves the loop empty.
        const int64_t width = std::min<int64_t>(Read16(s[ChatX]), w);
        for (int64_t y = top; y < h; ++y)
            for (int64_t x = 0; x < width; ++x) cells.Set(view(y * mw + x), band);
    }

    // Paint.
    auto blur = [&](int64_t x, int64_t y) {
        // The seed of 2000 counts as one sample, so a full set of 20 samples at luma 100 gives
        // 4000 / 21 = 190. Division truncates towards zero.
        int64_t sy = 2000, scb = 0, scr = 0, n = 1;
        auto add = [&](int64_t from) {
            for (int64_t r = from; r < from + 10; ++r) {
                const PixelYC p = pixel(x, r);
                if (p.y == 4096) continue;
                sy += p.y, scb += p.cb, scr += p.cr, ++n;
            }
        };
        // The windows are rows y - 20 to y - 11 and y + 10 to y + 19, each used only if it fits
        // whole. In a 38-row frame row 19 has neither, so only the seed remains.
        if (y >= 20) add(y - 20);
        if (y + 20 <= h) add(y + 10);
        return PixelYC{static_cast<int16_t>(sy / n), static_cast<int16_t>(scb / n), static_cast<int16_t>(scr / n)};
    };
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            // Other codes, such as a pending cell that found no partner, leave the pixel as it
            // was.
            const uint8_t code = cells.Get(view(y * mw + x));
            PixelYC out = pixel(x, y);
            if (code == MarkBlur) out = blur(x, y);
            if (code == MarkFill1) out = Colour(fill1);
            if (code == MarkFill2) out = Colour(fill2);
            run.result[static_cast<size_t>(y * mw + x)] = out;
        }
    return run;
}
