// Detection driven by a plane of key classes: the filter's three detection passes, with what
// counts as a trigger-coloured or confirm-coloured pixel read from one byte per pixel that the
// caller worked out, instead of from the key tables. The passes after detection are the filter's
// own. Built from the key tables with the tolerances (ExactKeyClasses), the plane gives exactly
// FilterProc's maps; other planes let a caller recognise the key colours in pictures whose
// colours have drifted in known ways (chroma-subsampled video).
#pragma once

#include <cstdint>

#include "masking/host_records.h"
#include "masking/tolerances.h"
#include "masking/work_maps.h"

struct KernelSet;

// The bits of a class byte.
enum KeyClass : uint8_t {
    kCountsAsTrigger = 1,  // the pixel makes its eight neighbours candidates
    kCountsAsConfirm = 2,  // a candidate on this pixel becomes a hit
};

// The class of pixel (x, y) is classes[y * stride + x], for the w x h frame.
struct ClassPlane {
    const uint8_t* classes;
    int32_t stride;

    const uint8_t* Row(int32_t y) const { return classes + static_cast<ptrdiff_t>(y) * stride; }
};

// The classes of the frame's pixels as FilterProc sees them: a trigger colour within the
// tolerances, a confirm colour within them, or both.
void ExactKeyClasses(const FrameInfo& frame, Tolerances tolerances, uint8_t* classes, int32_t stride);

// ScanTriggers, MarkNameStrip and ConfirmCandidates with the colour tests read from the plane, in
// one walk down the frame, a step at a time (the steps NameTextDetection takes). The name strip is
// marked when it starts.
class ClassDetection {
public:
    ClassDetection(const FrameInfo& frame, ClassPlane classes, int32_t name_field_x, int32_t name_field_y,
                   const WorkMaps& maps);
    // Scans the rows up to end - 1 and confirms those no later scan can reach. Returns how many
    // rows from row 0 are final: h once end is h, end - 2 before.
    int32_t ScanTo(int32_t end);

private:
    void ScanRow(int32_t y);
    void ConfirmRow(int32_t y);

    const FrameInfo& frame_;
    ClassPlane classes_;
    const WorkMaps& maps_;
    int32_t scanned_ = 0;
    bool finished_ = false;
};

// RunPasses with detection from the plane: the same maps and pixels as RunPasses when the plane
// is ExactKeyClasses of the frame with the settings' tolerances.
void RunPassesOnClasses(const FrameInfo& frame, const int32_t* settings, ClassPlane classes, const WorkMaps& maps);
void RunPassesOnClasses(const FrameInfo& frame, const int32_t* settings, ClassPlane classes, const WorkMaps& maps,
                        const KernelSet& kernels);
