#include "masking/class_detection.h"

#include <cstring>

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

namespace {

// Cells from..to-1 of the three rows, away from the row's ends; the rows' cells there are
// disjoint (a row's stride is at least its width) and lie in another buffer than the classes.
void MarkAroundTriggers(const uint8_t* __restrict classes, uint8_t* __restrict above, uint8_t* __restrict here,
                        uint8_t* __restrict below, int32_t from, int32_t to) {
    // Selections written as masks: the compiler vectorises no branch here.
    static_assert(kCountsAsTrigger == 1, "a trigger's class bit is the mask's lowest");
    for (int32_t p = from; p < to; ++p) {
        const uint8_t side = static_cast<uint8_t>(-((classes[p - 1] | classes[p + 1]) & kCountsAsTrigger));
        const uint8_t all = side | static_cast<uint8_t>(-(classes[p] & kCountsAsTrigger));
        above[p] = static_cast<uint8_t>((above[p] & ~all) | (MarkCandidate & all));
        here[p] = static_cast<uint8_t>((here[p] & ~side) | (MarkCandidate & side));
        below[p] = static_cast<uint8_t>((below[p] & ~all) | (MarkCandidate & all));
    }
}

}  // namespace

void ClassDetection::ScanRow(int32_t y) {
    // Each trigger makes its eight neighbours candidates at fixed linear offsets, as
    // ScanTriggers reaches them: cells x - 1 .. x + 1 of the rows above and below, x - 1 and
    // x + 1 of its own, where x - 1 of the first pixel and x + 1 of the last are the cells just
    // before and after the row's w. Put the other way round, cell p (-1 .. w) of the rows above
    // and below becomes a candidate when a trigger lies at p - 1, p or p + 1, and of the row
    // itself at p - 1 or p + 1: a row's cells written in passes the compiler vectorises.
    const ptrdiff_t stride = frame_.max_w;
    const uint8_t* classes = classes_.Row(y);
    uint8_t* here = maps_.marks + static_cast<ptrdiff_t>(y) * stride;
    uint8_t* above = here - stride;
    uint8_t* below = here + stride;
    // A local width: the cells written could otherwise be the frame record's for all the compiler knows.
    const int32_t w = frame_.w;
    constexpr uint64_t kTriggerBytes = 0x0101010101010101ull * kCountsAsTrigger;
    // Most rows hold no trigger: eight classes a look until one.
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        uint64_t eight;
        std::memcpy(&eight, classes + x, 8);
        if (eight & kTriggerBytes) break;
    }
    for (; x < w && !(classes[x] & kCountsAsTrigger); ++x) {}
    if (x >= w) return;
    const auto trigger = [&](int32_t at) -> uint8_t {
        return at >= 0 && at < w ? static_cast<uint8_t>(classes[at] & kCountsAsTrigger) : 0;
    };
    // The cells at and next to the row's ends one by one, where a neighbour may lie outside it.
    const auto end_cell = [&](int32_t p) {
        const uint8_t side = trigger(p - 1) | trigger(p + 1), all = side | trigger(p);
        if (all) above[p] = below[p] = MarkCandidate;
        if (side) here[p] = MarkCandidate;
    };
    for (int32_t p : {-1, 0, w - 1, w}) end_cell(p);
    MarkAroundTriggers(classes, above, here, below, 1, w - 1);
    maps_.flags[y - 1] = maps_.flags[y] = maps_.flags[y + 1] = MarkCandidate;
}

void ClassDetection::ConfirmRow(int32_t y) {
    // The flag is read once: its turning into MarkHit mid-row does not end the row.
    if (maps_.flags[y] != MarkCandidate) return;
    const uint8_t* classes = classes_.Row(y);
    uint8_t* cells = maps_.marks + static_cast<ptrdiff_t>(y) * frame_.max_w;
    // Without branches and with a local width, so that the compiler takes many pixels a step.
    uint8_t confirmed = 0;
    const int32_t w = frame_.w;
    for (int32_t x = 0; x < w; ++x) {
        const uint8_t cell = cells[x];
        const uint8_t hit = (cell == MarkCandidate) & ((classes[x] & kCountsAsConfirm) != 0);
        cells[x] = hit ? static_cast<uint8_t>(MarkHit) : cell;
        confirmed |= hit;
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
