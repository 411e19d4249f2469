// Name blocks that pairing left waiting for a partner, in words: they stay visible in the output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Groups of touching pending cells (MarkPending) in a w x h code map, rows `w` apart: one name's
// blocks overlap, so a group is about one line of text.
int64_t CountPendingGroups(const std::vector<uint8_t>& painted, int32_t w, int32_t h);

// Of those groups, the ones that are the partner of a painted cell (at the pairing offset after
// them: 25 columns right, for type 3 also 11 rows down): a title line above its painted name,
// which the pairing leaves visible by design.
int64_t CountPartnerGroups(const std::vector<uint8_t>& painted, int32_t w, int32_t h, int32_t type);

// "12 blocks pending: pairing type 3 covers ...; try --type 1"; empty when there are none. Of
// them, `partners` are title lines left visible by design, said apart; --type 1 is offered only
// for the others.
std::string PendingNote(int64_t groups, int32_t type, int64_t partners = 0);
