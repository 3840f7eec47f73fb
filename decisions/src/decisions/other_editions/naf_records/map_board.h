// The board of a map's screen: what to do and what changed. The next steps that are due (and
// how many of them are the person's own and late), who went quiet in an inner ring, who sat
// too long in an early ring, what moved between rings over the last days with a count per
// sector, and each party's next action.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "decisions/other_editions/naf_records/map_analysis.h"
#include "decisions/other_editions/naf_records/map_screen.h"
#include "decisions/other_editions/naf_records/placed_parties.h"

namespace tavrin::decisions {

// No when the person asked not to be contacted, while a `not_now` lies ahead, and after an
// "unsubscribed" or "declined" line of the party's own log unless a `not_now` has passed.
bool party_may_contact(const MapAnalysis& analysis, const PartyRecord& party, std::string_view today);

Board build_board(const MapAnalysis& analysis, std::string_view today, std::int64_t past_days);
// The same with the parties already placed on `today`.
Board build_board(const PartyIndex& index, std::string_view today, std::int64_t past_days,
                  const std::vector<PlacedParty>& placed_today);

Movement build_movement(const MapAnalysis& analysis, std::string_view from, std::string_view to);
// The same with the parties already placed on `to`.
Movement build_movement(const PartyIndex& index, std::string_view from, std::string_view to,
                        const std::vector<PlacedParty>& placed_to);

}  // namespace tavrin::decisions
