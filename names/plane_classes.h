// The key-class plane of a frame's 8-bit Y'CbCr planes for subsampled detection: from the key
// colours in the frame's own coding, or from the learned name detector with the key colours of
// an area (the name strip) laid over it. The command (on the planes FFmpeg decoded) and the page
// (on the planes the browser decoded) both classify through it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "names/band_workers.h"
#include "names/learned_classes.h"
#include "names/name_planes.h"
#include "names/plane_views.h"
#include "names/subsampled_classes.h"

// How a frame's samples code colour, as each detector reads it: the key colours' coding (in the
// float form the key tables are coded in) and the learned detector's.
struct PlaneCoding {
    YuvCoding keys;
    YcbcrCoding learned;
};

// The coding of a colour space number (AVColorSpace's numbering) and range.
PlaneCoding PlaneCodingOf(int colour_space, bool full_range);

class PlaneClasses {
public:
    // The host's two tolerance settings widen the built-in ones. The classes of a frame are
    // worked out on `threads` threads (the caller's among them), in bands of rows. With
    // `learned`, the classes are the learned name detector's, with the key-colour classes of
    // `key_area` (the name strip) added.
    PlaneClasses(int32_t luma_tolerance, int32_t chroma_tolerance, int threads = 1, bool learned = false,
                 KeyClassesArea key_area = {});
    PlaneClasses(const PlaneClasses&) = delete;
    PlaneClasses& operator=(const PlaneClasses&) = delete;

    // The classes of the planes' pixels, one byte each, rows `planes.width` apart, valid until the
    // next call; null when the learned detector cannot read the planes (chroma sampled more
    // coarsely than it widens, or no pixels).
    const uint8_t* Classify(const SubsampledPlanes& planes, const PlaneCoding& coding);

private:
    bool ClassifyLearned(const SubsampledPlanes& planes, YcbcrCoding coding);

    SubsampledTolerances tolerances_;
    std::unique_ptr<SubsampledClassifier> classifier_;
    YuvCoding classifier_coding_{};
    std::vector<uint8_t> classes_;
    std::unique_ptr<LearnedClasses> learned_;
    KeyClassesArea key_area_;
    std::vector<uint8_t> key_classes_;  // the key classes of key_area_'s rows
    static constexpr int32_t kBandBlockRows = 16;
    BandWorkers workers_;
};
