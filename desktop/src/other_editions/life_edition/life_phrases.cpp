/*
 * Turns counts, years, times and session names into the short English texts of the life screens,
 * and picks the newest agent session of a cadence. The functions share no state and depend only on
 * their arguments. Small helpers supply the common parts: a counted noun, a bracketed year range,
 * and the tail of a UTF-8 text. An absent year travels as 0 and is dropped in year_range_text, so
 * callers need no check of their own.
 */
#include "other_editions/life_edition/life_phrases.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "text/number_text.h"

namespace tavrin::desktop::life {
namespace {

// Rows are tried in order and the first whose limit lies above d wins, so `below` must rise. A
// divisor of 0 means the number is 1.
struct AgoStep {
  std::int64_t below;  // the row holds while d is below this
  std::int64_t divisor;
  std::string_view unit;
};

// The rows after the first (which compares the signed difference), in order.
constexpr std::array<AgoStep, 7> kAgoSteps{{
    {3'600, 60, "min."},
    {86'400, 3'600, "hr."},
    {172'800, 0, "day"},  // exactly one day
    {604'800, 86'400, "days"},
    {2'592'000, 604'800, "wk."},
    {31'536'000, 2'592'000, "mo."},
    {INT64_MAX, 31'536'000, "yr."},
}};

// The last `n` characters of UTF-8 text (all of it when shorter); a continuation byte belongs
// to the character before it.
std::string_view last_characters(std::string_view text, std::size_t n) {
  std::size_t at = text.size();
  for (std::size_t taken = 0; taken < n && at > 0; ++taken) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, so a character of several
    // bytes counts once and is never cut.
    --at;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  }
  return text.substr(at);
}

std::string count_with_noun(std::int64_t n, std::string_view one, std::string_view many) {
  return text::group_thousands(n) + " " + std::string(n == 1 ? one : many);
}

// "(" + years + ", " when there are years + the rest + ")".
std::string bracketed(const std::optional<std::string>& years, std::string_view rest) {
  // Starts with a blank because it is appended straight to a name: "Album" becomes "Album
  // (2019–2021, 12 items)".
  std::string out = " (";
  if (years) out += *years + ", ";
  return out + std::string(rest) + ")";
}

std::optional<std::string> years_of(const std::optional<std::int32_t>& first,
                                    const std::optional<std::int32_t>& last) {
  return year_range_text({first.value_or(0), last.value_or(0)});
}

}  // namespace

std::string time_ago_text(std::int64_t now, std::int64_t then) {
  // In 128 bits, so the far ends of the range cannot overflow the difference.
  const __int128 delta = static_cast<__int128>(now) - then;
  // Clamped to 0 for a time in the future and to INT64_MAX at the top, so the narrowing cast
  // always fits.
  const std::int64_t d = delta <= 0 ? 0 : delta > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(delta);
  if (delta < 60) return fmt::format("{} sec. ago", d);
  // 3,599 seconds give 59 min. (3,599 / 60, rounded down), 86,400 reach the day row as "1 day
  // ago", and 200,000 give 2 days. The second test lets the last row take d = INT64_MAX, which is
  // not below its own limit.
  for (const AgoStep& step : kAgoSteps)
    if (d < step.below || step.below == INT64_MAX)
      return fmt::format("{} {} ago", step.divisor == 0 ? 1 : d / step.divisor, step.unit);
  return {};
}

// Newest means greatest in byte order, which matches time only when the part after the cadence
// sorts by time, such as a stamp of fixed width.
std::optional<std::string> latest_dreamer_session(const std::vector<std::string>& names,
                                                  std::string_view cadence, std::string_view prefix) {
  const std::string pattern = fmt::format("{}dreamer-{}-", prefix, cadence);
  const std::string* best = nullptr;
  // std::string orders by unsigned bytes, the longer name after its own beginning.
  for (const std::string& name : names)
    if (name.starts_with(pattern) && (!best || name >= *best)) best = &name;
  if (!best) return std::nullopt;
  // Returns a copy, so the result does not depend on `names` staying alive.
  return *best;
}

nlohmann::json running_session_view(const std::vector<std::string>& names, std::string_view prefix,
                                    std::string_view cadence) {
  const auto name = latest_dreamer_session(names, cadence, prefix);
  if (!name) return nullptr;
  const std::string head = fmt::format("{}dreamer-", prefix);
  // A view into *name, which lives until the return. For "qbl-dreamer-money-round-20250331-140509"
  // the rest is "money-round-20250331-140509", the first word "money", the last part "140509", and
  // the label "money-…0509".
  std::string_view rest = *name;
  if (rest.starts_with(head)) rest.remove_prefix(head.size());
  const std::string_view first = rest.substr(0, rest.find('-'));
  const auto last_dash = rest.rfind('-');
  const std::string_view last = last_dash == std::string_view::npos ? rest : rest.substr(last_dash + 1);
  const std::string label = fmt::format("{}-\u2026{}", first, last_characters(last, 4));
  return {{"label", fmt::format("Running\u2026 ({})", label)}, {"name", *name}};
}

std::string inner_circle_claim(const std::vector<InnerCirclePair>& pairs) {
  if (pairs.empty())
    return "Once the people in your photos are named, your inner circle \u2014 who shows up together most "
           "\u2014 "
           "appears here.";
  // Takes the first pair as the strongest without sorting, so the caller must pass the pairs
  // ordered by total, highest first.
  const InnerCirclePair& p = pairs.front();
  return fmt::format("Your inner circle clusters around {} and {} \u2014 they appear together in {}.",
                     p.person_a, p.person_b, count_with_noun(p.total, "photo", "photos"));
}

std::string co_appearance_line(const InnerCirclePair& pair) {
  return fmt::format("{} + {}: {}", pair.person_a, pair.person_b,
                     count_with_noun(pair.total, "co-appearance", "co-appearances"));
}

std::optional<std::string> year_range_text(const std::vector<std::int32_t>& years) {
  std::optional<std::int32_t> lo, hi;
  for (std::int32_t y : years) {
    // Years of 0 or less stand for unknown and must not pull the low end down: 2019, 0, 2021 gives
    // "2019–2021".
    if (y <= 0) continue;
    lo = lo ? std::min(*lo, y) : y;
    hi = hi ? std::max(*hi, y) : y;
  }
  if (!lo) return std::nullopt;
  if (*lo == *hi) return std::to_string(*lo);
  return fmt::format("{}\u2013{}", *lo, *hi);
}

std::string sources_based_on_text(const std::vector<SourceListingRow>& rows, const MediaCounts& counts) {
  std::vector<std::string> phrases;
  // The overall counts speak only when there are no rows; once there is a single row, `counts` is
  // not used.
  if (rows.empty()) {
    if (counts.media >= 1) phrases.push_back(text::group_thousands(counts.media) + " photos");
    if (counts.voice_memos >= 1)
      phrases.push_back(text::group_thousands(counts.voice_memos) + " voice memos");
    if (counts.time_entries > 0)
      phrases.push_back(text::group_thousands(counts.time_entries) + " time entries");
    if (phrases.empty()) return "No sources indexed yet.";
    return fmt::format("{}.", fmt::join(phrases, ", "));
  }
  // Time logs are summed over all their rows into one phrase that follows the other sources,
  // wherever their rows stood. Two logs of 2020 and 2021–2022 with 15 and 25 entries give "Time
  // logs (2020–2022, 2 sources, 40 entries)".
  std::int64_t time_sources = 0, time_entries = 0;
  std::vector<std::int32_t> time_years;
  for (const SourceListingRow& row : rows) {
    if (row.source_type == "time") {
      ++time_sources;
      time_entries += row.time_entries;
      time_years.push_back(row.first_year.value_or(0));
      time_years.push_back(row.last_year.value_or(0));
      continue;
    }
    // A source without a name is shown by its type, so the phrase never starts with an empty name.
    const std::string& name = row.source_name.empty() ? row.source_type : row.source_name;
    phrases.push_back(name + bracketed(years_of(row.first_year, row.last_year),
                                       count_with_noun(row.items, "item", "items")));
  }
  if (time_sources > 0)
    phrases.push_back("Time logs" + bracketed(year_range_text(time_years),
                                              count_with_noun(time_sources, "source", "sources") + ", " +
                                                  count_with_noun(time_entries, "entry", "entries")));
  return fmt::format("{}", fmt::join(phrases, ", "));
}

std::optional<std::string> missing_sources_text(const MediaCounts& counts) {
  // The order of these checks is the order in the sentence: with only voice memos and places at 0
  // it reads "voice memos, places."
  std::vector<std::string_view> missing;
  if (counts.voice_memos == 0) missing.push_back("voice memos");
  if (counts.time_entries == 0) missing.push_back("time logs");
  if (counts.people == 0) missing.push_back("people");
  if (counts.places == 0) missing.push_back("places");
  if (missing.empty()) return std::nullopt;
  return fmt::format("{}.", fmt::join(missing, ", "));
}

}  // namespace tavrin::desktop::life
