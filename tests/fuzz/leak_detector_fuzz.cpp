// Fuzz target for the check's detector. The input decides the picture (1 x 1 to 4096 x 2304 within
// a budget of pixels, any chroma layout, any matrix and range; 10-bit pictures as the command
// reads them, full-range BT.601 4:4:4), painted as text of key colours with outlines, blocks and
// noise on a ground, with padded rows or not. Checked on every input:
//   - the contrast scan gives each row the edges ContrastRowPlain (and the SSE2 row) gives;
//   - the detector finds the same boxes and text edges with each of the three, and again on the
//     same frame with the one the command keeps from frame to frame;
//   - every box lies inside the frame with at least LeakRules::min_edges edges, and every text
//     edge joins two neighbouring samples inside it.
// The planes end where their last row does, so AddressSanitizer catches a read past them.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

#include "masking/key_colours.h"
#include "names/contrast_edges.h"
#include "names/leak_detector.h"
#include "names/leak_keys.h"
#include "names/matrix_coefficients.h"
#include "tests/fuzz/fuzz_planes.h"

namespace {

constexpr const char* kTarget = "leak_detector_fuzz";
constexpr int64_t kMostPixels = 1 << 18;
constexpr int kBt601 = 6;  // AVCOL_SPC_SMPTE170M

void Check(bool ok, const char* what) {
    if (!ok) fuzz::Fail(kTarget, what);
}

// The keys and the detector the command keeps while the matrix and range stay the same: built
// once per matrix and range here, as their tables cost more than a small run.
struct Kept {
    LeakKeys keys;
    LeakDetector detector;
    explicit Kept(PlaneColours colours) : keys(colours), detector(keys) {}
};
Kept& KeptFor(PlaneColours colours) {
    static std::map<std::pair<const int*, bool>, std::unique_ptr<Kept>> kept;
    auto& k = kept[{MatrixCoefficients(colours.colour_space), colours.full_range}];
    if (!k) k = std::make_unique<Kept>(colours);
    return *k;
}

bool SameBoxes(const std::vector<LeakBox>& a, const std::vector<LeakBox>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const LeakBox& p, const LeakBox& q) {
        return p.x == q.x && p.y == q.y && p.w == q.w && p.h == q.h && p.edges == q.edges;
    });
}
bool SameEdges(const std::vector<TextEdge>& a, const std::vector<TextEdge>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TextEdge& p, const TextEdge& q) {
        return p.letter_x == q.letter_x && p.letter_y == q.letter_y && p.outline_x == q.outline_x &&
               p.outline_y == q.outline_y;
    });
}

void CheckScan(const YuvPlanes& f, uint8_t threshold) {
    ContrastScan scan;
    scan.Start(f.y, f.y_stride, f.width, f.height, threshold);
    std::vector<uint32_t> scanned, plain, sse2;
    for (int32_t y = 0; y < f.height; ++y) {
        RowsAround around{};
        for (int k = 0; k < 5; ++k)
            around.rows[k] = (y + k - 2 >= 0 && y + k - 2 < f.height) ? f.y + (y + k - 2) * f.y_stride : nullptr;
        scanned.clear(), plain.clear(), sse2.clear();
        scan.Row(y, scanned);
        ContrastRowPlain(around, f.width, threshold, plain);
        Check(scanned == plain, "the contrast scan differs from the plain row");
#if defined(__SSE2__)
        ContrastRowSse2(around, f.width, threshold, sse2);
        Check(sse2 == plain, "the SSE2 row differs from the plain row");
#endif
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::Geometry g;
    if (!fuzz::PickSize(in, kMostPixels, g.width, g.height)) return -1;
    fuzz::PickLayout(in, g);
    PlaneColours colours{in.ConsumeIntegralInRange<int>(-1, 18), in.ConsumeBool()};
    const int depth = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 10 : 8;
    if (depth == 10) g.shift_x = g.shift_y = 0, colours = PlaneColours{kBt601, true};
    const int padding = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? in.ConsumeIntegralInRange<int>(1, 40) : 0;
    const uint8_t threshold = in.ConsumeIntegral<uint8_t>();

    Kept& kept = KeptFor(colours);
    fuzz::Palette palette;
    for (const KeyColour& k : ConfirmKeys) {
        const PlaneSample s = KeyAsSample(k.y, k.cb, k.cr, colours);
        palette.letters.push_back({s.y, s.cb, s.cr});
    }
    for (const KeyColour& k : TriggerKeys) {
        const PlaneSample s = KeyAsSample(k.y, k.cb, k.cr, colours);
        palette.outlines.push_back({s.y, s.cb, s.cr});
    }
    fuzz::Bytes bytes{in, in.ConsumeIntegral<uint32_t>() | 1u};
    const fuzz::Picture picture = fuzz::Paint(bytes, g.width, g.height, palette);
    const fuzz::Planes decoded = fuzz::Decode(bytes, picture, g, depth, padding);
    YuvPlanes f;
    f.width = g.width, f.height = g.height;
    f.y = decoded.y.data(), f.cb = decoded.cb.data(), f.cr = decoded.cr.data();
    f.y_stride = decoded.y_stride, f.cb_stride = f.cr_stride = decoded.chroma_stride;
    f.shift_x = g.shift_x, f.shift_y = g.shift_y;

    CheckScan(f, threshold);

    const std::vector<LeakBox> boxes = kept.detector.Find(f);
    const std::vector<TextEdge> edges = kept.detector.text_edges();
    for (const LeakBox& b : boxes)
        Check(b.x >= 0 && b.y >= 0 && b.w > 0 && b.h > 0 && b.x + b.w <= f.width && b.y + b.h <= f.height &&
                  b.edges >= LeakRules{}.min_edges,
              "a box outside the frame or with too few edges");
    for (const TextEdge& e : edges)
        Check(e.letter_x >= 0 && e.letter_y >= 0 && e.letter_x < f.width && e.letter_y < f.height && e.outline_x >= 0 &&
                  e.outline_y >= 0 && e.outline_x < f.width && e.outline_y < f.height &&
                  std::abs(e.letter_x - e.outline_x) + std::abs(e.letter_y - e.outline_y) == 1,
              "a text edge outside the frame or between samples apart");

    LeakDetector plain(kept.keys, LeakRules{}, ContrastRowPlain);
    Check(SameBoxes(plain.Find(f), boxes) && SameEdges(plain.text_edges(), edges),
          "the plain contrast rows find other text");
#if defined(__SSE2__)
    LeakDetector sse2(kept.keys, LeakRules{}, ContrastRowSse2);
    Check(SameBoxes(sse2.Find(f), boxes) && SameEdges(sse2.text_edges(), edges),
          "the SSE2 contrast rows find other text");
#endif
    Check(SameBoxes(kept.detector.Find(f), boxes) && SameEdges(kept.detector.text_edges(), edges),
          "the same frame again finds other text");
    return 0;
}
