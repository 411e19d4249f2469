#include "names/pairing_leftovers.h"

#include <algorithm>

namespace {

// The share of a box's visible text edges that must lie on blocks left unpainted: the blocks
// reach five pixels past every letter the filter found, so the edges of its text lie on them; a
// box that joins such text with a name the filter missed has edges elsewhere too.
constexpr double kLeftShare = 0.9;
// Columns past a box's right end, on its middle rows, where painted cells mean that its text
// runs on into text the filter painted: one line of text, whose first columns pairing type 2
// leaves (the first letters of a name), not a line of its own. (Type 3 paints a line only for
// the line above it; its blocks reach into the bottom rows of that line, which is no running on.)
constexpr int32_t kRunOn = 4;
// The share of those whose partner must be painted: a title line may be longer than its name, and
// the part past the name's end has nothing painted at the offset.
constexpr double kPartnerShare = 0.25;

// The share of a partner area that text found there may take: more, and the partner is text.
constexpr double kTextAtPartner = 0.1;

int64_t Overlap(const CoverArea& a, const LeakBox& b) {
    const int64_t w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const int64_t h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

SortedBoxes SortOnBlocks(const std::vector<LeakBox>& boxes, const std::vector<TextEdge>& edges, const uint8_t* cells,
                         int32_t width, int32_t height, int type) {
    SortedBoxes sorted;
    const PairingOffset offset = PartnerOffset(type);
    auto cell = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < width && y < height ? int{cells[static_cast<size_t>(y) * width + x]}
                                                           : int{NoBlock};
    };
    for (const LeakBox& b : boxes) {
        int64_t left = 0, partnered = 0, elsewhere = 0;
        for (const TextEdge& e : edges) {
            if (e.letter_x < b.x || e.letter_y < b.y || e.letter_x >= b.x + b.w || e.letter_y >= b.y + b.h) continue;
            const int here = cell(e.letter_x, e.letter_y);
            if (here == LeftUnpainted) {
                ++left;
                partnered += cell(e.letter_x + offset.dx, e.letter_y + offset.dy) == Painted;
            }
            elsewhere += here == NoBlock;
        }
        bool runs_on = false;
        for (int32_t y = b.y + b.h / 4; offset.dy == 0 && y <= b.y + b.h * 3 / 4 && !runs_on; ++y)
            for (int32_t x = b.x + b.w; x < b.x + b.w + kRunOn && !runs_on; ++x) runs_on = cell(x, y) == Painted;
        const bool by_pairing = PairsBlocks(type) && left > 0 && !runs_on &&
                                static_cast<double>(left) >= kLeftShare * static_cast<double>(left + elsewhere) &&
                                static_cast<double>(partnered) >= kPartnerShare * static_cast<double>(left);
        (by_pairing ? sorted.left_by_pairing : sorted.suspects).push_back(b);
    }
    return sorted;
}

SortedBoxes SortOnPartner(const std::vector<LeakBox>& boxes, const YuvPlanes& frame, const CoverLook& cover, int type) {
    SortedBoxes sorted;
    const PairingOffset offset = PartnerOffset(type);
    for (const LeakBox& b : boxes) {
        const CoverArea partner{b.x + offset.dx, b.y + offset.dy, b.w, b.h};
        // Text found at the partner (this box's own, or another's) is a name in sight, not a
        // covered block: the colours of a blur or fill beside it prove nothing.
        const bool text_there = std::any_of(boxes.begin(), boxes.end(), [&](const LeakBox& o) {
            return static_cast<double>(Overlap(partner, o)) >= kTextAtPartner * static_cast<double>(b.w) * b.h;
        });
        // Text that runs on into a covered block is the head of what was painted (see kRunOn).
        const bool runs_on =
            offset.dy == 0 && cover.Covered(frame, CoverArea{b.x + b.w, b.y, CoverLook::kStripWidth, b.h});
        const bool left = PairsBlocks(type) && !text_there && !runs_on && cover.Covered(frame, partner);
        (left ? sorted.left_by_pairing : sorted.suspects).push_back(b);
    }
    return sorted;
}
