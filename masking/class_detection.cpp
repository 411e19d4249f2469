#include "masking/class_detection.h"

#include "masking/filter_proc.h"
#include "masking/kernels.h"
#include "masking/key_colours.h"
#include "masking/settings.h"

void ExactKeyClasses(const FrameInfo& frame, Tolerances tolerances, uint8_t* classes, int32_t stride) {
    for (int32_t y = 0; y < frame.h; ++y) {
        const PixelYC* pixels = frame.edit_image + static_cast<ptrdiff_t>(y) * frame.max_w;
        uint8_t* row = classes + static_cast<ptrdiff_t>(y) * stride;
        for (int32_t x = 0; x < frame.w; ++x) {
            uint8_t c = 0;
            if (MatchesAnyKey(pixels[x], TriggerKeys, tolerances.luma, tolerances.chroma)) c |= kCountsAsTrigger;
            if (MatchesAnyKey(pixels[x], ConfirmKeys, tolerances.luma, tolerances.chroma)) c |= kCountsAsConfirm;
            row[x] = c;
        }
    }
}

ClassDetection::ClassDetection(const FrameInfo& frame, ClassPlane classes, int32_t name_field_x, int32_t name_field_y,
                               const WorkMaps& maps)
    : frame_(frame), classes_(classes), maps_(maps) {
    // The strip and the scan only ever set cells and flags to MarkCandidate, so the strip may go first.
    MarkNameStrip(frame, name_field_x, name_field_y, maps);
}

void ClassDetection::ScanRow(int32_t y) {
    // The eight neighbours at fixed linear offsets, as ScanTriggers reaches them.
    const ptrdiff_t stride = frame_.max_w;
    const ptrdiff_t neighbours[8] = {-stride - 1, -stride, -stride + 1, -1, +1, stride - 1, stride, stride + 1};
    const uint8_t* classes = classes_.Row(y);
    uint8_t* cells = maps_.marks + static_cast<ptrdiff_t>(y) * stride;
    bool matched = false;
    for (int32_t x = 0; x < frame_.w; ++x) {
        if (!(classes[x] & kCountsAsTrigger)) continue;
        for (ptrdiff_t offset : neighbours) cells[x + offset] = MarkCandidate;
        matched = true;
    }
    if (matched) maps_.flags[y - 1] = maps_.flags[y] = maps_.flags[y + 1] = MarkCandidate;
}

void ClassDetection::ConfirmRow(int32_t y) {
    // The flag is read once: its turning into MarkHit mid-row does not end the row.
    if (maps_.flags[y] != MarkCandidate) return;
    const uint8_t* classes = classes_.Row(y);
    uint8_t* cells = maps_.marks + static_cast<ptrdiff_t>(y) * frame_.max_w;
    bool confirmed = false;
    for (int32_t x = 0; x < frame_.w; ++x) {
        if (cells[x] != MarkCandidate || !(classes[x] & kCountsAsConfirm)) continue;
        cells[x] = MarkHit;
        confirmed = true;
    }
    if (confirmed) maps_.flags[y] = MarkHit;
}

int32_t ClassDetection::ScanTo(int32_t end) {
    // The scan of row y writes cells from (x - 1, y - 1) to (w, y + 1) in linear order, which at
    // the edges reaches row y - 2's last cell and row y + 2's first: row r is final once row r + 2
    // is scanned.
    for (; scanned_ < end; ++scanned_) {
        ScanRow(scanned_);
        if (scanned_ >= 2) ConfirmRow(scanned_ - 2);
    }
    if (end < frame_.h) return end >= 2 ? end - 2 : 0;
    if (!finished_)
        for (int32_t r = frame_.h - 2; r < frame_.h; ++r)
            if (r >= 0) ConfirmRow(r);
    finished_ = true;
    return frame_.h;
}

void RunPassesOnClasses(const FrameInfo& frame, const int32_t* settings, ClassPlane classes, const WorkMaps& maps,
                        const KernelSet& kernels) {
    ClassDetection detection(frame, classes, settings[NameFieldX], settings[NameFieldY], maps);
    const auto scan_to = [](void* d, int32_t end) { return static_cast<ClassDetection*>(d)->ScanTo(end); };
    RunPassesBehind(frame, settings, maps, kernels, BandRows(frame), DetectionSteps{scan_to, &detection});
}

void RunPassesOnClasses(const FrameInfo& frame, const int32_t* settings, ClassPlane classes, const WorkMaps& maps) {
    RunPassesOnClasses(frame, settings, classes, maps, BestKernels());
}
