/*
 * Holds the decoded planes of one frame and of the frames around it, and turns them into a class
 * plane that the masker works from. The order of calls matters: PlanesFor and PlanesWritten give
 * the frame itself, then ExpectAround, then an AroundPlanesFor and AroundWritten pair for each
 * neighbour, and MaskSubsampled last. Each step that changes the planes held clears
 * classes_valid_, so repeated masking of an unchanged frame reuses classes_.
 */
#include "web/page_detection.h"

#include <algorithm>
#include <cstring>

#include "masking/frame_checks.h"
#include "masking/settings.h"
#include "names/plane_views.h"
#include "names/temporal_classes.h"

SubsampledPlanes PageDetection::Decoded::View(int32_t w, int32_t h) const {
    // Chroma sides round up so that an odd last column or row keeps its sample: w = 5 with shift_x
    // = 1 gives (5 + 1) >> 1 = 3.
    const int32_t cw = (w + (1 << shift_x) - 1) >> shift_x, ch = (h + (1 << shift_y) - 1) >> shift_y;
    const uint8_t* cb = samples.data() + static_cast<size_t>(w) * h;
    return SubsampledPlanes{samples.data(), w, cb, cb + static_cast<size_t>(cw) * ch, cw, w, h, shift_x, shift_y};
}

uint8_t* PageDetection::Size(Decoded& d, int shift_x, int shift_y) const {
    if (shift_x < 0 || shift_x > 1 || shift_y < 0 || shift_y > 1) return nullptr;
    // Widened before multiplying, so the product is not worked out in 32 bits. A 5 x 3 frame with
    // both shifts 1 takes 15 + 2 * (3 * 2) = 27 bytes, the layout View reads back.
    const size_t luma = static_cast<size_t>(width_) * height_;
    const size_t chroma = static_cast<size_t>((width_ + (1 << shift_x) - 1) >> shift_x) *
                          static_cast<size_t>((height_ + (1 << shift_y) - 1) >> shift_y);
    d.samples.assign(luma + 2 * chroma, 0);
    d.shift_x = shift_x;
    d.shift_y = shift_y;
    return d.samples.data();
}

uint8_t* PageDetection::PlanesFor(int32_t w, int32_t h, int shift_x, int shift_y) {
    // Forgetting comes before the size check, so a refused size leaves own_ empty and
    // PlanesWritten then does nothing.
    Forget();
    if (w <= 0 || h <= 0 || w > kMaxFrameSide || h > kMaxFrameSide) return nullptr;
    width_ = w;
    height_ = h;
    return Size(own_, shift_x, shift_y);
}

void PageDetection::PlanesWritten(int colour_space, bool full_range) {
    if (own_.samples.empty()) return;
    own_.coding = PlaneCodingOf(colour_space, full_range);
    have_planes_ = true;
    classes_valid_ = false;
}

void PageDetection::Forget() {
    have_planes_ = false;
    own_.samples.clear();
    around_.clear();
    pending_ = Decoded{};
    before_ = 0;
    classes_valid_ = false;
}

void PageDetection::ExpectAround(int before) {
    around_.clear();
    before_ = std::max(before, 0);
    classes_valid_ = false;
}

uint8_t* PageDetection::AroundPlanesFor(int shift_x, int shift_y) {
    // Emptied first, so that when null is returned the AroundWritten that follows finds no samples
    // and adds no frame.
    pending_.samples.clear();
    return have_planes_ ? Size(pending_, shift_x, shift_y) : nullptr;
}

void PageDetection::AroundWritten(int colour_space, bool full_range) {
    // Kept only once written: a frame whose planes were not given counts as none.
    if (pending_.samples.empty()) return;
    pending_.coding = PlaneCodingOf(colour_space, full_range);
    around_.push_back(std::move(pending_));
    // A second AroundWritten without new planes then finds nothing to add.
    pending_ = Decoded{};
    classes_valid_ = false;
}

bool PageDetection::Subsampled(DetectRequest request) const {
    switch (request) {
        case DetectRequest::Exact: return false;
        case DetectRequest::Subsampled: return true;
        case DetectRequest::Auto: break;
    }
    return have_planes_ && (own_.shift_x > 0 || own_.shift_y > 0);
}

// The planes are read with w and h, so these must be the size given to PlanesFor.
const uint8_t* PageDetection::Classify(const uint8_t* original, int32_t w, int32_t h) {
    if (!have_planes_)
        return classifier_->Classify(SubsampledPlanesOf(rgb_planes_.From(original, w, h)),
                                     PlaneCodingOf(kCheckPlanesColourSpace, true));
    // As the command's preview gives a frame its window: the frames from the first before it to
    // the last after it go in in order, and the frame's own plane comes out merged.
    TemporalClasses window(w, h, kDefaultFramesAround);
    // Keeps the loops inside around_ when fewer frames were written than announced: before_ = 2
    // with one written gives 1.
    const size_t before = std::min(static_cast<size_t>(before_), around_.size());
    bool none = false;
    auto push = [&](const Decoded& d) {
        const uint8_t* classes = classifier_->Classify(d.View(w, h), d.coding);
        if (!classes) none = true;
        else window.Push(classes);
    };
    for (size_t i = 0; i < before; ++i) push(around_[i]);
    push(own_);
    for (size_t i = before; i < around_.size(); ++i) push(around_[i]);
    if (none) return nullptr;
    // The merged planes of the earlier frames come out first and are dropped: with before = 2, the
    // third is the frame's own. It is copied because window ends with this call.
    for (size_t i = 0; i < before; ++i) window.PopMerged();
    const uint8_t* merged = window.PopMerged();
    classes_.assign(merged, merged + static_cast<size_t>(w) * h);
    return classes_.data();
}

int64_t PageDetection::MaskSubsampled(FrameMasker& masker, const uint8_t* original, uint8_t* rgb, FoundCodes* codes) {
    const int32_t w = masker.width(), h = masker.height();
    const int32_t* s = masker.settings();
    const StripArea strip = StripArea::Of(s);
    // The classes depend on these four values alone, so a change to another setting keeps them.
    const int32_t read[4] = {s[LumaTolerance], s[ChromaTolerance], strip.left, strip.top};
    if (!classifier_ || !std::equal(read, read + 4, classifier_settings_)) {
        // A frame as the browser shows it is upright: the key colours join in the strip alone.
        classifier_.emplace(s[LumaTolerance], s[ChromaTolerance], 1, true, KeyClassesArea{strip});
        std::copy(read, read + 4, classifier_settings_);
        classes_valid_ = false;
    }
    // A different `original` is not noticed here: a new picture needs Forget first, or the classes
    // of the last one are used.
    if (!classes_valid_) {
        const uint8_t* classified = Classify(original, w, h);
        // PlanesFor takes no chroma coarser than 4:2:0 and no frame without pixels: the detector
        // reads every frame here, and this is never taken.
        if (!classified) return masker.MaskConverted(rgb, 3 * w, codes);
        // With planes, Classify has already filled classes_ and returns its data; assigning a
        // vector from its own elements is not allowed.
        if (classified != classes_.data()) classes_.assign(classified, classified + static_cast<size_t>(w) * h);
        classes_valid_ = true;
    }
    // classes_ is kept as it was before small clusters are dropped, so the dropping runs on every
    // call.
    return masker.MaskConvertedOnClasses(
        rgb, 3 * w, clusters_.WithoutSmall(classes_.data(), w, h, strip, kLeastLearnedClusterHits), codes);
}
