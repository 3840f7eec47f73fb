/*
 * Words and small choices for the desktop screens, each worked out from its arguments alone; no
 * function keeps state or reads the clock. The month functions build on each other: whole_number
 * and floor_div carry shift_month, and choose_story_month uses shift_month to mark out the year it
 * looks at.
 */
#include "decisions/wording/small_texts.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "decisions/problem_report/contents.h"
#include "text/case.h"
#include "text/number_text.h"

namespace tavrin::decisions {

namespace {

// A whole decimal number, one leading "+" or (for `allow_minus`) "-" allowed.
template <class T>
std::optional<T> whole_number(std::string_view s, bool allow_minus) {
  // std::from_chars takes no "+", so it is removed by hand; "+-3" is then refused by the next
  // check.
  const bool plus = s.starts_with('+');
  if (plus) s.remove_prefix(1);
  if (s.starts_with('-') && (plus || !allow_minus)) return std::nullopt;
  T n{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The whole text must be used up, so "1x" fails as well as "x1", an empty text and a number too
  // large for T.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // Division in C++ rounds towards zero, so -1 / 12 is 0. With a remainder and unlike signs one is
  // taken off, which gives -1.
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool has_content(const StoryMonth& m) {
  return m.counts[0] != 0 || m.counts[1] != 0 || m.counts[2] != 0;
}

}  // namespace

std::string started_ago_label(std::optional<std::uint64_t> started, std::uint64_t now) {
  if (!started) return "started at an unknown time";
  // Subtracted as signed numbers, so a start in the future comes out negative and falls into the
  // first band instead of wrapping to a huge age.
  const std::int64_t secs = static_cast<std::int64_t>(now) - static_cast<std::int64_t>(*started);
  if (secs < 90) return "just started";
  if (secs < 3600) return fmt::format("{} min ago", secs / 60);
  if (secs < 7200) return "about an hour ago";
  if (secs < 172800) return fmt::format("{} hours ago", secs / 3600);
  return fmt::format("{} days ago", secs / 86400);
}

std::vector<ReportItem> report_preview_items(const nlohmann::json& report) {
  std::vector<ReportItem> items;
  for (ReportContentLine& line : problem_report_contents(report))
    items.push_back({std::move(line.label), std::move(line.size)});
  if (!items.empty()) items.push_back({"Which version you are running, and on what", std::nullopt});
  // Each line is compared with those already kept, so the first of two equal texts stays, with its
  // own detail.
  std::vector<ReportItem> out;
  for (ReportItem& item : items)
    if (std::ranges::none_of(out, [&](const ReportItem& kept) { return kept.what == item.what; }))
      out.push_back(std::move(item));
  return out;
}

std::vector<SetSummary> money_set_choices(const std::vector<SetSummary>& sets,
                                          std::string_view household_name) {
  // Only an empty list offers nothing. A list in which no set has a slug still gives the household
  // entry alone.
  if (sets.empty()) return {};
  std::vector<SetSummary> kept;
  for (const SetSummary& set : sets) {
    if (set.slug.empty()) continue;
    // Done before sorting, so of two sets with one slug the first in the given order stays, not
    // the first by name.
    if (std::ranges::any_of(kept, [&](const SetSummary& k) { return k.slug == set.slug; })) continue;
    kept.push_back(set);
  }
  std::ranges::stable_sort(kept, [](const SetSummary& a, const SetSummary& b) {
    const std::string la = text::to_lower(a.name), lb = text::to_lower(b.name);
    return la != lb ? la < lb : a.slug < b.slug;
  });
  // Put in after the sort, so the household leads whatever its name is.
  kept.insert(kept.begin(), SetSummary{"", std::string(household_name), std::nullopt});
  return kept;
}

std::string list_in_words(const std::vector<std::string>& items, std::string_view separator,
                          std::string_view pair, std::string_view last) {
  if (items.empty()) return {};
  if (items.size() == 1) return items.front();
  if (items.size() == 2) return items[0] + std::string(pair) + items[1];
  std::string out = items.front();
  // Covers the items between the first and the last: for a, b, c it adds only b, and the line
  // below adds c with `last`.
  for (std::size_t i = 1; i + 1 < items.size(); ++i) out.append(separator).append(items[i]);
  return out.append(last).append(items.back());
}

std::string more_count_text(std::int64_t n) {
  return "+ " + text::group_thousands(n) + " more";
}

std::string shift_month(std::string_view period, std::int64_t months) {
  // The first dash splits the text, so "2026--3" leaves "-3" as its month, which whole_number
  // refuses.
  const auto dash = period.find('-');
  if (dash == std::string_view::npos) return std::string(period);
  const auto year = whole_number<std::int32_t>(period.substr(0, dash), true);
  const auto month = whole_number<std::uint32_t>(period.substr(dash + 1), false);
  if (!year || !month || *month < 1 || *month > 12) return std::string(period);
  std::int64_t index = 0;
  // Months are counted from year 0: "2025-12" is 2025 * 12 + 11 = 24311, and one more is 24312.
  // The year has 32 bits, so only adding `months` can overflow, and then the period comes back
  // unchanged.
  if (__builtin_add_overflow(std::int64_t{*year} * 12 + (*month - 1), months, &index))
    return std::string(period);
  // Rounding down keeps the month within 1 to 12 for negative counts too: -1 is year -1, month -1
  // + 12 + 1 = 12.
  return fmt::format("{:04}-{:02}", floor_div(index, 12), index - floor_div(index, 12) * 12 + 1);
}

std::optional<std::string> choose_story_month(const std::vector<StoryMonth>& months,
                                              std::string_view current) {
  // Periods are compared as text, which follows time because year and month have fixed widths. For
  // "2026-03" the recent months run from "2025-03" to "2026-02", both included.
  const std::string last = shift_month(current, -1);
  const std::string year_ago = shift_month(current, -12);
  std::vector<const StoryMonth*> candidates, recent;
  for (const StoryMonth& m : months)
    if (has_content(m) && m.period <= last) candidates.push_back(&m);
  for (const StoryMonth* m : candidates)
    if (m->period >= year_ago) recent.push_back(m);
  // Needs a list that is not empty, since it reads through the result of max_element; both calls
  // come after that is known.
  auto greatest = [](const std::vector<const StoryMonth*>& list) {
    return (*std::ranges::max_element(list, {}, [](const StoryMonth* m) { return m->period; }))->period;
  };
  if (recent.empty()) {
    if (candidates.empty()) return std::nullopt;
    return greatest(candidates);
  }
  // Stays 0 when last month is not listed or has no content.
  std::uint32_t last_count = 0;
  for (const StoryMonth* m : recent)
    if (m->period == last) {
      last_count = m->counts[0];
      break;
    }
  // Of equal counts the later period wins, whatever the order of the list.
  const StoryMonth* busiest = recent.front();
  for (const StoryMonth* m : recent)
    if (m->counts[0] > busiest->counts[0] ||
        (m->counts[0] == busiest->counts[0] && m->period >= busiest->period))
      busiest = m;
  // The busiest month must reach 10 and twice last month's count. Against 4 the bar is 8, so 30
  // stands out; against 20 it is 40, so 30 does not. Doubling in 64 bits cannot overflow.
  const std::uint64_t bar = 2 * std::uint64_t{std::max<std::uint32_t>(last_count, 1)};
  if (busiest->period == last || busiest->counts[0] < 10 || busiest->counts[0] < bar) {
    // Last month is chosen for having any content, even when its first count is 0.
    if (std::ranges::any_of(recent, [&](const StoryMonth* m) { return m->period == last; })) return last;
    return greatest(recent);
  }
  return busiest->period;
}

}  // namespace tavrin::decisions
