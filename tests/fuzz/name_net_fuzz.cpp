// Fuzz target for the learned name detector with its shipped weights. The input decides the
// picture (1 x 1 to 4096 x 2304 within a budget of pixels, chroma shifts 0 to 2 either way, 8 or
// 10 bits, any matrix and range), painted as text of key colours with outlines, blocks and noise
// on a ground, with padded rows or not. Checked on every input:
//   - MakeCanonicalPlanes refuses exactly the layouts it does not take (a shift above 1; those
//     go on widened to 4:2:0 by repeating samples, as the command widens them) and otherwise
//     gives planes of the sizes docs/name-net.md gives; in BT.601 limited range their luma is the
//     frame's, the last column and row repeated, and their chroma each layout's mean;
//   - the candidates are the blocks the candidate test passes, worked out pixel by pixel here;
//   - the detector's logits are the dense network's at every candidate and kNoNameLogit
//     elsewhere, the same with every kernel selection the processor runs (the plain one on
//     pictures of up to kMostPlainBlocks blocks), and the same when the block rows are done in
//     bands in any order; the counts add up to the blocks and the candidates;
//   - the command's class plane (LearnedClasses, on the frame's own planes, on three threads) sets
//     both classes exactly where the logits reach the threshold, and nothing past a row.
// The planes end where their last row does, so AddressSanitizer catches a read past them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "masking/class_detection.h"
#include "masking/cpu_features.h"
#include "names/band_workers.h"
#include "names/learned_classes.h"
#include "names/name_net.h"
#include "names/name_planes.h"
#include "names/subsampled_classes.h"
#include "tests/fuzz/fuzz_planes.h"

