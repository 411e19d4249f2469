#include "names/leak_detector.h"

#include <algorithm>
#include <cstdlib>

#include "names/contrast_edges.h"

namespace {

constexpr int kCellShift = 3;  // 8 x 8 samples a cell
constexpr int kEnoughInCell = 12;

}  // namespace

LeakDetector::LeakDetector(const LeakKeys& keys, LeakRules rules, ContrastRowFn contrast_row)
    : keys_(keys), rules_(rules), contrast_row_(contrast_row) {}

int LeakDetector::Run(const YuvPlanes& f, int32_t x, int32_t y, int dx, int dy, int pair, bool letter,
                      int limit) const {
    int n = 0;
    while (n <= limit && (letter ? LetterAt(f, x, y, pair) : OutlineAt(f, x, y, pair))) {
        ++n;
        x += dx;
        y += dy;
    }
    return n;
}

PairBits LeakDetector::AlongPairs(const YuvPlanes& f, PairBits pairs, int32_t lx, int32_t ly, int32_t ox,
                                  int32_t oy) const {
    if (!pairs || !Inside(f, lx, ly) || !Inside(f, ox, oy)) return PairBits{};
    // Luma first: its tables are small, the chroma table is not.
    pairs = pairs & keys_.LumaPairs(f.y[ly * f.y_stride + lx], f.y[oy * f.y_stride + ox]);
    if (!pairs) return pairs;
    const Sample l = At(f, lx, ly), o = At(f, ox, oy);
    return pairs & keys_.ChromaPairs(l.cb, l.cr) & keys_.ChromaPairs(o.cb, o.cr);
}

PairBits LeakDetector::PairsAt(const YuvPlanes& f, PairBits pairs, int32_t x, int32_t y, bool letter) const {
    if (!pairs || !Inside(f, x, y)) return PairBits{};
    const uint8_t luma = f.y[y * f.y_stride + x];
    pairs = pairs & (letter ? keys_.LetterPairs(luma) : keys_.OutlinePairs(luma));
    if (!pairs) return pairs;
    const Sample s = At(f, x, y);
    return pairs & keys_.ChromaPairs(s.cb, s.cr);
}

bool LeakDetector::OutlineThenBackground(const YuvPlanes& f, int32_t x, int32_t y, int dx, int dy, int pair) const {
    const int outline = Run(f, x, y, dx, dy, pair, false, rules_.max_outline);
    if (outline > rules_.max_outline) return false;
    return !LetterAt(f, x + dx * outline, y + dy * outline, pair);
}

void LeakDetector::TestEdge(const YuvPlanes& f, int32_t x, int32_t y, int dx, int dy, PairBits a_letter,
                            PairBits b_letter) {
    const int32_t bx = x + dx, by = y + dy;
    // Either side may be the letter.
    for (int letter_first = 1; letter_first >= 0; --letter_first) {
        PairBits pairs = letter_first ? a_letter : b_letter;
        const int32_t lx = letter_first ? x : bx, ly = letter_first ? y : by;
        const int32_t ox = letter_first ? bx : x, oy = letter_first ? by : y;
        const int sx = ox - lx, sy = oy - ly;  // from the letter towards the outline
        // The edge goes on beside itself for two more samples, on one side or the other or one on
        // each: a letter sample next to the letter sample and an outline sample next to the outline
        // sample. Specks of a textured surface rarely line up so. (For all pairs at once.)
        const int tx = sy, ty = sx;
        pairs = AlongPairs(f, pairs, lx, ly, ox, oy);  // the edge's own two samples
        const PairBits before = AlongPairs(f, pairs, lx - tx, ly - ty, ox - tx, oy - ty);
        const PairBits after = AlongPairs(f, pairs, lx + tx, ly + ty, ox + tx, oy + ty);
        if (!(before | after)) continue;
        pairs = (before & after) | AlongPairs(f, before, lx - 2 * tx, ly - 2 * ty, ox - 2 * tx, oy - 2 * ty) |
                AlongPairs(f, after, lx + 2 * tx, ly + 2 * ty, ox + 2 * tx, oy + 2 * ty);
        // A stroke: a few letter samples away from this outline, then the outline on its other
        // side. `alive` are the pairs whose letter goes on through sample k - 1.
        PairBits alive = pairs;
        for (int k = 1; k <= rules_.max_stroke && alive; ++k) {
            const int32_t fx = lx - sx * k, fy = ly - sy * k;
            const PairBits letter = PairsAt(f, alive, fx, fy, true);
            PairBits ended = PairsAt(f, alive.Without(letter), fx, fy, false);
            alive = letter;
            while (ended) {
                const int pair = ended.First();
                ended.Clear(pair);
                // An outline: on this side or the stroke's other side, a few outline samples and
                // then something other than a letter, where a speckled surface has letter colour
                // again.
                if (!OutlineThenBackground(f, ox, oy, sx, sy, pair) &&
                    !OutlineThenBackground(f, fx, fy, -sx, -sy, pair))
                    continue;
                // The outline on the stroke's other side goes on along the stroke: a speck is no
                // outline.
                if (!OutlineAt(f, fx + tx, fy + ty, pair) && !OutlineAt(f, fx - tx, fy - ty, pair)) continue;
                Record(lx, ly, ox, oy, dx != 0);
                return;
            }
        }
    }
}

