// The guard a favour ask written by an agent passes: no money amount, and no figure that is
// neither one of the period's facts nor part of the period, since the person sees those exact
// figures beside the ask.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/favour_ledger.h"

namespace tavrin::services {

// Every maximal run of ASCII digits, read in decimal, in order; a run too long for 64 bits is
// skipped.
std::vector<std::int64_t> numbers_in_text(std::string_view text);

// Nothing when the ask may go out, else the refusal the agent reads.
std::optional<std::string> reject_ask_with_money_amount(std::string_view ask, const Facts& facts,
                                                        std::string_view period);

}  // namespace tavrin::services
