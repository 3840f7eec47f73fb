/*
 * Checks the Markdown text of a savings ledger and returns one message for each problem found,
 * none when it is in order. It looks for the line with the running total, then for the table with
 * the expected header, then at the link and the status in each row of that table. A missing total
 * does not stop the check, but a missing table does, as there are then no rows to read.
 */
#include "decisions/yaml/savings_ledger.h"

#include <algorithm>
#include <array>

#include "decisions/money_round/money_text.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {

namespace {

// The order is part of the rule: the row checks read the commitment from the first column and the
// status from the fifth.
constexpr std::array<std::string_view, 6> kLedgerHeader = {
    "commitment", "\xE2\x82\xAC/year", "cadence", "last seen", "status", "recoverable"};
// Kept in lower case, because the status is lower-cased before it is compared. The error message
// lists them from here too.
constexpr std::array<std::string_view, 9> kStatusKeywords = {
    "verified", "cancelled", "kept", "ended", "yours", "found", "asked", "unknown", "not a finding"};

std::string join(const auto& words, std::string_view glue) {
  std::string out;
  for (std::string_view w : words) {
    if (!out.empty()) out += glue;
    out += w;
  }
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return text::ascii_equal_ignoring_case(a, b);
}

bool is_ledger_header(const std::vector<std::string>& header) {
  // The same number of cells in the same order is needed; only the case of ASCII letters may
  // differ.
  if (header.size() != kLedgerHeader.size()) return false;
  for (std::size_t i = 0; i < header.size(); ++i)
    if (!equals_ignoring_ascii_case(header[i], kLedgerHeader[i])) return false;
  return true;
}

bool is_item_link(std::string_view cell) {
  // Looks at the outline only: "[Gym](items/gym.md)" passes, and whether the item exists is not
  // asked.
  return cell.size() >= 4 && cell.starts_with('[') && cell.find("](items/") != std::string_view::npos &&
         cell.ends_with(".md)");
}

bool is_valid_status(std::string_view status) {
  // A keyword stands alone or is followed directly by a colon: "kept: cheaper plan" passes, "kept
  // for now" does not. The length is compared first so that the character after the word exists.
  return std::ranges::any_of(kStatusKeywords, [&](std::string_view word) {
    return status == word ||
           (status.starts_with(word) && status.size() > word.size() && status[word.size()] == ':');
  });
}

}  // namespace

std::vector<std::string> lint_savings_ledger(std::string_view text) {
  std::vector<std::string> problems;
  // A blank ledger has nothing to correct and gives no problems.
  if (text::trim(text).empty()) return problems;
  if (!contains_savings_total_phrase(text))
    problems.emplace_back(
        "the first line under the heading must be `Running total of verified savings: **\xE2\x82\xAC"
        "X a year** (N actions, YYYY-MM-DD).`, in English");

  const auto tables = markdown_tables(text);
  // Other tables in the text are passed over; of several with this header only the first is
  // checked.
  const auto ledger =
      std::ranges::find_if(tables, [](const MarkdownTable& t) { return is_ledger_header(t.header); });
  if (ledger == tables.end()) {
    problems.push_back("the list must be one table whose header is exactly `| " + join(kLedgerHeader, " | ") +
                       " |`, in English");
    return problems;
  }
  for (const auto& row : ledger->rows) {
    // A row without cells gives an empty commitment, which is then reported as not being a link.
    const std::string commitment = row.empty() ? std::string() : std::string(text::trim(row[0]));
    if (!is_item_link(commitment))
      problems.push_back("`" + commitment + "`: the commitment must be a link, `[name](items/<slug>.md)`");
    // A row with fewer than five cells counts as having an empty status, so it is reported and not
    // read past its end.
    const std::string status =
        text::to_lower(strip_emphasis_markers(row.size() >= 5 ? row[4] : std::string()));
    if (!is_valid_status(status))
      problems.push_back("`" + commitment + "`: the status must start with one English keyword (" +
                         join(kStatusKeywords, ", ") + "), then a colon and the detail");
  }
  return problems;
}

}  // namespace tavrin::decisions
