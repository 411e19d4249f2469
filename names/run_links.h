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
    // Per row within reach above, the first run that ends at or after the current run's reach:
    // a row's runs lie left to right, so it only moves right as the current run does.
    std::vector<uint32_t> cursor(static_cast<size_t>(std::max(reach, 0)));
    for (int32_t y = 0; y < h; ++y) {
        const int32_t top = std::max(0, y - reach);
        for (int32_t above = top; above < y; ++above)
            cursor[static_cast<size_t>(y - 1 - above)] = row_first[static_cast<size_t>(above)];
        for (uint32_t i = row_first[static_cast<size_t>(y)]; i < row_first[static_cast<size_t>(y) + 1]; ++i) {
            const int32_t from = runs[i].first - reach, to = runs[i].last + reach;
            for (int32_t above = top; above < y; ++above) {
                const uint32_t end = row_first[static_cast<size_t>(above) + 1];
                uint32_t& j = cursor[static_cast<size_t>(y - 1 - above)];
                // The first run of that row that ends at or after `from`, then each that starts
                // by `to`: some pixel of each lies in from..to (its first, its last, or, its gaps
                // within reach, one between).
                while (j != end && runs[j].last < from) ++j;
                for (uint32_t k = j; k != end && runs[k].first <= to; ++k) join(i, k);
            }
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
