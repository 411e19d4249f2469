// Text the filter leaves visible on purpose. Pairing types 2 and 3 paint a cell of a name block
// only where the cell at the pairing offset before it (25 columns left, and for type 3 also 11
// rows up) is a block cell too: of a title line above a name, the name is painted and the title
// is left as it is. A check that counts such a title as a suspected name flags every frame of a
// clip masked with these types; here the boxes it finds are told apart.
#pragma once

#include <cstdint>
#include <vector>

#include "names/covered_block.h"
#include "names/leak_detector.h"

// Where a block cell's partner lies, from the cell: dx columns and dy rows before it.
struct PairingOffset {
    int32_t dx, dy;
};
// Types 2 and 3 (1 paints every block and has no partner).
constexpr PairingOffset PartnerOffset(int type) { return type == 3 ? PairingOffset{25, 11} : PairingOffset{25, 0}; }
// Whether `type` leaves blocks unpainted for want of a partner.
constexpr bool PairsBlocks(int type) { return type == 2 || type == 3; }

// What the filter made of a pixel, for SortOnBlocks.
enum BlockCell : uint8_t {
    NoBlock = 0,        // not in a name block
    LeftUnpainted = 1,  // in a name block left unpainted for want of a partner
    Painted = 2,        // painted: a name block with its partner, or the chat band
};

struct SortedBoxes {
    std::vector<LeakBox> suspects;         // name-like text with nothing to explain it
    std::vector<LeakBox> left_by_pairing;  // text the pairing leaves visible by design
};

// With what the filter itself found: `cells` holds a BlockCell a pixel (rows `width` apart). A
// box is the pairing's when the letters of its text edges (those of `edges` inside it) lie on
// blocks left unpainted, all but a few of those not painted over, and a good part of them is
// the partner of a painted cell (at the pairing offset after it): a title whose name is painted.
// A box that also reaches over text the filter did not find stays a suspect; so does text the
// filter found and left unpainted with nothing painted at the offset (a name without a title
// line is left visible by such a pairing too, and it is a name), text that runs on into painted
// cells on its own rows (pairing type 2 leaves the first 25 columns of a name so), and text whose
// every edge is painted over (what the painting leaves is for the detector to judge).
SortedBoxes SortOnBlocks(const std::vector<LeakBox>& boxes, const std::vector<TextEdge>& edges, const uint8_t* cells,
                         int32_t width, int32_t height, int type);

// From the pixels alone, for a file masked elsewhere: a box is the pairing's when its partner
// area (the box moved by the pairing offset, 25 columns right and for type 3 11 rows down) shows
// a covered block there, no text is found there, and the text does not run on into a covered
// block right of it. Where
// the cover cannot be told from the ground around it (a blur over grey ground), the box stays a
// suspect.
SortedBoxes SortOnPartner(const std::vector<LeakBox>& boxes, const YuvPlanes& frame, const CoverLook& cover, int type);
