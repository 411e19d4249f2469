// Colour-key detection: the first three passes, which find the pixels of name text.
#pragma once

#include <cstdint>

#include "masking/work_maps.h"
#include "plugin/host_records.h"

struct KernelSet;

struct Tolerances {
    int32_t luma;
    int32_t chroma;
};

// Each pass without a KernelSet runs the plain kernels, the reference; with one, its kernels, which
// give the same result.

// Marks the eight neighbours of every trigger-coloured pixel as candidates, and flags the three
// rows. Neighbours are fixed linear offsets: at the left and right edges they land in the
// neighbouring row.
void ScanTriggers(const FrameInfo& frame, Tolerances tolerances, const WorkMaps& maps);
void ScanTriggers(const FrameInfo& frame, Tolerances tolerances, const WorkMaps& maps, const KernelSet& kernels);

// Marks the name strip, 20 rows from name_field_y and from name_field_x to the right edge, as
// candidates; flags its rows even where no cell of the row is inside the frame.
void MarkNameStrip(const FrameInfo& frame, int32_t name_field_x, int32_t name_field_y, const WorkMaps& maps);

// Turns every candidate of a confirm colour into a hit, in rows flagged as holding candidates.
void ConfirmCandidates(const FrameInfo& frame, Tolerances tolerances, const WorkMaps& maps);
void ConfirmCandidates(const FrameInfo& frame, Tolerances tolerances, const WorkMaps& maps, const KernelSet& kernels);

// The three passes above in one walk down the frame, with the same result as ScanTriggers,
// MarkNameStrip and ConfirmCandidates run one after the other: a row is confirmed as soon as no
// later scan can reach it, while its pixels are still in the cache.
void DetectNameText(const FrameInfo& frame, Tolerances tolerances, int32_t name_field_x, int32_t name_field_y,
                    const WorkMaps& maps, const KernelSet& kernels);
