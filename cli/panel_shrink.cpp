/*
 * Shrinks an RGB24 picture by dividing the source into one box per output pixel. Each box is
 * scanned once, summing its channels while looking for mark colours, and yields either the
 * best-ranked mark found or the rounded average.
 */
#include "cli/panel_shrink.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// The first source column (or row) of output column `o`, for a shrink from `side` to `shrunk`.
int BoxStart(int o, int side, int shrunk) { return static_cast<int>(static_cast<int64_t>(o) * side / shrunk); }

}  // namespace

int ShrunkSide(int side, double scale) { return std::max(1, static_cast<int>(std::lround(side * scale))); }

ShrunkPanel ShrinkPanel(const uint8_t* rgb, int stride, int w, int h, double scale, const std::vector<uint8_t>& marks) {
    ShrunkPanel out;
    out.width = ShrunkSide(w, scale);
    out.height = ShrunkSide(h, scale);
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    const size_t mark_count = marks.size() / 3;
    for (int oy = 0; oy < out.height; ++oy) {
        // Neighbouring boxes share their borders, so a shrink leaves no gap or overlap: 10 rows to
        // 4 start at 0, 2, 5 and 7. The max keeps a box at least one row high when the scale
        // exceeds 1.
        const int y0 = BoxStart(oy, h, out.height), y1 = std::max(y0 + 1, BoxStart(oy + 1, h, out.height));
        for (int ox = 0; ox < out.width; ++ox) {
            const int x0 = BoxStart(ox, w, out.width), x1 = std::max(x0 + 1, BoxStart(ox + 1, w, out.width));
            uint64_t sum[3] = {0, 0, 0};
            size_t best = mark_count;  // the first-listed mark colour in the box
            for (int y = y0; y < y1; ++y) {
                const uint8_t* row = rgb + static_cast<ptrdiff_t>(y) * stride;
                for (int x = x0; x < x1; ++x) {
                    const uint8_t* p = row + x * 3;
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    // Only marks listed before the best so far are tried, so a later pixel can
                    // only improve the rank, and nothing is searched once best is 0.
                    for (size_t m = 0; m < best; ++m)
                        if (p[0] == marks[3 * m] && p[1] == marks[3 * m + 1] && p[2] == marks[3 * m + 2]) {
                            best = m;
                            break;
                        }
                }
            }
            uint8_t* q = &out.rgb[(static_cast<size_t>(oy) * out.width + ox) * 3];
            if (best < mark_count) {
                std::copy_n(&marks[3 * best], 3, q);
                continue;
            }
            const uint64_t count = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            // Adding half the count rounds to nearest: a sum of 7 over 4 pixels gives 2, not 1.
            for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
        }
    }
    return out;
}
