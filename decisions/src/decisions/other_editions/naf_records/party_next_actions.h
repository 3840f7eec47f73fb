// Each placed party's next action for a map board: its own or a member's next step, else the
// earliest of its open deals', else "no_step" when it may be contacted. Overdue steps first.
#pragma once

#include <string_view>
#include <vector>

#include "decisions/other_editions/naf_records/map_analysis.h"
#include "decisions/other_editions/naf_records/map_count.h"
#include "decisions/other_editions/naf_records/placed_parties.h"

namespace tavrin::decisions {

std::vector<NextAction> party_next_actions(const MapAnalysis& analysis, std::string_view today);
// The same with the parties already placed on `today`.
std::vector<NextAction> party_next_actions(const PartyIndex& index, std::string_view today,
                                           const std::vector<PlacedParty>& placed_today);

}  // namespace tavrin::decisions
