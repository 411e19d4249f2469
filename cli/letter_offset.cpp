/*
 * Judges whether letter luma agrees with the keys. Each edge is matched to the key pairs its
 * colours fit; pairs with at least half the top count are then tested, and one that passes is
 * enough.
 */
#include "cli/letter_offset.h"

#include <algorithm>
#include <cmath>
#include <vector>

bool LettersOnKey(const LeakKeys& keys, std::span<const EdgeColours> edges, double max_offset) {
    std::vector<PairBits> fitting;
    fitting.reserve(edges.size());
    std::vector<int> fits(static_cast<size_t>(keys.pairs()), 0);
    for (const EdgeColours& e : edges) {
        PairBits pairs = keys.PairsAt(e.letter_y, e.letter_cb, e.letter_cr, e.outline_y, e.outline_cb, e.outline_cr);
        fitting.push_back(pairs);
        while (pairs) {
            const int pair = pairs.First();
            pairs.Clear(pair);
            ++fits[static_cast<size_t>(pair)];
        }
    }
    const int most = fits.empty() ? 0 : *std::max_element(fits.begin(), fits.end());
    // No edge fits a pair, or there are no edges: nothing speaks against the keys.
    if (most == 0) return true;
    std::vector<uint8_t> luma;
    for (int pair = 0; pair < keys.pairs(); ++pair) {
        // With a top count of 9 a pair needs 5 fits. A pair with none stops here, so the median
        // below has a value.
        if (2 * fits[static_cast<size_t>(pair)] < most) continue;
        if (keys.Gap(pair) < kJudgedGap) return true;
        luma.clear();
        for (size_t i = 0; i < edges.size(); ++i)
            if (fitting[i].Has(pair)) luma.push_back(edges[i].letter_y);
        std::sort(luma.begin(), luma.end());
        const size_t n = luma.size();
        const double median = n % 2 ? luma[n / 2] : (luma[n / 2 - 1] + luma[n / 2]) / 2.0;
        if (std::abs(median - keys.LetterY(pair)) <= max_offset) return true;
    }
    return false;
}
