// The key-class plane of decoded frames for subsampled detection: the frame's own planes (any
// YUV layout and bit depth FFmpeg decodes to, brought to 8 bits), its matrix and range, and the
// classifier for them.
#pragma once

#include <cstdint>

#include "cli/decoded_planes.h"
#include "cli/media/ffmpeg.h"
#include "cli/media/full_range.h"
#include "names/learned_classes.h"
#include "names/name_planes.h"
#include "names/plane_classes.h"
#include "names/subsampled_classes.h"

class FrameClasses {
public:
    // As PlaneClasses takes them.
    FrameClasses(int32_t luma_tolerance, int32_t chroma_tolerance, int threads = 1, bool learned = false,
                 KeyClassesArea key_area = {})
        : classes_(luma_tolerance, chroma_tolerance, threads, learned, key_area) {}
    FrameClasses(const FrameClasses&) = delete;
    FrameClasses& operator=(const FrameClasses&) = delete;

    // The classes of the decoded frame's pixels, one byte each, rows width apart. An RGB frame is
    // taken as 4:4:4. Throws Failure (naming nothing) for a frame of neither.
    const uint8_t* Classify(const AVFrame* decoded);

private:
    DecodedPlanes planes_{"subsampled detection needs a YUV or RGB picture; use --detect exact"};
    PlaneClasses classes_;
};

// The coding of a decoded frame: the matrix of its colour space (BT.601 when unknown, as the
// conversion to RGB takes it) and its range.
YuvCoding CodingOf(const AVFrame* decoded);
// The same for the learned detector, whose planes are 8-bit copies of the frame's (RGB taken as
// BT.601 limited range, as FrameClasses converts it).
YcbcrCoding YcbcrCodingOf(const AVFrame* decoded);
// Both, as PlaneClasses takes them.
PlaneCoding PlaneCodingOf(const AVFrame* decoded);