void LeakDetector::Record(int32_t x, int32_t y, int32_t ox, int32_t oy, bool across_columns) {
    const int32_t index = (y >> kCellShift) * cells_w_ + (x >> kCellShift);
    Cell& c = cells_[static_cast<size_t>(index)];
    if (c.across_columns + c.across_rows == 0) {
        touched_.push_back(index);
        c.x0 = c.x1 = x;
        c.y0 = c.y1 = y;
    }
    (across_columns ? c.across_columns : c.across_rows) += 1;
    text_edges_.push_back(TextEdge{x, y, ox, oy});
    c.x0 = std::min({c.x0, x, ox});
    c.x1 = std::max({c.x1, x, ox});
    c.y0 = std::min({c.y0, y, oy});
    c.y1 = std::max({c.y1, y, oy});
}

const std::vector<LeakBox>& LeakDetector::Find(const YuvPlanes& f) {
    boxes_.clear();
    text_edges_.clear();
    const int32_t w = f.width, h = f.height;
    cells_w_ = (w + (1 << kCellShift) - 1) >> kCellShift;
    cells_h_ = (h + (1 << kCellShift) - 1) >> kCellShift;
    const size_t cell_count = static_cast<size_t>(cells_w_) * static_cast<size_t>(cells_h_);
    if (cells_.size() != cell_count) cells_.assign(cell_count, Cell{});
    touched_.clear();
    if (w <= 0 || h <= 0) return boxes_;

    const auto contrast = static_cast<uint8_t>(std::clamp(rules_.min_contrast, 0, 255));
    if (!contrast_row_) scan_.Start(f.y, f.y_stride, w, h, contrast);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = f.y + y * f.y_stride;
        const uint8_t* below = y + 1 < h ? row + f.y_stride : nullptr;
        edges_.clear();
        if (contrast_row_) {
            RowsAround around{};
            for (int k = 0; k < 5; ++k)
                around.rows[k] = (y + k - 2 >= 0 && y + k - 2 < h) ? row + (k - 2) * f.y_stride : nullptr;
            contrast_row_(around, w, contrast, edges_);
        } else {
            scan_.Row(y, edges_);
        }
        for (const uint32_t edge : edges_) {
            const auto x = static_cast<int32_t>(edge >> 1);
            // Luma first: most edges of a scene fit no pair, and go no further.
            const uint8_t ya = row[x], yb = (edge & kEdgeBelow) ? below[x] : row[x + 1];
            const PairBits within = keys_.PairsWithin(std::abs(ya - yb));
            const PairBits a_letter = keys_.LumaPairs(ya, yb) & within, b_letter = keys_.LumaPairs(yb, ya) & within;
            if (!a_letter && !b_letter) continue;
            // A cell with plenty of edges of this direction already says all it can: dense text
            // costs no more than the few edges a group needs.
            const Cell& cell = cells_[static_cast<size_t>((y >> kCellShift) * cells_w_ + (x >> kCellShift))];
            if ((edge & kEdgeBelow ? cell.across_rows : cell.across_columns) >= kEnoughInCell) continue;
            if (edge & kEdgeBelow) TestEdge(f, x, y, 0, 1, a_letter, b_letter);
            else TestEdge(f, x, y, 1, 0, a_letter, b_letter);
        }
    }
    Group(f);
    for (int32_t index : touched_) cells_[static_cast<size_t>(index)] = Cell{};
    return boxes_;
}

