// Small texts and choices of the desktop screens: how long ago a session started, what a problem
// report will carry, the money sets offered, and the month the story screen opens on. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decisions/money_round/set_note.h"

namespace tavrin::decisions {

// What a transfer that could not even look up its host's name says to the person: the same
// plain words wherever the machine turns out to be offline (a demo fetch, an engine install).
inline constexpr std::string_view kNoInternetWords = "there is no connection to the internet";

// "just started" up to 89 s (a start in the future too), "<m> min ago", "about an hour ago",
// "<h> hours ago" from 2 hours, "<d> days ago" from 2 days; "started at an unknown time" without
// a start.
std::string started_ago_label(std::optional<std::uint64_t> started, std::uint64_t now);

struct ReportItem {
  std::string what;
  std::optional<std::string> detail;
  friend bool operator==(const ReportItem&, const ReportItem&) = default;
};
// The report's lines (problem_report_contents) and, when there are any, the version line last;
// of equal `what` texts only the first stays.
std::vector<ReportItem> report_preview_items(const nlohmann::json& report);

// The household entry (empty slug, `household_name`) and then the sets with a slug, each slug
// once, by lower-cased name, then slug; nothing at all without sets.
std::vector<SetSummary> money_set_choices(const std::vector<SetSummary>& sets,
                                          std::string_view household_name);

// Texts as a list in words: none gives "", one the text, two "a{pair}b", more "a{separator}b
// {separator}…{last}z"; nothing else is put between the parts. Every screen's list joins so.
std::string list_in_words(const std::vector<std::string>& items, std::string_view separator,
                          std::string_view pair, std::string_view last);

// "+ {n} more", n grouped by threes with commas ("+ 1,234,567 more"), a "-" before a negative n:
// the tail of a list that shows only its first entries.
std::string more_count_text(std::int64_t n);

// "YYYY-MM" moved by `months` (years counted below 0 too); any other text unchanged.
std::string shift_month(std::string_view period, std::int64_t months);

// A month of the story screen's list: its period and counts; the first count is compared.
struct StoryMonth {
  std::string period;
  std::uint32_t counts[3] = {0, 0, 0};
};
// The month the story opens on for the current period "YYYY-MM": the busiest month of the last
// year when it stands out, else last month (or the latest recent month); without recent months
// the latest older one; none when no month before this one has content.
std::optional<std::string> choose_story_month(const std::vector<StoryMonth>& months,
                                              std::string_view current);

}  // namespace tavrin::decisions
