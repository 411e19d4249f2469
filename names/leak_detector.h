// Finding name-like text that is still visible in a decoded frame: light letters in a confirm
// colour edged by a thin outline in a trigger colour, as the filter's detection would find them,
// and the forms a lossy recording gives them.
//
// The test is on structure as well as colour. A luma edge between two samples that may be a
// letter and its outline (LeakKeys: luma near each key, chroma near the segment between the two
// keys' chroma, as 4:2:0 mixes them) is an edge of text when
// - the edge goes on along itself for two more samples (contrast_edges.h asks the same of the
//   luma step before any colour is looked at);
// - the letter side is a stroke: at most a few letter samples across, then the outline again,
//   and that outline goes on along the stroke too;
// - on one side of the stroke the outline is thin: a few outline samples, then something that is
//   not the letter (where a speckled surface of letter colour would go on).
// The edges are counted in 8 x 8 cells; cells that touch form a group, and a group with enough
// edges, some across rows and some across columns, whose letters lie on a key colour as a whole
// (letter_offset.h: the median luma of its letter samples near a key's), is reported as a box.
// A flat fill has no edges; a filled block's border has no stroke; text without an outline has
// no outline beyond its stroke; a vertical blur keeps the columns of the text it covers but has
// no edges across rows inside it; near-white text a few steps off white stays off as a whole.
//
// Not found: text whose letters have nearly the colour of the ground just outside the outline
// (the outline is then not thin against it), strokes wider than max_stroke, and key pairs too
// close in luma (LeakKeys::kMinPairGap).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "names/contrast_edges.h"
#include "names/leak_keys.h"
#include "names/letter_offset.h"

// An 8-bit planar Y'CbCr frame; chroma planes `shift_x` and `shift_y` times halved.
struct YuvPlanes {
    int32_t width = 0, height = 0;
    const uint8_t* y = nullptr;
    const uint8_t* cb = nullptr;
    const uint8_t* cr = nullptr;
    ptrdiff_t y_stride = 0, cb_stride = 0, cr_stride = 0;
    int shift_x = 0, shift_y = 0;
};

// A text edge: a letter sample beside an outline sample.
struct TextEdge {
    int32_t letter_x, letter_y, outline_x, outline_y;
};

struct LeakBox {
    int32_t x, y, w, h;
    int32_t edges;  // text edges found inside (name pixels, for the learned detector): how sure the finding is
    // The learned detector's: name pixels it is sure of, its strongest logit over the threshold,
    // its luma steps down per thousand along (NameCluster::DownPerMille), and the rows its name
    // pixels span (the box is that of the sure ones).
    int32_t sure = 0, peak = 0, down_per_mille = 0, cluster_height = 0;
};

// What counts as text; the defaults are what the tool uses.
struct LeakRules {
    int min_contrast = 12;           // luma steps between a letter sample and its outline sample, and at
                                     // least half the step between the pair's keys
    int max_stroke = 6;              // a stroke at most this many samples across
    int max_outline = 3;             // an outline at most this many, then something other than a letter
    int min_edges = 8;               // text edges in a group
    int min_each_direction = 1;      // of them across rows and across columns each
    double max_letter_offset = 4.0;  // 8-bit luma steps between a group's median letter sample and
                                     // its key (LettersOnKey)
};

class LeakDetector {
public:
    // `contrast_row` scans the edges row by row with that version (the tests compare them); by
    // default a ContrastScan does, each row's steps worked out once.
    explicit LeakDetector(const LeakKeys& keys, LeakRules rules = {}, ContrastRowFn contrast_row = nullptr);

    // The boxes around name-like text, in frame pixels; valid until the next call.
    const std::vector<LeakBox>& Find(const YuvPlanes& frame);
    // The text edges Find counted (up to a few per cell and direction, where dense text has
    // more), for a caller that asks which pixels of a box are the name's; valid until the next call.
    const std::vector<TextEdge>& text_edges() const { return text_edges_; }

private:
    struct Cell {
        int32_t across_columns = 0, across_rows = 0;
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bounds of the edges' samples, inclusive
        int32_t group = -1;
    };

