#include "masking/detection.h"

#include <algorithm>
#include <cstring>

#include "masking/kernels.h"
#include "masking/key_colours.h"
#include "masking/settings.h"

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

bool ScanNotingConfirmsRowPlain(const PixelYC* pixels, int32_t n, Tolerances tolerances, uint8_t* cells,
                                ptrdiff_t stride, uint8_t* confirms) {
    for (int32_t b = 0; b < (n + 7) / 8; ++b) confirms[b] = 0;
    for (int32_t x = 0; x < n; ++x)
        if (MatchesAnyKey(pixels[x], ConfirmKeys, tolerances.luma, tolerances.chroma))
            confirms[x / 8] = static_cast<uint8_t>(confirms[x / 8] | (1u << (x % 8)));
    return ScanTriggersRowPlain(pixels, n, tolerances, cells, stride);
}

bool ConfirmNotedRowPlain(const uint8_t* confirms, uint8_t* cells, int32_t n) {
    bool confirmed = false;
    for (int32_t x = 0; x < n; ++x) {
        if (cells[x] != MarkCandidate || !((confirms[x / 8] >> (x % 8)) & 1)) continue;
        cells[x] = MarkHit;
        confirmed = true;
    }
    return confirmed;
}

namespace {

// One row of ScanTriggers: the candidates around its trigger pixels, and the flags of its three
// rows. With `notes`, the scan also notes which of the row's pixels have a confirm colour.
void ScanTriggersInRow(const FrameInfo& frame, int32_t y, Tolerances tolerances, const WorkMaps& maps,
                       const KernelSet& kernels, uint8_t* notes = nullptr) {
    const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * frame.max_w;
    const PixelYC* pixels = frame.edit_image + offset;
    uint8_t* cells = maps.marks + offset;
    const bool triggered =
        notes ? kernels.scan_noting_confirms_row(pixels, frame.w, tolerances, cells, frame.max_w, notes)
              : kernels.scan_triggers_row(pixels, frame.w, tolerances, cells, frame.max_w);
    if (triggered) maps.flags[y - 1] = maps.flags[y] = maps.flags[y + 1] = MarkCandidate;
}

// One row of ConfirmCandidates, from the notes of the row's scan when it left them. The flag is
// read once: its turning into MarkHit mid-row does not end the row.
void ConfirmCandidatesInRow(const FrameInfo& frame, int32_t y, Tolerances tolerances, const WorkMaps& maps,
                            const KernelSet& kernels, const uint8_t* notes = nullptr) {
    if (maps.flags[y] != MarkCandidate) return;
    const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * frame.max_w;
    uint8_t* cells = maps.marks + offset;
    const bool confirmed = notes ? kernels.confirm_noted_row(notes, cells, frame.w)
                                 : kernels.confirm_row(frame.edit_image + offset, cells, frame.w, tolerances);
    if (confirmed) maps.flags[y] = MarkHit;
}

// Whether a row already holds candidates over much of its width, judged from every 32nd cell.
// Noting its confirm colours then costs less than confirming its candidates from the pixels.
bool ManyCandidates(const uint8_t* cells, int32_t w) {
    int32_t sampled = 0, candidates = 0;
    for (int32_t x = 0; x < w; x += 32, ++sampled) candidates += cells[x] == MarkCandidate;
    return 4 * candidates >= sampled;
}

}  // namespace

void ScanTriggers(const FrameInfo& frame, Tolerances tolerances, const WorkMaps& maps, const KernelSet& kernels) {
    for (int32_t y = 0; y < frame.h; ++y) ScanTriggersInRow(frame, y, tolerances, maps, kernels);
}

void MarkNameStrip(const FrameInfo& frame, int32_t name_field_x, int32_t name_field_y, const WorkMaps& maps) {
    // The host counts rows and columns in 16 bits; a position above or left of the frame counts as 0.
    const int16_t top = std::max<int16_t>(Low16(name_field_y), 0);
    const int16_t end = std::min<int16_t>(static_cast<int16_t>(top + kNameStripRows), static_cast<int16_t>(frame.h));
    const int16_t left = std::min<int16_t>(std::max<int16_t>(Low16(name_field_x), 0), static_cast<int16_t>(frame.w));
    for (int32_t r = top; r < end; ++r) {
        if (left < frame.w) std::memset(&maps.Cell(left, r), MarkCandidate, static_cast<size_t>(frame.w - left));
        maps.flags[r] = MarkCandidate;
    }
}

void ConfirmCandidates(const FrameInfo& frame, Tolerances tolerances, const WorkMaps& maps, const KernelSet& kernels) {
    for (int32_t y = 0; y < frame.h; ++y) ConfirmCandidatesInRow(frame, y, tolerances, maps, kernels);
}

NameTextDetection::NameTextDetection(const FrameInfo& frame, Tolerances tolerances, int32_t name_field_x,
                                     int32_t name_field_y, const WorkMaps& maps, const KernelSet& kernels)
    : frame_(frame), tolerances_(tolerances), maps_(maps), kernels_(kernels) {
    // The strip and the scan only ever set cells and flags to MarkCandidate, so the strip may go
    // first.
    MarkNameStrip(frame, name_field_x, name_field_y, maps);
}

int32_t NameTextDetection::ScanTo(int32_t end) {
    // The scan of row y writes cells from (x - 1, y - 1) to (w, y + 1) in linear order, which at
    // the edges reaches row y - 2's last cell and row y + 2's first: row r is final once row r + 2
    // is scanned, and its flag once row r + 1 is.
    // A row flagged before its own scan (by the triggers of the row above, or the strip) will be
    // confirmed: its scan notes which of its pixels have a confirm colour, and the confirm reads
    // the notes instead of looking at the pixels again.
    const bool can_note = frame_.w <= RowNotes::kMaxWidth;
    auto confirm = [&](int32_t r) { ConfirmCandidatesInRow(frame_, r, tolerances_, maps_, kernels_, notes_.Of(r)); };
    for (; scanned_ < end; ++scanned_) {
        const int32_t y = scanned_;
        if (can_note && maps_.flags[y] == MarkCandidate &&
            ManyCandidates(maps_.marks + static_cast<ptrdiff_t>(y) * frame_.max_w, frame_.w)) {
            ScanTriggersInRow(frame_, y, tolerances_, maps_, kernels_, notes_.Take(y));
        } else {
            notes_.Skip(y);
            ScanTriggersInRow(frame_, y, tolerances_, maps_, kernels_);
        }
        if (y >= 2) confirm(y - 2);
    }
    if (end < frame_.h) return end >= 2 ? end - 2 : 0;
    if (!finished_)
        for (int32_t r = frame_.h - 2; r < frame_.h; ++r)
            if (r >= 0) confirm(r);
    finished_ = true;
    return frame_.h;
}
