/*
 * Counts groups of touching pending cells in a code map with a flood fill, and puts the counts
 * into a sentence for the user. Both counters use the same walk and differ in the offset and the
 * callback, so for one map the partner count cannot exceed the group count. PendingNote relies on
 * that when it subtracts one from the other.
 */
#include "cli/pending_note.h"

#include "masking/mark_codes.h"

namespace {

// Calls group_ends(partner) once for each group of touching pending cells; `partner` says whether
// one of its cells has a painted cell at (dx, dy) after it.
template <typename GroupEnds>
void ForEachPendingGroup(const std::vector<uint8_t>& painted, int32_t w, int32_t h, int32_t dx, int32_t dy,
                         GroupEnds&& group_ends) {
    std::vector<uint8_t> seen(painted.size(), 0);
    // An explicit stack, so a large group cannot exhaust the call stack.
    std::vector<size_t> stack;
    auto painted_at = [&](int32_t x, int32_t y) {
        // The offset may lead outside the map; such a place counts as not painted.
        if (x < 0 || y < 0 || x >= w || y >= h) return false;
        const uint8_t code = painted[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
        return code == MarkBlur || code == MarkFill1;
    };
    for (size_t start = 0; start < painted.size(); ++start) {
        if (painted[start] != MarkPending || seen[start]) continue;
        bool partner = false;
        // Marked when pushed, not when popped, so a cell enters the stack once.
        seen[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            const size_t at = stack.back();
            stack.pop_back();
            // Undoes y * w + x: with w = 100, cell 257 is x 57, y 2.
            const int32_t x = static_cast<int32_t>(at % static_cast<size_t>(w));
            const int32_t y = static_cast<int32_t>(at / static_cast<size_t>(w));
            // One cell with a painted partner is enough for the whole group.
            partner = partner || painted_at(x + dx, y + dy);
            // Cells that touch only at a corner belong to separate groups.
            const int32_t near[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : near) {
                // Without the column test, the right neighbour of a row's last cell would be the
                // next row's first.
                if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
                const size_t next = static_cast<size_t>(n[1]) * static_cast<size_t>(w) + static_cast<size_t>(n[0]);
                if (painted[next] == MarkPending && !seen[next]) {
                    seen[next] = 1;
                    stack.push_back(next);
                }
            }
        }
        group_ends(partner);
    }
}

}  // namespace

int64_t CountPendingGroups(const std::vector<uint8_t>& painted, int32_t w, int32_t h) {
    int64_t groups = 0;
    // The offset does not matter here, as the callback ignores `partner`.
    ForEachPendingGroup(painted, w, h, 0, 0, [&](bool) { ++groups; });
    return groups;
}

int64_t CountPartnerGroups(const std::vector<uint8_t>& painted, int32_t w, int32_t h, int32_t type) {
    int64_t partners = 0;
    ForEachPendingGroup(painted, w, h, 25, type == 3 ? 11 : 0, [&](bool partner) { partners += partner; });
    return partners;
}

std::string PendingNote(int64_t groups, int32_t type, int64_t partners) {
    if (groups <= 0) return "";
    const std::string partner =
        type == 2 ? "another lies 25 columns to its left" : "another lies 11 rows up and 25 columns to its left";
    std::string note = std::to_string(groups) + (groups == 1 ? " block" : " blocks") + " pending: pairing type " +
                       std::to_string(type) + " covers a name block only where " + partner + ". ";
    // With 12 groups and 5 partners of type 3, 5 "are the title lines of painted names" and the
    // other 7 "have no partner and are left unpainted".
    const int64_t lone = groups - partners;
    if (partners > 0) {
        const std::string what = type == 3 ? " the title line" : " the text";
        note += std::to_string(partners) +
                (partners == 1 ? " is" + what + " of a painted name" : " are" + what + "s of painted names") +
                ", left visible by design";
        // With every group explained, the advice to try --type 1 is left out.
        if (lone == 0) return note;
        note += "; " + std::to_string(lone) + (lone == 1 ? " has" : " have") + " no partner and ";
        note += lone == 1 ? "is" : "are";
    } else {
        note += groups == 1 ? "This has none and is" : "These have none and are";
    }
    return note + " left unpainted. Try --type 1, which covers every block";
}
