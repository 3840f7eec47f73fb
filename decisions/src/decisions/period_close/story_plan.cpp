/*
 * Prepares the month story's texts: it reads a year and month, titles the month, cuts the story
 * down to its body and lists the people. The title builds on the parser and falls back to the
 * input when that finds nothing. The body is cut by lines, first the title and then the archive,
 * before the rest is joined and trimmed.
 */
#include "decisions/period_close/story_plan.h"

#include <fmt/format.h>

#include "decisions/money_round/money_text.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "text/trim.h"
#include "time/strftime.h"

namespace tavrin::decisions {

std::optional<std::pair<std::int32_t, int>> parse_year_month(std::string_view text) {
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto year = parse_signed(text.substr(0, dash));
  const auto month = parse_signed(text.substr(dash + 1));
  // The year is checked against the 32-bit range before the cast below narrows it.
  if (!year || *year < INT32_MIN || *year > INT32_MAX || !month || *month < 1 || *month > 12)
    return std::nullopt;
  return std::pair{static_cast<std::int32_t>(*year), static_cast<int>(*month)};
}

std::string story_month_title(std::string_view text) {
  const auto parsed = parse_year_month(text);
  if (!parsed) return std::string(text);
  return fmt::format("{} {}", timefmt::month_name(parsed->second), parsed->first);
}

std::string story_body(std::string_view text) {
  auto lines = split_on(text, '\n');
  for (auto line = lines.begin(); line != lines.end(); ++line) {
    if (text::trim(*line).empty()) continue;
    // Erasing invalidates the iterator, so the loop must end right after it; the break also keeps
    // later "# " lines.
    if (line->starts_with("# ")) lines.erase(line);
    break;
  }
  for (auto line = lines.begin(); line != lines.end(); ++line) {
    if (text::trim(*line) == "## From the archive") {
      lines.erase(line, lines.end());
      break;
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return std::string(text::trim(joined));
}

std::string people_line(const std::vector<StoryPerson>& people) {
  std::string out;
  for (const StoryPerson& person : people) {
    if (!out.empty()) out += ", ";
    out += person.name;
    if (person.note && !person.note->empty()) out += " (" + *person.note + ")";
  }
  return out;
}

}  // namespace tavrin::decisions
