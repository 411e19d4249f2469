#include "names/learned_classes.h"

#include <algorithm>
#include <mutex>

#include "masking/class_detection.h"

namespace {

// The least block rows of a band. Each band makes again the layers' rows within the receptive
// radius above and below it (at 24 rows about 13% more multiply-adds than one band, at 34 rows
// 9%), so a frame is cut into one band per thread, and never into bands shorter than this.
constexpr int32_t kBandBlockRows = 24;

// One chroma plane with shifts above 1 widened to shift 1 by repeating samples.
void WidenChroma(const uint8_t* in, ptrdiff_t in_stride, int32_t width, int32_t height, int32_t shift_x,
                 int32_t shift_y, std::vector<uint8_t>& out, int32_t& out_w, int32_t& out_h) {
    const int32_t sx = std::min(shift_x, 1), sy = std::min(shift_y, 1);
    out_w = (width + (1 << sx) - 1) >> sx;
    out_h = (height + (1 << sy) - 1) >> sy;
    out.resize(static_cast<size_t>(out_w) * out_h);
    for (int32_t y = 0; y < out_h; ++y) {
        const uint8_t* row = in + static_cast<ptrdiff_t>((y << sy) >> shift_y) * in_stride;
        uint8_t* dst = out.data() + static_cast<size_t>(y) * out_w;
        for (int32_t x = 0; x < out_w; ++x) dst[x] = row[(x << sx) >> shift_x];
    }
}

}  // namespace

LearnedClasses::LearnedClasses(const NameNetWeights& weights) : net_(weights) {}

NamePlanes LearnedClasses::Widened(const NamePlanes& planes) {
    if (planes.chroma_shift_x <= 1 && planes.chroma_shift_y <= 1) return planes;
    NamePlanes wide = planes;
    int32_t w = 0, h = 0;
    WidenChroma(planes.u, planes.u_stride, planes.width, planes.height, planes.chroma_shift_x, planes.chroma_shift_y,
                wide_u_, w, h);
    WidenChroma(planes.v, planes.v_stride, planes.width, planes.height, planes.chroma_shift_x, planes.chroma_shift_y,
                wide_v_, w, h);
    wide.u = wide_u_.data();
    wide.v = wide_v_.data();
    wide.u_stride = wide.v_stride = w;
    wide.chroma_shift_x = std::min(planes.chroma_shift_x, 1);
    wide.chroma_shift_y = std::min(planes.chroma_shift_y, 1);
    return wide;
}

bool LearnedClasses::Classify(const NamePlanes& planes, BandWorkers& workers, uint8_t* classes, int32_t stride) {
    return Run(planes, workers, classes, stride);
}

bool LearnedClasses::Detect(const NamePlanes& planes, BandWorkers& workers) { return Run(planes, workers, nullptr, 0); }

bool LearnedClasses::Run(const NamePlanes& planes, BandWorkers& workers, uint8_t* classes, int32_t stride) {
    if (!MakeCanonicalPlanes(Widened(planes), canonical_, kernels_)) return false;
    net_.Prepare(canonical_, logits_);
    const int32_t blocks_h = canonical_.blocks_h;
    const int32_t threads = std::max(workers.threads(), 1);
    const int32_t band_rows = std::max(kBandBlockRows, (blocks_h + threads - 1) / threads);
    const int bands = static_cast<int>((blocks_h + band_rows - 1) / band_rows);
    counts_ = NameBandCounts{};
    std::mutex counts_mutex;
    const int32_t w = planes.width, h = planes.height, threshold = net_.threshold();
    workers.Run(bands, [&](int band) {
        const int32_t by0 = band * band_rows, by1 = std::min(blocks_h, by0 + band_rows);
        const NameBandCounts counts =
            net_.DetectRows(canonical_, by0, by1, logits_, NameEvaluation::Candidates, kernels_);
        // Locals, so that the compiler knows the class bytes written cannot change them.
        const int32_t width = w, least = threshold;
        for (int32_t y = 2 * by0; classes && y < std::min(h, 2 * by1); ++y) {
            uint8_t* row = classes + static_cast<ptrdiff_t>(y) * stride;
            // A block row without candidates holds "no name" logits only, below any threshold
            // above them.
            const uint8_t* candidates = logits_.candidates.data() + static_cast<size_t>(y / 2) * logits_.blocks_w;
            if (least > kNoNameLogit &&
                std::find(candidates, candidates + logits_.blocks_w, uint8_t{1}) == candidates + logits_.blocks_w) {
                std::fill_n(row, width, uint8_t{0});
                continue;
            }
            const int32_t* logit = logits_.logits.data() + static_cast<size_t>(y) * 2 * logits_.blocks_w;
            for (int32_t x = 0; x < width; ++x)
                row[x] = logit[x] >= least ? static_cast<uint8_t>(kCountsAsTrigger | kCountsAsConfirm) : 0;
        }
        const std::lock_guard<std::mutex> lock(counts_mutex);
        counts_ += counts;
    });
    return true;
}

void AddKeyClasses(const uint8_t* key_classes, int32_t w, int32_t h, KeyClassesArea area, uint8_t* classes) {
    const StripArea strip = area.strip;
    const int32_t top = area.whole_frame ? 0 : std::max(strip.top, 0);
    const int32_t end = area.whole_frame ? h : std::min(h, strip.top + kNameStripRows);
    const int32_t left = area.whole_frame ? 0 : std::max(strip.left, 0);
    for (int32_t y = top; y < end; ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        for (int32_t x = left; x < w; ++x) classes[row + x] |= key_classes[row + x];
    }
}
