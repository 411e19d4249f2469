// Name blocks and pairing: turning single hit pixels into the areas that painting covers.
#pragma once

#include <cstdint>

#include "masking/work_maps.h"

struct KernelSet;

inline constexpr int32_t kBlockSize = 10;
inline constexpr int32_t kPartnerColumns = 25;  // a partner lies this many columns to the left
inline constexpr int32_t kPartnerRows = 11;     // and, with type 3, this many rows up

// The code every block cell gets: final with type 1, pending pairing otherwise.
MarkCode BlockCode(int32_t type, int32_t fill1);
// The code a pending cell with a pending partner gets.
MarkCode PairCode(int32_t fill1);
// Linear distance from a view cell back to its partner.
ptrdiff_t PartnerDistance(int32_t type, int32_t max_w);

// ExpandHits for the hits of map rows k0..k1-1, once detection has finished with them: covers every
// hit at (l, k) with the ten runs of ten cells at map rows k-10..k-1, columns l-10..l-1, and sets
// those rows' flags. Addresses the maps from their origins. Taking the rows in order from 0 to h
// is the whole pass.
void ExpandHitRows(const WorkMaps& maps, int32_t w, int32_t k0, int32_t k1, int32_t type, int32_t fill1,
                   const KernelSet& kernels);

// PairPending for view rows y_last down to y_first (1 <= y_first, y_last <= h), once their cells
// and their partners' are final and before the chat band reaches the partners; rows h down to 1
// are the whole pass. Types 2 and 3: gives the pair code to every pending cell whose partner is
// pending too. Addresses the maps through the PaintView. Scanning backwards from (w, h) means
// every partner, which lies before its cell, is still seen as it was before the pass. A partner
// that already holds the pair code counts as pending as well: nothing but pairing writes that
// code before the chat band (blocks of types 2 and 3 are pending), so such a partner was pending
// before the pass, and the rows may be paired in any order.
void PairPendingRows(const WorkMaps& view, int32_t w, int32_t y_first, int32_t y_last, int32_t type, int32_t fill1,
                     const KernelSet& kernels);
