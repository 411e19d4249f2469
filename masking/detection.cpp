#include "masking/detection.h"

#include <algorithm>
#include <cstring>

#include "masking/kernels.h"
#include "masking/key_colours.h"
#include "plugin/settings.h"

bool ScanTriggersRowPlain(const PixelYC* pixels, int32_t n, Tolerances tolerances, uint8_t* cells, ptrdiff_t stride) {
    const ptrdiff_t neighbours[8] = {-stride - 1, -stride, -stride + 1, -1, +1, stride - 1, stride, stride + 1};
    bool matched = false;
    for (int32_t x = 0; x < n; ++x) {
        if (!MatchesAnyKey(pixels[x], TriggerKeys, tolerances.luma, tolerances.chroma)) continue;
        for (ptrdiff_t offset : neighbours) cells[x + offset] = MarkCandidate;
        matched = true;
    }
    return matched;
}

bool ConfirmRowPlain(const PixelYC* pixels, uint8_t* cells, int32_t n, Tolerances tolerances) {
    bool confirmed = false;
    for (int32_t x = 0; x < n; ++x) {
        if (cells[x] != MarkCandidate) continue;
        if (!MatchesAnyKey(pixels[x], ConfirmKeys, tolerances.luma, tolerances.chroma)) continue;
        cells[x] = MarkHit;
        confirmed = true;
    }
    return confirmed;
}

namespace {

// One row of ScanTriggers: the candidates around its trigger pixels, and the flags of its three rows.
void ScanTriggersInRow(const FrameInfo& frame, int32_t y, Tolerances tolerances, const WorkMaps& maps,
                       const KernelSet& kernels) {
    const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * frame.max_w;
    if (kernels.scan_triggers_row(frame.edit_image + offset, frame.w, tolerances, maps.marks + offset, frame.max_w))
        maps.flags[y - 1] = maps.flags[y] = maps.flags[y + 1] = MarkCandidate;
}

// One row of ConfirmCandidates. The flag is read once: its turning into MarkHit mid-row does not
// end the row.
void ConfirmCandidatesInRow(const FrameInfo& frame, int32_t y, Tolerances tolerances, const WorkMaps& maps,
                            const KernelSet& kernels) {
    if (maps.flags[y] != MarkCandidate) return;
    const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * frame.max_w;
    if (kernels.confirm_row(frame.edit_image + offset, maps.marks + offset, frame.w, tolerances)) maps.flags[y] = MarkHit;
}

}  // namespace

void ScanTriggers(const FrameInfo& frame, Tolerances tolerances, const WorkMaps& maps, const KernelSet& kernels) {
    for (int32_t y = 0; y < frame.h; ++y) ScanTriggersInRow(frame, y, tolerances, maps, kernels);
}

void ScanTriggers(const FrameInfo& frame, Tolerances tolerances, const WorkMaps& maps) {
    ScanTriggers(frame, tolerances, maps, PlainKernels());
}

void MarkNameStrip(const FrameInfo& frame, int32_t name_field_x, int32_t name_field_y, const WorkMaps& maps) {
    constexpr int16_t kStripRows = 20;
    // The host counts rows and columns in 16 bits; a position above or left of the frame counts as 0.
    const int16_t top = std::max<int16_t>(Low16(name_field_y), 0);
    const int16_t end = std::min<int16_t>(static_cast<int16_t>(top + kStripRows), static_cast<int16_t>(frame.h));
    const int16_t left = std::min<int16_t>(std::max<int16_t>(Low16(name_field_x), 0), static_cast<int16_t>(frame.w));
    for (int32_t r = top; r < end; ++r) {
        if (left < frame.w) std::memset(&maps.Cell(left, r), MarkCandidate, static_cast<size_t>(frame.w - left));
        maps.flags[r] = MarkCandidate;
    }
}

void ConfirmCandidates(const FrameInfo& frame, Tolerances tolerances, const WorkMaps& maps, const KernelSet& kernels) {
    for (int32_t y = 0; y < frame.h; ++y) ConfirmCandidatesInRow(frame, y, tolerances, maps, kernels);
}

void ConfirmCandidates(const FrameInfo& frame, Tolerances tolerances, const WorkMaps& maps) {
    ConfirmCandidates(frame, tolerances, maps, PlainKernels());
}

void DetectNameText(const FrameInfo& frame, Tolerances tolerances, int32_t name_field_x, int32_t name_field_y,
                    const WorkMaps& maps, const KernelSet& kernels) {
    // The strip and the scan only ever set cells and flags to MarkCandidate, so the strip may go
    // first. The scan of row y writes cells from (x - 1, y - 1) to (w, y + 1) in linear order, which
    // at the edges reaches row y - 2's last cell and row y + 2's first: row r is final once row
    // r + 2 is scanned, and its flag once row r + 1 is.
    MarkNameStrip(frame, name_field_x, name_field_y, maps);
    auto confirm = [&](int32_t r) { ConfirmCandidatesInRow(frame, r, tolerances, maps, kernels); };
    for (int32_t y = 0; y < frame.h; ++y) {
        ScanTriggersInRow(frame, y, tolerances, maps, kernels);
        if (y >= 2) confirm(y - 2);
    }
    for (int32_t r = frame.h - 2; r < frame.h; ++r)
        if (r >= 0) confirm(r);
}
