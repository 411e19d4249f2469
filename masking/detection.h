// Colour-key detection: the first three passes, which find the pixels of name text.
#pragma once

#include <cstdint>

#include "masking/host_records.h"
#include "masking/tolerances.h"
#include "masking/work_maps.h"

struct KernelSet;

// ScanTriggers, MarkNameStrip and ConfirmCandidates, each over the whole frame in turn, are the
// definition of detection. The filter runs them as one walk down the frame (NameTextDetection,
// below); the tests run the three passes one after the other as the walk's reference.

// Marks the eight neighbours of every trigger-coloured pixel as candidates, and flags the three
// rows. Neighbours are fixed linear offsets: at the left and right edges they land in the
// neighbouring row.
void ScanTriggers(const FrameInfo& frame, Tolerances tolerances, const WorkMaps& maps, const KernelSet& kernels);

// The name strip's height in rows.
inline constexpr int32_t kNameStripRows = 20;

// Marks the name strip, kNameStripRows rows from name_field_y and from name_field_x to the right
// edge, as candidates; flags its rows even where no cell of the row is inside the frame.
void MarkNameStrip(const FrameInfo& frame, int32_t name_field_x, int32_t name_field_y, const WorkMaps& maps);

// Turns every candidate of a confirm colour into a hit, in rows flagged as holding candidates.
void ConfirmCandidates(const FrameInfo& frame, Tolerances tolerances, const WorkMaps& maps, const KernelSet& kernels);

// The confirm-colour notes of the last three rows scanned, one bit per pixel.
class RowNotes {
public:
    static constexpr int32_t kMaxWidth = 32768;

    uint8_t* Take(int32_t y) {
        row_[y % 3] = y;
        return notes_[y % 3];
    }
    void Skip(int32_t y) { row_[y % 3] = -1; }
    const uint8_t* Of(int32_t y) const { return row_[y % 3] == y ? notes_[y % 3] : nullptr; }

private:
    uint8_t notes_[3][kMaxWidth / 8];
    int32_t row_[3] = {-1, -1, -1};
};

// The three passes above in one walk down the frame, with the same result as ScanTriggers,
// MarkNameStrip and ConfirmCandidates run one after the other: a row is confirmed as soon as no
// later scan can reach it, while its pixels are still in the cache. The walk goes in steps, for
// passes that follow it a band of rows at a time: the name strip is marked when it starts, and
// each step scans further down.
class NameTextDetection {
public:
    NameTextDetection(const FrameInfo& frame, Tolerances tolerances, int32_t name_field_x, int32_t name_field_y,
                      const WorkMaps& maps, const KernelSet& kernels);
    // Scans the rows up to end - 1 (end no more than h, and no less than at the last step) and
    // confirms those no later scan can reach. Returns how many rows from row 0 are final: h once
    // end is h, end - 2 before.
    int32_t ScanTo(int32_t end);

private:
    const FrameInfo& frame_;
    Tolerances tolerances_;
    const WorkMaps& maps_;
    const KernelSet& kernels_;
    RowNotes notes_;
    int32_t scanned_ = 0;
    bool finished_ = false;  // every row confirmed
};