namespace {

constexpr const char* kTarget = "name_net_fuzz";
// The network costs about ten thousand multiply-adds a block, and runs densely for reference.
constexpr int64_t kMostPixels = 1 << 16;
constexpr int64_t kMostPlainBlocks = 256;

void Check(bool ok, const char* what) {
    if (!ok) fuzz::Fail(kTarget, what);
}

// The candidate test of one pixel of the canonical luma, its neighbours within the planes.
bool CandidatePixelPasses(const CanonicalPlanes& p, int32_t x, int32_t y, const NameNetWeights& t) {
    const int32_t w = 2 * p.blocks_w, h = 2 * p.blocks_h;
    const auto at = [&](int32_t nx, int32_t ny) {
        return int32_t{p.y_row(std::clamp(ny, 0, h - 1))[std::clamp(nx, 0, w - 1)]};
    };
    const int32_t own = at(x, y);
    int32_t least = own;
    for (int32_t ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
        for (int32_t nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx) least = std::min(least, at(nx, ny));
    if (own < t.ymin || own - least < t.cmin) return false;
    if (t.ridge_reach == 0) return true;
    int32_t left = 255, right = 255, up = 255, down = 255;
    for (int32_t d = 1; d <= t.ridge_reach; ++d) {
        left = std::min(left, at(x - d, y)), right = std::min(right, at(x + d, y));
        up = std::min(up, at(x, y - d)), down = std::min(down, at(x, y + d));
    }
    return own - std::max(left, right) >= t.ridge_min || own - std::max(up, down) >= t.ridge_min;
}

// The candidate test of one block: a pixel of its own passes, or with the spread, one of a
// block beside it within the planes.
bool CandidateBlock(const CanonicalPlanes& p, int32_t bx, int32_t by, const NameNetWeights& t) {
    for (int32_t ny = std::max(0, by - t.spread); ny <= std::min(p.blocks_h - 1, by + t.spread); ++ny)
        for (int32_t nx = std::max(0, bx - t.spread); nx <= std::min(p.blocks_w - 1, bx + t.spread); ++nx)
            for (int32_t q = 0; q < 4; ++q)
                if (CandidatePixelPasses(p, 2 * nx + (q & 1), 2 * ny + (q >> 1), t)) return true;
    return false;
}

void CheckCanonical(const NamePlanes& in, const CanonicalPlanes& out, bool identity) {
    const int32_t bw = (in.width + 1) / 2, bh = (in.height + 1) / 2;
    Check(out.width == in.width && out.height == in.height && out.blocks_w == bw && out.blocks_h == bh &&
              out.y.size() == size_t(4) * size_t(bw) * size_t(bh) && out.u.size() == size_t(bw) * size_t(bh) &&
              out.v.size() == out.u.size(),
          "canonical planes of the wrong size");
    if (!identity) return;
    for (int32_t y = 0; y < 2 * bh; ++y)
        for (int32_t x = 0; x < 2 * bw; ++x)
            Check(out.y_row(y)[x] == in.y[std::min(y, in.height - 1) * in.y_stride + std::min(x, in.width - 1)],
                  "BT.601 limited luma not copied, its last column and row repeated");
    const int32_t cw = (in.width + (1 << in.chroma_shift_x) - 1) >> in.chroma_shift_x;
    const int32_t ch = (in.height + (1 << in.chroma_shift_y) - 1) >> in.chroma_shift_y;
    const auto mean = [&](const uint8_t* plane, ptrdiff_t stride, int32_t bx, int32_t by) {
        // The samples of the block in the layout, the plane's last column and row repeated.
        const int32_t nx = in.chroma_shift_x ? 1 : 2, ny = in.chroma_shift_y ? 1 : 2;
        int32_t sum = 0;
        for (int32_t j = 0; j < ny; ++j)
            for (int32_t i = 0; i < nx; ++i)
                sum += plane[std::min(by * ny + j, ch - 1) * stride + std::min(bx * nx + i, cw - 1)];
        return (sum + nx * ny / 2) / (nx * ny);
    };
    for (int32_t by = 0; by < bh; ++by)
        for (int32_t bx = 0; bx < bw; ++bx) {
            Check(out.u[size_t(by) * size_t(bw) + size_t(bx)] == mean(in.u, in.u_stride, bx, by) &&
                      out.v[size_t(by) * size_t(bw) + size_t(bx)] == mean(in.v, in.v_stride, bx, by),
                  "BT.601 limited chroma not the layout's mean");
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::Geometry g;
    if (!fuzz::PickSize(in, kMostPixels, g.width, g.height)) return -1;
    fuzz::PickLayout(in, g);
    // BT.601 limited range exactly (the planes copied), or a coding as the command reads it.
    const bool canonical = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    const int colour_space = in.ConsumeIntegralInRange<int>(-1, 18);
    const bool full_range = in.ConsumeBool();
    const YuvCoding coding = YuvCodingOf(colour_space, full_range);
    const YcbcrCoding ycbcr = canonical ? kBt601Limited : YcbcrCodingOf(colour_space, full_range);
    const int depth = in.ConsumeBool() ? 10 : 8;
    const int padding = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? in.ConsumeIntegralInRange<int>(1, 40) : 0;

    fuzz::Palette palette;
    const CodedKeys keys = KeysInCoding(canonical ? YuvCoding{} : coding);
    for (const CodedKey& k : keys.confirm) palette.letters.push_back({k.y, k.cb, k.cr});
    for (const CodedKey& k : keys.trigger) palette.outlines.push_back({k.y, k.cb, k.cr});
    fuzz::Bytes bytes{in, in.ConsumeIntegral<uint32_t>() | 1u};
    const fuzz::Picture picture = fuzz::Paint(bytes, g.width, g.height, palette);
    const fuzz::Planes decoded = fuzz::Decode(bytes, picture, g, depth, padding);
    NamePlanes planes;
    planes.y = decoded.y.data(), planes.u = decoded.cb.data(), planes.v = decoded.cr.data();
    planes.y_stride = decoded.y_stride, planes.u_stride = planes.v_stride = decoded.chroma_stride;
    planes.width = g.width, planes.height = g.height;
    planes.chroma_shift_x = g.shift_x, planes.chroma_shift_y = g.shift_y;
    planes.coding = ycbcr;

    CanonicalPlanes canonical_planes;
    std::vector<uint8_t> wide_u, wide_v;
    const bool taken = MakeCanonicalPlanes(planes, canonical_planes);
    Check(taken == (g.shift_x <= 1 && g.shift_y <= 1), "a layout taken or refused against the rules");
    if (!taken) {
        Check(canonical_planes.y.empty() && canonical_planes.u.empty() && canonical_planes.blocks_w == 0,
              "refused planes left filled");
        // The command widens coarser chroma to 4:2:0 first, each sample repeated: the sample whose
        // block holds the first pixel of each 4:2:0 block.
        const int32_t sx = std::min(g.shift_x, 1), sy = std::min(g.shift_y, 1);
        const int32_t ww = (g.width + (1 << sx) - 1) >> sx, wh = (g.height + (1 << sy) - 1) >> sy;
        wide_u.resize(size_t(ww) * size_t(wh)), wide_v.resize(wide_u.size());
        for (int32_t y = 0; y < wh; ++y)
            for (int32_t x = 0; x < ww; ++x) {
                const ptrdiff_t from = ((y << sy) >> g.shift_y) * planes.u_stride + ((x << sx) >> g.shift_x);
                wide_u[size_t(y) * size_t(ww) + size_t(x)] = planes.u[from];
                wide_v[size_t(y) * size_t(ww) + size_t(x)] = planes.v[from];
            }
        NamePlanes wide = planes;
        wide.u = wide_u.data(), wide.v = wide_v.data(), wide.u_stride = wide.v_stride = ww;
        wide.chroma_shift_x = sx, wide.chroma_shift_y = sy;
        Check(MakeCanonicalPlanes(wide, canonical_planes), "the widened planes refused");
    } else {
        CheckCanonical(planes, canonical_planes, canonical);
    }

    static const NameNet net;
    const NameNetWeights& weights = net.weights();
    NameLogits dense, sparse;
    const NameBandCounts dense_counts = net.Detect(canonical_planes, dense, NameEvaluation::Everywhere);
    const NameBandCounts counts = net.Detect(canonical_planes, sparse);
    const int32_t bw = canonical_planes.blocks_w, bh = canonical_planes.blocks_h;
    Check(sparse.blocks_w == bw && sparse.blocks_h == bh &&
              sparse.logits.size() == size_t(4) * size_t(bw) * size_t(bh) &&
              sparse.candidates.size() == size_t(bw) * size_t(bh),
          "logits of the wrong size");
    int64_t candidates = 0;
    for (int32_t by = 0; by < bh; ++by)
        for (int32_t bx = 0; bx < bw; ++bx) {
            const bool candidate = CandidateBlock(canonical_planes, bx, by, weights);
            Check(sparse.candidates[size_t(by) * size_t(bw) + size_t(bx)] == (candidate ? 1 : 0),
                  "a candidate differs from the candidate test");
            candidates += candidate;
            for (int32_t y = 2 * by; y < 2 * by + 2; ++y)
                for (int32_t x = 2 * bx; x < 2 * bx + 2; ++x) {
                    Check(dense.At(x, y) != kNoNameLogit || !candidate, "the dense network gave no logit");
                    Check(sparse.At(x, y) == (candidate ? dense.At(x, y) : kNoNameLogit),
                          "the detector differs from the dense network at a candidate, or gave one elsewhere");
                }
        }
    Check(counts.blocks == int64_t{bw} * bh && dense_counts.blocks == counts.blocks && counts.candidates == candidates,
          "the counts do not add up to the blocks and the candidates");

    // Every kernel selection (the plain kernels on small pictures only: they take most of a run),
    // and bands of block rows in an order the input picks.
    const uint32_t features = CpuFeatures();
    for (const NameKernelSelection& selection : NameKernelSelections()) {
        if ((selection.features & features) != selection.features) continue;
        if (selection.features == 0 && int64_t{bw} * bh > kMostPlainBlocks) continue;
        NameLogits forced;
        net.Detect(canonical_planes, forced, NameEvaluation::Candidates, selection.kernels());
        Check(forced.logits == sparse.logits && forced.candidates == sparse.candidates,
              "a kernel selection gives other logits");
    }
    const int32_t band = 1 + bytes.Below(std::max(1, bh));
    const int32_t bands = (bh + band - 1) / band;
    std::vector<int32_t> order(static_cast<size_t>(bands));
    for (int32_t b = 0; b < bands; ++b) order[size_t(b)] = b;
    for (int32_t b = bands - 1; b > 0; --b) std::swap(order[size_t(b)], order[size_t(bytes.Below(b + 1))]);
    NameLogits banded;
    net.Prepare(canonical_planes, banded);
    NameBandCounts banded_counts;
    for (const int32_t b : order)
        banded_counts += net.DetectRows(canonical_planes, b * band, std::min(bh, (b + 1) * band), banded);
    Check(banded.logits == sparse.logits && banded.candidates == sparse.candidates,
          "the bands give other logits than the whole frame");
    Check(banded_counts.blocks == counts.blocks && banded_counts.candidates == counts.candidates,
          "the bands' counts differ from the whole frame's");

    // The command's class plane: both classes on every pixel of the frame whose logit reaches the
    // threshold, nothing else, nothing past a row's width; on the frame's own planes, whatever
    // their layout, bands shared out on threads.
    static LearnedClasses learned;
    static BandWorkers workers(3);
    const int32_t stride = g.width + (bytes.Next() & 3);
    std::vector<uint8_t> classes(size_t(stride) * size_t(g.height), 0xA5);
    Check(learned.Classify(planes, workers, classes.data(), stride), "the command's classes refused the planes");
    for (int32_t y = 0; y < g.height; ++y)
        for (int32_t x = 0; x < stride; ++x) {
            const int32_t logit = x < g.width ? sparse.At(x, y) : kNoNameLogit;
            const uint8_t want =
                x >= g.width ? uint8_t{0xA5}
                             : static_cast<uint8_t>(logit >= net.threshold() ? kCountsAsTrigger | kCountsAsConfirm : 0);
            Check(classes[size_t(y) * size_t(stride) + size_t(x)] == want,
                  "the command's classes differ from the logits, or were written past a row");
        }
    Check(learned.counts().blocks == counts.blocks && learned.counts().candidates == counts.candidates,
          "the command's counts differ from the detector's");

    // The same network under a candidate test with a ridge (reach and least rise the input picks)
    // and maybe the spread: its candidates against the test pixel by pixel, the detector the
    // dense network there, in bands of the band height above.
    NameNetWeights ridged = weights;
    ridged.ridge_reach = 1 + bytes.Below(kLargestRidgeReach);
    ridged.ridge_min = bytes.Below(64);
    ridged.spread = bytes.Next() & 1;
    const NameNet ridged_net(ridged);
    NameLogits ridged_logits;
    ridged_net.Prepare(canonical_planes, ridged_logits);
    int64_t ridged_candidates = 0;
    for (int32_t b = 0; b < bands; ++b)
        ridged_candidates +=
            ridged_net.DetectRows(canonical_planes, b * band, std::min(bh, (b + 1) * band), ridged_logits).candidates;
    int64_t want_candidates = 0;
    for (int32_t by = 0; by < bh; ++by)
        for (int32_t bx = 0; bx < bw; ++bx) {
            const bool candidate = CandidateBlock(canonical_planes, bx, by, ridged);
            Check(ridged_logits.candidates[size_t(by) * size_t(bw) + size_t(bx)] == (candidate ? 1 : 0),
                  "a candidate differs from the ridge's candidate test");
            want_candidates += candidate;
            for (int32_t y = 2 * by; y < 2 * by + 2; ++y)
                for (int32_t x = 2 * bx; x < 2 * bx + 2; ++x)
                    Check(ridged_logits.At(x, y) == (candidate ? dense.At(x, y) : kNoNameLogit),
                          "under a ridge, the detector differs from the dense network at a candidate");
        }
    Check(ridged_candidates == want_candidates, "under a ridge, the counted candidates differ");
    return 0;
}
