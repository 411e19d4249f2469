/*
 * Fills one buffer with a class byte per pixel, by one of two paths. Without the learned detector,
 * bands of rows go through the key-colour classifier on the workers. With it, the detector writes
 * the whole frame first and the key classes of the chosen area are then added on top. Both paths
 * need the classifier, so Classify brings it up to date before they part.
 */
#include "names/plane_classes.h"

#include <algorithm>

PlaneCoding PlaneCodingOf(int colour_space, bool full_range) {
    return PlaneCoding{YuvCodingOf(colour_space, full_range), YcbcrCodingOf(colour_space, full_range)};
}

PlaneClasses::PlaneClasses(int32_t luma_tolerance, int32_t chroma_tolerance, int threads, bool learned,
                           KeyClassesArea key_area)
    : tolerances_(SubsampledTolerancesFor(luma_tolerance, chroma_tolerance)),
      learned_(learned ? std::make_unique<LearnedClasses>() : nullptr),
      key_area_(key_area),
      workers_(threads) {}

const uint8_t* PlaneClasses::Classify(const SubsampledPlanes& planes, const PlaneCoding& coding) {
    const YuvCoding& keys = coding.keys;
    // Frames that keep one coding reuse the classifier; a change in any of the three values builds
    // a new one.
    if (!classifier_ || keys.kr != classifier_coding_.kr || keys.kb != classifier_coding_.kb ||
        keys.full_range != classifier_coding_.full_range) {
        classifier_ = std::make_unique<SubsampledClassifier>(KeysInCoding(keys), tolerances_);
        classifier_coding_ = keys;
    }
    classes_.resize(static_cast<size_t>(planes.width) * planes.height);
    if (learned_) return ClassifyLearned(planes, coding.learned) ? classes_.data() : nullptr;
    // Bands of whole chroma blocks, several per thread so that the threads end together.
    const int32_t band_rows = kBandBlockRows << planes.shift_y;
    // Rounded up so that a short last band is counted: with shift_y 1 a band is 32 rows, and 1080
    // rows make 34 bands, the last from 1056 to 1079.
    const int bands = static_cast<int>((planes.height + band_rows - 1) / band_rows);
    workers_.Run(bands, [&](int band) {
        classifier_->ClassifyRows(planes, classes_.data(), planes.width, band * band_rows,
                                  std::min(planes.height, (band + 1) * band_rows));
    });
    return classes_.data();
}

bool PlaneClasses::ClassifyLearned(const SubsampledPlanes& planes, YcbcrCoding coding) {
    if (!learned_->Classify(NamePlanesOf(planes, coding), workers_, classes_.data(), planes.width)) return false;
    // The area's rows from the top of their chroma block, as ClassifyRows takes them.
    const StripArea strip = key_area_.strip;
    const int32_t top = key_area_.whole_frame ? 0 : std::clamp(strip.top, 0, planes.height);
    // Rows that share a chroma row are classified together, so the area widens to whole blocks:
    // with shift_y 1, a top of 101 becomes 100 and an end of 135 becomes 136, unless the frame
    // ends sooner.
    const int32_t begin = (top >> planes.shift_y) << planes.shift_y;
    const int32_t area_end =
        key_area_.whole_frame ? planes.height : std::clamp(strip.top + kNameStripRows, 0, planes.height);
    const int32_t block = 1 << planes.shift_y;
    const int32_t end = std::min(planes.height, (area_end + block - 1) / block * block);
    // An area wholly outside the frame is no failure: the learned classes stand alone.
    if (begin >= end) return true;
    // ClassifyRows clears the rows it writes; AddKeyClasses reads no others.
    key_classes_.resize(classes_.size());
    classifier_->ClassifyRows(planes, key_classes_.data(), planes.width, begin, end);
    AddKeyClasses(key_classes_.data(), planes.width, planes.height, key_area_, classes_.data());
    return true;
}
