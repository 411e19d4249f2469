// Clusters of pixels joined by chains of steps of at most `reach` pixels along the row and the
// column, found run by run: the pixels of a row at most `reach` apart form a run, one cluster
// already. A run spanning columns a..b reaches every pixel of a row within reach above it that
// lies in a - reach .. b + reach (each such pixel is within reach of one of the run's, whose gaps
// are within reach), so runs, not pixels, are joined. Masking's clusters of hits and the check's
// clusters of name pixels both link their runs here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Calls join(i, j) for every pair of runs i (row y) and j (a row y - reach .. y - 1) that reach
// each other. `runs` lie row by row, left to right, each with `first` and `last`, the columns of
// its first and last pixel; row y's are runs[row_first[y]] .. runs[row_first[y + 1] - 1], for
// the h rows.
template <class Run, class Join>
void LinkRunsWithinReach(const std::vector<Run>& runs, const std::vector<uint32_t>& row_first, int32_t h, int32_t reach,
                         Join&& join) {
    for (int32_t y = 0; y < h; ++y)
        for (uint32_t i = row_first[static_cast<size_t>(y)]; i < row_first[static_cast<size_t>(y) + 1]; ++i) {
            const int32_t from = runs[i].first - reach, to = runs[i].last + reach;
            for (int32_t above = std::max(0, y - reach); above < y; ++above) {
                const auto begin = runs.begin() + row_first[static_cast<size_t>(above)];
                const auto end = runs.begin() + row_first[static_cast<size_t>(above) + 1];
                // The first run of that row that ends at or after `from`, then each that starts
                // by `to`: some pixel of each lies in from..to (its first, its last, or, its gaps
                // within reach, one between).
                auto j = std::lower_bound(begin, end, from, [](const Run& r, int32_t x) { return r.last < x; });
                for (; j != end && j->first <= to; ++j) join(i, static_cast<uint32_t>(j - runs.begin()));
            }
        }
}

// The root of run i's cluster, halving the path on the way.
inline uint32_t RunRoot(std::vector<uint32_t>& parent, uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}
