/*
 * Counts the connected patches of pending cells in a code map and words the count as advice for
 * the user. The count is a flood fill with its own stack, so a large patch cannot exhaust the call
 * stack; cells that touch only at corners belong to separate groups.
 */
#include "cli/pending_note.h"

#include "masking/mark_codes.h"

int64_t CountPendingGroups(const std::vector<uint8_t>& painted, int32_t w, int32_t h) {
    std::vector<uint8_t> seen(painted.size(), 0);
    std::vector<size_t> stack;
    int64_t groups = 0;
    for (size_t start = 0; start < painted.size(); ++start) {
        if (painted[start] != MarkPending || seen[start]) continue;
        ++groups;
        seen[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            const size_t at = stack.back();
            stack.pop_back();
            const int32_t x = static_cast<int32_t>(at % static_cast<size_t>(w));
            const int32_t y = static_cast<int32_t>(at / static_cast<size_t>(w));
            const int32_t near[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : near) {
                // Checked before the index is formed, since x - 1 in column 0 would otherwise land
                // on the end of the previous row.
                if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
                const size_t next = static_cast<size_t>(n[1]) * static_cast<size_t>(w) + static_cast<size_t>(n[0]);
                if (painted[next] == MarkPending && !seen[next]) {
                    // Marked when pushed, not when popped, so a cell with several pending
                    // neighbours enters the stack once.
                    seen[next] = 1;
                    stack.push_back(next);
                }
            }
        }
    }
    return groups;
}

std::string PendingNote(int64_t groups, int32_t type) {
    if (groups <= 0) return "";
    const std::string partner =
        type == 2 ? "another lies 25 columns to its left" : "another lies 11 rows up and 25 columns to its left";
    return std::to_string(groups) + (groups == 1 ? " block" : " blocks") + " pending: pairing type " +
           std::to_string(type) + " covers a name block only where " + partner + ". " +
           (groups == 1 ? "This has none and is" : "These have none and are") +
           " left unpainted. Try --type 1, which covers every block";
}
