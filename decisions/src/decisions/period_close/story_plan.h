// Small texts of the month story screens: the month's title, the story body without its title
// and archive part, and the month's people. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::decisions {

// (year, month 1 to 12) of "YYYY-MM"; no length is checked ("26-5" reads), "2026-05-01" does not.
std::optional<std::pair<std::int32_t, int>> parse_year_month(std::string_view text);

// "May 2026", or the text unchanged when it is no year and month.
std::string story_month_title(std::string_view text);

// The story without a first "# " title line and without "## From the archive" and what follows,
// trimmed.
std::string story_body(std::string_view text);

struct StoryPerson {
  std::string name;
  std::optional<std::string> note;
};

// "Eva (sister), Bo".
std::string people_line(const std::vector<StoryPerson>& people);

}  // namespace tavrin::decisions
