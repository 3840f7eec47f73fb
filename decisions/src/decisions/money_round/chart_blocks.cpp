/*
 * Scans a text line by line for fenced qbl-chart blocks, joins the lines of each closed block and
 * has it parsed and checked as JSON. Problems from all blocks gather in one list, each opening
 * with the block's number. Numbers start at 1 and count blocks that pass too, so a reader can find
 * the picture by counting.
 */
#include "decisions/money_round/chart_blocks.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "decisions/money_round/money_text.h"
#include "text/char_class.h"
#include "text/trim.h"

namespace tavrin::decisions {

namespace {

using json = nlohmann::json;

std::string picture(std::uint32_t number) {
  return "picture " + std::to_string(number) + ": ";
}

// Adds at most one problem when the JSON or the `check` object is unusable, since nothing further
// can be read then. Otherwise months and totals are judged separately, and both can be reported.
void check_block(std::uint32_t number, const std::string& body, std::vector<std::string>& problems) {
  const auto parsed = codec::parse_json(body);
  if (!parsed) {
    problems.push_back(picture(number) + "the block is not valid JSON (" + parsed.error().to_string() +
                       "), so it cannot be drawn");
    return;
  }
  const json& value = *parsed;
  // The key alone is enough and its value is not read, so {"builtin": false} passes as well.
  if (value.is_object() && value.contains("builtin")) return;
  const auto check = value.is_object() ? value.find("check") : value.end();
  if (!value.is_object() || check == value.end() || !check->is_object()) {
    problems.push_back(
        picture(number) +
        "no `check`. Add `\"check\": {\"months\": [\"YYYY-MM\", \"YYYY-MM\"], \"spent\": \xE2\x80\xA6, "
        "\"came_in\": \xE2\x80\xA6}` with your script's totals for the picture's own months, or it is "
        "drawn as *not checked*");
    return;
  }
  const auto months = check->find("months");
  const bool months_ok = months != check->end() && months->is_array() && months->size() == 2 &&
                         std::ranges::all_of(*months, [](const json& m) {
                           // is_string must come first, because get_ref throws on a value of
                           // another type, such as the number 202601.
                           return m.is_string() && valid_month_text(m.get_ref<const std::string&>());
                         });
  if (!months_ok)
    problems.push_back(picture(number) +
                       "`check.months` must be two months, `[\"YYYY-MM\", \"YYYY-MM\"]`, first and last");
  const auto is_number = [&](const char* key) {
    const auto it = check->find(key);
    return it != check->end() && it->is_number();
  };
  // One numeric total is enough: "spent": "12" beside "came_in": 3 passes.
  if (!is_number("spent") && !is_number("came_in"))
    problems.push_back(picture(number) + "`check` needs `spent` or `came_in` (or both), as numbers");
}

}  // namespace

bool valid_month_text(std::string_view s) {
  // The length test must come before any indexing, and the digit test below before the arithmetic.
  // "2026-13" gets through both, gives 1 * 10 + 3 = 13 and fails the range.
  if (s.size() != 7 || s[4] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u})
    if (!text::is_ascii_digit(s[i])) return false;
  const int month = (s[5] - '0') * 10 + (s[6] - '0');
  return month >= 1 && month <= 12;
}

std::vector<std::string> check_chart_blocks(std::string_view text) {
  // Content lines keep a carriage return, so the reader's error positions match the text.
  const auto lines = split_on(text, '\n');
  std::vector<std::string> problems;
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (text::trim(lines[i]) != "```qbl-chart") continue;
    std::size_t end = i + 1;
    while (end < lines.size() && text::trim(lines[end]) != "```") ++end;
    // An unclosed block has taken in every remaining line, so there is nothing left to scan.
    if (end == lines.size()) break;
    ++number;
    std::string body;
    for (std::size_t k = i + 1; k < end; ++k) {
      if (k > i + 1) body += '\n';
      body += lines[k];
    }
    check_block(number, body, problems);
    // Resumes after the closing fence, so lines inside the block are never taken for an opening
    // fence.
    i = end;
  }
  return problems;
}

}  // namespace tavrin::decisions
