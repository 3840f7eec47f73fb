/*
 * Turns the frontmatter of one bet file into a Bet and appends a message for each fault it finds.
 * read_bet checks the required keys first, then the choice fields through bet_choice_field, then
 * the probability, the dates and the verdict, so problems come out in the order of the checks and
 * not of the lines in the file. No fault ends the reading. A reported value is still stored as
 * written, except a bad probability, which is left empty.
 */
#include "decisions/other_editions/naf_records/bet_record.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_records/map_number.h"
#include "decisions/other_editions/naf_records/map_scheme.h"
#include "decisions/other_editions/naf_records/naf_date.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// Only presence is checked with this list, and its order is the order of the messages. The sector,
// stage, status, curve and probability are not in it because their own checks report a missing
// key; adding one here would report it twice.
constexpr std::array<std::string_view, 8> kRequiredKeys{"title",    "started", "hypothesis", "metric",
                                                        "baseline", "effect",  "review",     "stop"};
constexpr std::array<std::string_view, 6> kStages{"finds",       "understands", "tries",
                                                  "first_value", "pays",        "stays"};
constexpr std::array<std::string_view, 3> kStatuses{"live", "done", "stopped"};
constexpr std::array<std::string_view, 4> kCurves{"step", "linear", "exponential", "s_curve"};
constexpr std::array<std::string_view, 5> kVerdicts{"worked", "nothing", "too_early", "could_not_measure",
                                                    "learned"};

bool is_one_of(std::string_view value, std::span<const std::string_view> accepted) {
  return std::find(accepted.begin(), accepted.end(), value) != accepted.end();
}

// The dates of a `review` value: "[a, b]", "a, b" or "a", each date perhaps quoted.
std::vector<std::string> review_dates(std::string_view value) {
  // Brackets enclose the whole list and come off before the split; quotes enclose single dates and
  // come off after it. So `[2026-04-01, "2026-05-01"]` gives two bare dates.
  value = text::trim(value);
  while (value.starts_with('[')) value.remove_prefix(1);
  while (value.ends_with(']')) value.remove_suffix(1);
  std::vector<std::string> out;
  for (std::string_view piece : split_text(value, ",")) {
    piece = text::trim(piece);
    while (!piece.empty() && (piece.front() == '"' || piece.front() == '\'')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '"' || piece.back() == '\'')) piece.remove_suffix(1);
    // Empty pieces are dropped, so a trailing comma adds no date and `[]` gives an empty list.
    if (!piece.empty()) out.emplace_back(piece);
  }
  return out;
}

}  // namespace

std::optional<std::string> bet_choice_field(std::string_view text, std::string_view key,
                                            std::span<const std::string_view> accepted, std::string_view path,
                                            Problems& problems) {
  auto value = frontmatter_text(text, key);
  if (!value)
    problems.push_back(make_problem(
        path, std::nullopt, fmt::format("the bet has no `{}:` ({})", key, fmt::join(accepted, " | "))));
  else if (!is_one_of(*value, accepted))
    problems.push_back(
        make_problem(path, std::nullopt,
                     fmt::format("`{}: {}` is not one of {}", key, *value, fmt::join(accepted, ", "))));
  return value;
}

Bet read_bet(std::string_view path, std::string_view slug, std::string_view text, Problems& problems) {
  auto report = [&](std::string message) { problems.push_back(make_problem(path, std::nullopt, message)); };
  Bet bet;
  bet.slug = slug;
  bet.file = path;
  // An absent `record` compares unequal to "bet" too, so a missing key and a wrong one give the
  // same message.
  if (frontmatter_text(text, "record") != "bet") report("a file in bets/ needs `record: bet`");
  for (std::string_view key : kRequiredKeys)
    if (!frontmatter_text(text, key))
      report(fmt::format("the bet has no `{}:` (growth-plan \u00A7 Bets)", key));
  bet.sector = bet_choice_field(text, "sector", growth_map_scheme().sectors, path, problems);
  bet.stage = bet_choice_field(text, "stage", kStages, path, problems);
  bet.status = bet_choice_field(text, "status", kStatuses, path, problems);
  bet.curve = bet_choice_field(text, "curve", kCurves, path, problems);

  if (const auto written = frontmatter_text(text, "probability"); !written) {
    report("the bet has no `probability:` (0 to 1: the chance it works at all)");
  } else {
    // Both bounds are allowed, so 0 and 1 stand. Text that does not parse and a number such as 1.5
    // end in the same message.
    const auto number = parse_decimal_number(*written);
    // NaN fails both comparisons, so it is refused with the rest.
    if (number && *number >= 0 && *number <= 1)
      bet.probability = number;
    else
      report(fmt::format("`probability: {}` is not a number from 0 to 1", *written));
  }

  // A missing start was already reported with the required keys, so only a written one is checked.
  // Bet has no member for it: the date is validated and then dropped.
  if (const auto started = frontmatter_text(text, "started"); started && !naf_parse_date(*started))
    report(fmt::format("`started: {}` is not YYYY-MM-DD", *started));

  if (const auto review = frontmatter_text(text, "review")) {
    // The dates are stored before they are checked, so `2026-13-01` is reported and still stays in
    // the list. Code that uses `review` can't assume that each entry is a real date.
    bet.review = review_dates(*review);
    for (const std::string& date : bet.review)
      if (!naf_parse_date(date)) report(fmt::format("review date `{}` is not YYYY-MM-DD", date));
  }

  bet.verdict = frontmatter_text(text, "verdict");
  // The verdict is kept for every status but checked only for an exact `done`. A live bet with
  // `verdict: soon` gives no problem, and `status: Done` is reported as a status without its
  // verdict being looked at.
  if (bet.status == "done") {
    if (!bet.verdict)
      report(fmt::format("a done bet needs `verdict:` ({})", fmt::join(kVerdicts, " | ")));
    else if (!is_one_of(*bet.verdict, kVerdicts))
      report(fmt::format("`verdict: {}` is not one of {}", *bet.verdict, fmt::join(kVerdicts, ", ")));
  }
  bet.title = frontmatter_text(text, "title");
  return bet;
}

}  // namespace tavrin::decisions
