/*
 * Builds the weekly, monthly and yearly notes, each from the notes one level below: days for a
 * week, weeks for a month, months for a year. A source note is used once its frontmatter says
 * "done", so the lower level has to be finished before the higher one is built. Paths are put
 * together relative to the notes folder and serve both to read the source and as the link target.
 * With no usable source, the result is still a success: a title and a line saying so.
 */
#include "workers/rollups/period_rollups.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <set>
#include <vector>

#include "utils/files/file_io.h"
#include "utils/frontmatter.h"
#include "workers/rollup_frontmatter.h"
#include "workers/rollups/rollup_dates.h"

namespace tavrin::workers::rollup_processor {
namespace {

// The whole text of a source note that is done; none for anything else.
std::optional<std::string> done_note(const std::filesystem::path& path) {
  auto text = utils::file_io::read_utf8_text(path);
  if (!text) return std::nullopt;
  auto split = utils::split_markdown_frontmatter(*text);
  if (!split) return std::nullopt;
  auto record = parse_rollup_frontmatter_yaml(split->frontmatter);
  // A note that cannot be parsed is treated like one that is not done: the period leaves it out
  // and does not fail.
  if (!record || record->rollup_status != "done") return std::nullopt;
  return std::move(*text);
}

}  // namespace

// Sums the bracketed numbers in "###" headings: "### Voice Memos (2)" and "### Photos (3)" give 5.
// Hour headings such as "### 09:00 - 09:59" have no bracket and add nothing.
std::uint64_t count_note_captures(std::string_view text) {
  std::uint64_t total = 0;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with("###")) continue;
    const auto open = line.find('(');
    if (open == std::string_view::npos) continue;
    const auto close = line.find(')', open + 1);
    if (close == std::string_view::npos) continue;
    std::string_view digits = line.substr(open + 1, close - open - 1);
    // `from_chars` does not accept a leading plus sign, so it is taken off first.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t n = 0;
    if (digits.empty()) continue;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The number must fill the whole bracket and fit 64 bits; "(2 photos)" stops at the space and
    // is skipped.
    if (ec == std::errc{} && end == digits.data() + digits.size()) total += n;
  }
  return total;
}

// Fails just for a week that does not exist or whose Sunday cannot be computed.
Result<std::string> build_weekly_rollup(const std::filesystem::path& notes_dir, std::int32_t year,
                                        std::uint32_t week) {
  const auto monday = iso_week_monday(year, week);
  const auto sunday = monday ? add_days(*monday, 6) : std::nullopt;
  if (!sunday) return fail("Invalid ISO week");
  std::string out = fmt::format("# Week {}, {} ({} - {})\n\n", week, year, short_date_text(*monday),
                                short_date_text(*sunday));
  std::string list;
  std::uint64_t total = 0, days = 0;
  for (int i = 0; i < 7; ++i) {
    const auto day = add_days(*monday, i);
    if (!day) continue;
    // Uses the day's own year, not the week's: week 1 of 2025 starts on Monday 2024-12-30, found
    // under life/days/2024/12/30.md.
    const auto rel = fmt::format("life/days/{}/{:02}/{:02}.md", day->year, day->month, day->day);
    auto text = done_note(notes_dir / rel);
    if (!text) continue;
    const auto captures = count_note_captures(*text);
    list += fmt::format("- [{}]({}) - {} captures\n", weekday_date_text(*day), rel, captures);
    total += captures;
    // Counts done notes, so a day whose note sums to 0 captures is included.
    ++days;
  }
  if (days == 0) return out + "*No daily rollups available for this week.*\n";
  return out + "## Daily Rollups\n" + list + "\n" +
         fmt::format("## Stats\n- Total captures: {}\n- Days with captures: {}\n", total, days);
}

Result<std::string> build_monthly_rollup(const std::filesystem::path& notes_dir, std::int32_t year,
                                         std::uint32_t month) {
  const auto last = last_day_of_month(year, month);
  const Date first{year, static_cast<int>(month), 1};
  if (!last || !timefmt::is_valid(first) || year >= timefmt::kMaxYear) return fail("Invalid date");
  std::string out = fmt::format("# {} {}\n\n", month_name_text(month), year);
  std::string list;
  std::size_t weeks = 0;
  std::set<IsoWeek> seen;
  for (Date day = first; day <= *last;) {
    const IsoWeek w = iso_week_of(day);
    // Seven days share a week, so the set lets the first of them through and the note is read
    // once. The key includes the ISO year: 30 December 2024 belongs to week 1 of 2025 and leads to
    // life/weeks/2025/W01.md. A week that spans two months is listed in both.
    if (seen.insert(w).second) {
      const auto rel = fmt::format("life/weeks/{}/W{:02}.md", w.year, w.week);
      if (done_note(notes_dir / rel)) {
        list += fmt::format("- [Week {}]({}) \n", w.week, rel);
        ++weeks;
      }
    }
    auto next = add_days(day, 1);  // every day: a week that starts on the 30th has a day here too
    if (!next) break;
    day = *next;
  }
  if (weeks == 0) return out + "*No weekly rollups available for this month.*\n";
  return out + "## Weekly Rollups\n" + list + "\n" + fmt::format("## Stats\n- Weeks: {}\n", weeks);
}

Result<std::string> build_yearly_rollup(const std::filesystem::path& notes_dir, std::int32_t year) {
  std::string out = fmt::format("# {}\n\n", year);
  std::string list;
  std::size_t months = 0;
  for (unsigned m = 1; m <= 12; ++m) {
    const auto rel = fmt::format("life/months/{}/{:02}.md", year, m);
    if (!done_note(notes_dir / rel)) continue;
    // For a year outside the supported calendar the label falls back to "Month 3" and the like, so
    // a done note there is still listed.
    const bool exists = timefmt::is_valid(Date{year, static_cast<int>(m), 1});
    list += fmt::format("- [{}]({}) \n", exists ? month_name_text(m) : fmt::format("Month {}", m), rel);
    ++months;
  }
  if (months == 0) return out + "*No monthly rollups available for this year.*\n";
  return out + "## Monthly Rollups\n" + list + "\n" + fmt::format("## Stats\n- Months: {}\n", months);
}

}  // namespace tavrin::workers::rollup_processor
