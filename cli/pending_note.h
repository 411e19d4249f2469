// Name blocks that pairing left waiting for a partner, in words: they stay visible in the output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Groups of touching pending cells (MarkPending) in a w x h code map, rows `w` apart: one name's
// blocks overlap, so a group is about one line of text.
int64_t CountPendingGroups(const std::vector<uint8_t>& painted, int32_t w, int32_t h);

// "12 blocks pending: pairing type 3 covers ...; try --type 1"; empty when there are none.
std::string PendingNote(int64_t groups, int32_t type);
