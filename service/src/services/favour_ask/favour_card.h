// The favour question card the service writes itself when no agent is there to write the ask:
// a fixed question, the period's account from its facts, and a closing that depends on whether
// the person pays. The ask is then recorded in the favour-ask ledger.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "services/favour_ledger.h"

namespace tavrin::services {

inline constexpr std::string_view kFavourCardQuestion = "A favour, if you have a minute";
inline constexpr std::string_view kFavourCardWhat = "Asked how the month went (no agent available)";

// The card's body (the note under the question).
std::string favour_card_body(std::string_view period, const Facts& facts, bool pays);

// The product's pricing page, opened from the card of a person who pays nothing.
std::string favour_pricing_page();

// Writes the card into the active identity's questions folder under the first free name of its
// slug ("-2", "-3", ... when an earlier card of the same day holds it) and records the ask.
// Answers the card's path; a failed record leaves the card written.
Result<std::filesystem::path> write_favour_question_card(const std::filesystem::path& vault,
                                                         std::string_view period, const Facts& facts,
                                                         bool pays);

}  // namespace tavrin::services
