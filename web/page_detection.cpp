#include "web/page_detection.h"

#include <algorithm>
#include <cstring>

#include "masking/frame_checks.h"
#include "masking/settings.h"

uint8_t* PageDetection::PlanesFor(int32_t w, int32_t h, int shift_x, int shift_y) {
    Forget();
    if (w <= 0 || h <= 0 || w > kMaxFrameSide || h > kMaxFrameSide || shift_x < 0 || shift_x > 1 || shift_y < 0 ||
        shift_y > 1)
        return nullptr;
    const size_t luma = static_cast<size_t>(w) * h;
    const size_t chroma = static_cast<size_t>((w + (1 << shift_x) - 1) >> shift_x) *
                          static_cast<size_t>((h + (1 << shift_y) - 1) >> shift_y);
    samples_.assign(luma + 2 * chroma, 0);
    width_ = w;
    height_ = h;
    shift_x_ = shift_x;
    shift_y_ = shift_y;
    return samples_.data();
}

void PageDetection::PlanesWritten(int colour_space, bool full_range) {
    if (samples_.empty()) return;
    coding_ = PlaneCodingOf(colour_space, full_range);
    have_planes_ = true;
    classes_valid_ = false;
}

void PageDetection::Forget() {
    have_planes_ = false;
    classes_valid_ = false;
}

bool PageDetection::Subsampled(DetectRequest request) const {
    switch (request) {
        case DetectRequest::Exact: return false;
        case DetectRequest::Subsampled: return true;
        case DetectRequest::Auto: break;
    }
    return have_planes_ && (shift_x_ > 0 || shift_y_ > 0);
}

SubsampledPlanes PageDetection::Planes(const uint8_t* rgb, int32_t w, int32_t h, PlaneCoding& coding) {
    if (have_planes_ && width_ == w && height_ == h) {
        const int32_t cw = (w + (1 << shift_x_) - 1) >> shift_x_, ch = (h + (1 << shift_y_) - 1) >> shift_y_;
        const uint8_t* cb = samples_.data() + static_cast<size_t>(w) * h;
        coding = coding_;
        return SubsampledPlanes{samples_.data(), w,       cb, cb + static_cast<size_t>(cw) * ch, cw, w, h,
                                shift_x_,        shift_y_};
    }
    coding = PlaneCodingOf(kCheckPlanesColourSpace, true);
    return SubsampledPlanesOf(rgb_planes_.From(rgb, w, h));
}

int64_t PageDetection::MaskSubsampled(FrameMasker& masker, const uint8_t* original, uint8_t* rgb, FoundCodes* codes) {
    const int32_t w = masker.width(), h = masker.height();
    const int32_t* s = masker.settings();
    const StripArea strip = StripArea::Of(s);
    const int32_t read[4] = {s[LumaTolerance], s[ChromaTolerance], strip.left, strip.top};
    if (!classifier_ || !std::equal(read, read + 4, classifier_settings_)) {
        // A frame as the browser shows it is upright: the key colours join in the strip alone.
        classifier_.emplace(s[LumaTolerance], s[ChromaTolerance], 1, true, KeyClassesArea{strip});
        std::copy(read, read + 4, classifier_settings_);
        classes_valid_ = false;
    }
    if (!classes_valid_) {
        PlaneCoding coding;
        const SubsampledPlanes planes = Planes(original, w, h, coding);
        const uint8_t* classified = classifier_->Classify(planes, coding);
        // PlanesFor takes no chroma coarser than 4:2:0 and no frame without pixels: the detector
        // reads every frame here, and this is never taken.
        if (!classified) return masker.MaskConverted(rgb, 3 * w, codes);
        classes_.assign(classified, classified + static_cast<size_t>(w) * h);
        classes_valid_ = true;
    }
    return masker.MaskConvertedOnClasses(
        rgb, 3 * w, clusters_.WithoutSmall(classes_.data(), w, h, strip, kLeastLearnedClusterHits), codes);
}
