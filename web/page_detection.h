// How the page's masked view finds names, as `orvane --detect` chooses: the plug-in's exact key
// test on the frame's RGB, or subsampled detection (the learned name detector with the name
// strip's key colours, the name pixels of the frames around counted in, then clusters too small
// for a name dropped) on the frame's Y'CbCr planes as the browser decoded them. auto takes
// subsampled detection where the planes have subsampled chroma (a video frame of a 4:2:0
// recording) and exact detection for anything else (a picture, a 4:4:4 video, a frame whose
// planes the browser did not give), as the command's auto does.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "names/frame_masker.h"
#include "names/hit_clusters.h"
#include "names/plane_classes.h"
#include "names/subsampled_classes.h"
#include "web/check_planes.h"

// The choice the page offers, numbered as the script passes it.
enum class DetectRequest : int32_t { Auto = 0, Exact = 1, Subsampled = 2 };

class PageDetection {
public:
    // Where the script writes the decoded planes of a w x h frame with chroma shifts shift_x and
    // shift_y (each 0 or 1): Y, then Cb, then Cr, each plane's rows its own width apart (chroma
    // ceil(w >> shift_x) by ceil(h >> shift_y)). Null, with the planes forgotten, for other shifts
    // or sizes outside the filter's.
    uint8_t* PlanesFor(int32_t w, int32_t h, int shift_x, int shift_y);
    // The planes PlanesFor gave are written, in the coding of `colour_space` (AVColorSpace's
    // numbers) and range.
    void PlanesWritten(int colour_space, bool full_range);
    // A new frame is loaded, without planes of its own until PlanesWritten (a picture, or a
    // frame the browser gave none of), and without frames around.
    void Forget();

    // The frames around the one whose planes were written, as the command's window of frames
    // (--temporal) takes them: `before` frames before it and then those after it, earliest first,
    // each given as PlanesFor and PlanesWritten give the frame's own (of the frame's size). Up to
    // kDefaultFramesAround on each side count.
    void ExpectAround(int before);
    uint8_t* AroundPlanesFor(int shift_x, int shift_y);
    void AroundWritten(int colour_space, bool full_range);

    // Whether `request` detects on planes (subsampled detection) for the frame held.
    bool Subsampled(DetectRequest request) const;

    // Masks `rgb` (a copy of the frame whose YC `masker` converted) by subsampled detection on
    // the planes, as the command masks a frame on its classes: the strip's key colours with the
    // settings' tolerances, the hits of the frames around counted in, clusters of fewer than
    // kLeastLearnedClusterHits hits dropped. `original` is the frame's RGB24, read for a frame
    // without planes (as the check reads a picture: full-range BT.601 4:4:4). Returns the number
    // of changed pixels; the classes are worked out again only when the planes or the settings
    // they read change.
    int64_t MaskSubsampled(FrameMasker& masker, const uint8_t* original, uint8_t* rgb, FoundCodes* codes);

private:
    struct Decoded {
        std::vector<uint8_t> samples;
        int shift_x = 0, shift_y = 0;
        PlaneCoding coding{};
        SubsampledPlanes View(int32_t w, int32_t h) const;
    };
    // Sizes `d` for a frame of the held size; null for shifts it cannot hold.
    uint8_t* Size(Decoded& d, int shift_x, int shift_y) const;
    // The class plane of the w x h frame held, its window of frames counted in.
    const uint8_t* Classify(const uint8_t* original, int32_t w, int32_t h);

    int32_t width_ = 0, height_ = 0;
    Decoded own_;
    bool have_planes_ = false;
    std::vector<Decoded> around_;  // written ones, earliest first
    Decoded pending_;              // the one AroundPlanesFor gave last
    int before_ = 0;               // how many of around_ lie before the frame
    CheckPlanes rgb_planes_;
    // The classifier for the settings it was made with (the tolerances and the strip), and
    // whether `classes_` holds the classes of the planes held.
    std::optional<PlaneClasses> classifier_;
    int32_t classifier_settings_[4] = {};
    std::vector<uint8_t> classes_;
    bool classes_valid_ = false;
    HitClusters clusters_;
};