    struct Sample {
        uint8_t y, cb, cr;
    };
    Sample At(const YuvPlanes& f, int32_t x, int32_t y) const {
        return Sample{f.y[y * f.y_stride + x], f.cb[(y >> f.shift_y) * f.cb_stride + (x >> f.shift_x)],
                      f.cr[(y >> f.shift_y) * f.cr_stride + (x >> f.shift_x)]};
    }
    // Samples from (x, y) in steps (dx, dy) whose luma may be pair `pair`'s letter (or outline),
    // counted up to `limit` + 1.
    int Run(const YuvPlanes& f, int32_t x, int32_t y, int dx, int dy, int pair, bool letter, int limit) const;
    bool Inside(const YuvPlanes& f, int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < f.width && y < f.height;
    }
    // Whether the sample at (x, y) may be pair `pair`'s letter (or outline): its luma near the key's
    // and its chroma near the pair's segment.
    bool LetterAt(const YuvPlanes& f, int32_t x, int32_t y, int pair) const {
        return Inside(f, x, y) && keys_.LetterLuma(pair, f.y[y * f.y_stride + x]) && ChromaFits(f, x, y, pair);
    }
    bool OutlineAt(const YuvPlanes& f, int32_t x, int32_t y, int pair) const {
        return Inside(f, x, y) && keys_.OutlineLuma(pair, f.y[y * f.y_stride + x]) && ChromaFits(f, x, y, pair);
    }
    bool ChromaFits(const YuvPlanes& f, int32_t x, int32_t y, int pair) const {
        const Sample s = At(f, x, y);
        return keys_.ChromaPairs(s.cb, s.cr).Has(pair);
    }
    // Those of `pairs` whose letter (or outline) the sample at (x, y) may be.
    PairBits PairsAt(const YuvPlanes& f, PairBits pairs, int32_t x, int32_t y, bool letter) const;
    // Those of `pairs` whose letter the sample at (lx, ly) and whose outline the one at (ox, oy)
    // may be.
    PairBits AlongPairs(const YuvPlanes& f, PairBits pairs, int32_t lx, int32_t ly, int32_t ox, int32_t oy) const;
    // From (x, y) in steps (dx, dy): at most max_outline samples of pair `pair`'s outline, then
    // one that may not be its letter (or the frame's edge).
    bool OutlineThenBackground(const YuvPlanes& f, int32_t x, int32_t y, int dx, int dy, int pair) const;
    // The edge from (x, y) to (x + dx, y + dy), with the pairs its luma fits either way round.
    void TestEdge(const YuvPlanes& f, int32_t x, int32_t y, int dx, int dy, PairBits a_letter, PairBits b_letter);
    void Record(int32_t x, int32_t y, int32_t ox, int32_t oy, bool across_columns);
    void Group(const YuvPlanes& f);
    // Drops the groups whose letters lie off every key colour as a whole.
    void DropOffKeyGroups(const YuvPlanes& f);

    const LeakKeys& keys_;
    LeakRules rules_;
    ContrastRowFn contrast_row_;
    ContrastScan scan_;
    std::vector<uint32_t> edges_;
    int32_t cells_w_ = 0, cells_h_ = 0;
    std::vector<Cell> cells_;
    std::vector<int32_t> touched_;
    std::vector<int32_t> stack_;
    std::vector<LeakBox> boxes_;
    std::vector<TextEdge> text_edges_;
    // For DropOffKeyGroups: the kept groups' edges, group after group, group g's from
    // group_starts_[g] to group_starts_[g + 1].
    std::vector<EdgeColours> group_edges_;
    std::vector<size_t> group_starts_, group_fill_;
};
