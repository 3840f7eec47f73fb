// The research asks of What you own (`money_research`), and the round's item and view pages of
// the selected set (`money_item`, `money_view`).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace tavrin::desktop::money {

// The stamp of an ask file from a time text: its first fourteen digits as YYYY-MM-DD-HHMMSS;
// with fewer digits, the digits as they are.
std::string ask_file_stamp(std::string_view time_text);

struct ResearchRequest {
  std::string kind;
  std::optional<std::string> holding{};
  std::optional<std::string> isin{};
  std::optional<std::string> account{};
  std::optional<std::string> stamp{};
  std::optional<std::string> locale{};
};

// The research ask file: status, asked_at, verb "research", the kind, its label and the holding,
// ISIN and account given, then research_ask_text. Each value is one line (control characters as
// blanks), so what a holding is named cannot add keys the round would read.
std::string research_ask_file(std::string_view asked_at, const ResearchRequest& ask, std::string_view label);

// `money_research`: none when the ask is written and on its way to the round, else the failure.
std::optional<std::string> money_research(const ResearchRequest& ask);

// `money_item`: {"body","vendor"} of items/<slug>.md; `money_view`: {"body","title"} of
// views/<slug>.md. A slug with "/", "\" or ".." is refused.
Result<nlohmann::json> money_item(std::string_view slug);
Result<nlohmann::json> money_view(std::string_view slug);

// The "# " title of a document body and the body without that line.
std::pair<std::optional<std::string>, std::string> body_title(std::string_view body);

}  // namespace tavrin::desktop::money
