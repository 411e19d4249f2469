/*
 * Judges a group of edges as a whole: counts the edges fitting each pair, keeps the pairs with at
 * least half the highest count, and compares the median letter luma of each one's edges with its
 * key. One match is enough, and a group that cannot be judged passes too.
 */
#include "names/letter_offset.h"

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
    if (most == 0) return true;
    // The candidates, those that fit most first: a name's own pair is usually the first.
    std::vector<int> candidates;
    for (int pair = 0; pair < keys.pairs(); ++pair) {
        // With a highest count of 9, a pair needs 5 edges. As the highest is at least 1, no
        // candidate has zero edges, so luma below is never empty.
        if (2 * fits[static_cast<size_t>(pair)] < most) continue;
        if (keys.Gap(pair) < kJudgedGap) return true;
        candidates.push_back(pair);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](int a, int b) { return fits[static_cast<size_t>(a)] > fits[static_cast<size_t>(b)]; });
    std::vector<uint8_t> luma;
    for (const int pair : candidates) {
        luma.clear();
        for (size_t i = 0; i < edges.size(); ++i)
            if (fitting[i].Has(pair)) luma.push_back(edges[i].letter_y);
        const auto middle = luma.begin() + static_cast<ptrdiff_t>(luma.size() / 2);
        std::nth_element(luma.begin(), middle, luma.end());
        double median = *middle;
        // nth_element leaves the lower half before middle: for 100, 104, 106, 110 it finds 106,
        // the largest before it is 104, and the median is 105.
        if (luma.size() % 2 == 0) median = (median + *std::max_element(luma.begin(), middle)) / 2.0;
        if (std::abs(median - keys.LetterY(pair)) <= max_offset) return true;
    }
    return false;
}