void LeakDetector::Group(const YuvPlanes& f) {
    for (int32_t start : touched_) {
        if (cells_[static_cast<size_t>(start)].group >= 0) continue;
        const int32_t group = static_cast<int32_t>(boxes_.size());
        int32_t across_columns = 0, across_rows = 0;
        int32_t x0 = f.width, y0 = f.height, x1 = -1, y1 = -1;
        stack_.assign(1, start);
        cells_[static_cast<size_t>(start)].group = group;
        while (!stack_.empty()) {
            const int32_t index = stack_.back();
            stack_.pop_back();
            const Cell& c = cells_[static_cast<size_t>(index)];
            across_columns += c.across_columns;
            across_rows += c.across_rows;
            x0 = std::min(x0, c.x0);
            y0 = std::min(y0, c.y0);
            x1 = std::max(x1, c.x1);
            y1 = std::max(y1, c.y1);
            const int32_t cx = index % cells_w_, cy = index / cells_w_;
            for (int32_t ny = std::max(0, cy - 1); ny <= std::min(cells_h_ - 1, cy + 1); ++ny)
                for (int32_t nx = std::max(0, cx - 1); nx <= std::min(cells_w_ - 1, cx + 1); ++nx) {
                    Cell& n = cells_[static_cast<size_t>(ny * cells_w_ + nx)];
                    if (n.group >= 0 || n.across_columns + n.across_rows == 0) continue;
                    n.group = group;
                    stack_.push_back(ny * cells_w_ + nx);
                }
        }
        // Every group takes a slot so that group numbers stay indices; the weak ones are dropped below.
        boxes_.push_back(LeakBox{x0, y0, x1 - x0 + 1, y1 - y0 + 1, across_columns + across_rows});
        if (across_columns + across_rows < rules_.min_edges || across_columns < rules_.min_each_direction ||
            across_rows < rules_.min_each_direction)
            boxes_.back().edges = -1;
    }
    DropOffKeyGroups(f);
    boxes_.erase(std::remove_if(boxes_.begin(), boxes_.end(), [](const LeakBox& b) { return b.edges < 0; }),
                 boxes_.end());
}

void LeakDetector::DropOffKeyGroups(const YuvPlanes& f) {
    // Each text edge's group is its letter sample's cell's; the edges of the groups still kept are
    // laid out group after group (a counting sort) and each group judged on its own.
    auto group_of = [&](const TextEdge& e) {
        return cells_[static_cast<size_t>((e.letter_y >> kCellShift) * cells_w_ + (e.letter_x >> kCellShift))].group;
    };
    group_starts_.assign(boxes_.size() + 1, 0);
    for (const TextEdge& e : text_edges_) {
        const int32_t group = group_of(e);
        if (boxes_[static_cast<size_t>(group)].edges >= 0) ++group_starts_[static_cast<size_t>(group) + 1];
    }
    for (size_t g = 1; g < group_starts_.size(); ++g) group_starts_[g] += group_starts_[g - 1];
    group_edges_.resize(group_starts_.back());
    group_fill_.assign(group_starts_.begin(), group_starts_.end() - 1);
    for (const TextEdge& e : text_edges_) {
        const int32_t group = group_of(e);
        if (boxes_[static_cast<size_t>(group)].edges < 0) continue;
        const Sample l = At(f, e.letter_x, e.letter_y), o = At(f, e.outline_x, e.outline_y);
        group_edges_[group_fill_[static_cast<size_t>(group)]++] = EdgeColours{l.y, l.cb, l.cr, o.y, o.cb, o.cr};
    }
    for (size_t g = 0; g < boxes_.size(); ++g) {
        const std::span<const EdgeColours> edges(group_edges_.data() + group_starts_[g],
                                                 group_starts_[g + 1] - group_starts_[g]);
        if (boxes_[g].edges >= 0 && !LettersOnKey(keys_, edges, rules_.max_letter_offset)) boxes_[g].edges = -1;
    }
}
