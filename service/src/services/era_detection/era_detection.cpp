/*
 * Turns the dated items of the registry index into era candidates. Two queries run under one lock:
 * the first tallies items and places per year, the second tallies people, and the people are then
 * attached to the years the first one found. Each year gets its dominant place, and neighbouring
 * years are gathered into runs in ascending order, which the ordered map provides. Each run is
 * merged into one candidate with its name, slug, dates and top names, and the list is returned
 * newest first.
 */
#include "services/era_detection/era_detection.h"

#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include "services/registry_index/queries/identity_filter.h"
#include "services/registry_index/store/registry_index.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::services {

namespace {

using utils::sqlite::Connection;
using utils::sqlite::Statement;

// Ends inside the WHERE clause so that the identity condition and then the GROUP BY can be
// appended. An empty locality counts as null, which lets location_name stand in. The year is taken
// in UTC.
constexpr std::string_view kPlaceSql =
    "SELECT CAST(strftime('%Y', captured_at, 'unixepoch') AS INTEGER) AS year, "
    "COALESCE(NULLIF(locality, ''), NULLIF(location_name, '')) AS place, "
    "COUNT(*) AS cnt "
    "FROM registry_items "
    "WHERE captured_at IS NOT NULL "
    "AND item_type IN ('photo', 'video', 'voice_memo')";

constexpr std::string_view kPeopleSql =
    "SELECT CAST(strftime('%Y', captured_at, 'unixepoch') AS INTEGER) AS year, people "
    "FROM registry_items "
    "WHERE captured_at IS NOT NULL "
    "AND people IS NOT NULL AND people != '' "
    "AND item_type IN ('photo', 'video')";

using Years = std::map<std::int32_t, YearTally>;

// The row's year, or none when it is null or cannot be read as a 32-bit year.
std::optional<std::int32_t> year_of(const Statement& st) {
  auto year = st.optional_int64(0);
  if (!year || !*year) return std::nullopt;
  // Checked before the narrowing cast, which would otherwise wrap: 4294969312 would turn into the
  // year 2016.
  if (**year < std::numeric_limits<std::int32_t>::min() || **year > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(**year);
}

Result<> read_places(Connection& db, const std::optional<std::string>& identity_id, Years& years) {
  std::string sql(kPlaceSql);
  sql += identity_clause(identity_id);
  sql += " GROUP BY year, place";
  auto st = prepare_with_identity(db, sql, identity_id);
  if (!st) return fail(st.error());
  while (true) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    auto year = year_of(*st);
    auto place = st->optional_text(1);
    auto count = st->int64(2);
    // A row that cannot be used is skipped and does not fail the query. A negative count must not
    // reach the unsigned casts, where it would become huge.
    if (!year || !place || !count || *count < 0) continue;
    auto& tally = years[*year];
    tally.year = *year;
    // Items without a place still count towards the year: 3 in Lund and 7 without a place give
    // item_count 10 and a Lund count of 3, and the dominant place is judged against the 10.
    tally.item_count += static_cast<std::uint64_t>(*count);
    if (!*place) continue;
    auto trimmed = text::trim(**place);
    // Adds instead of assigning because SQL groups the untrimmed text: `Lund` and `  Lund ` arrive
    // as two rows for one key.
    if (!trimmed.empty()) tally.place_counts[std::string(trimmed)] += static_cast<std::uint64_t>(*count);
  }
}

// Per year, how many photos and videos name each person; joined to the years with items later.
Result<std::map<std::int32_t, Tally>> read_people(Connection& db,
                                                  const std::optional<std::string>& identity_id) {
  std::string sql(kPeopleSql);
  sql += identity_clause(identity_id);
  auto st = prepare_with_identity(db, sql, identity_id);
  if (!st) return fail(st.error());
  std::map<std::int32_t, Tally> people;
  while (true) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) return people;
    auto year = year_of(*st);
    auto names = st->optional_text(1);
    if (!year || !names || !*names) continue;
    std::string_view rest = **names;
    while (true) {
      auto comma = rest.find(',');
      auto name = text::trim(rest.substr(0, comma));
      if (!name.empty()) people[*year][std::string(name)] += 1;
      // Must leave before remove_prefix: npos + 1 is 0, so the last name would be read again
      // without end.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
}

// The run must not be empty. Two years without a top place compare equal, so they join too, but
// only while the run holds at most three years, which caps it at four. A shared place has no such
// limit.
bool joins_run(const std::vector<YearTally>& run, const YearTally& year) {
  const auto& last = run.back();
  if (year.year != last.year + 1) return false;
  if (year.top_place != last.top_place) return false;
  return year.top_place || run.size() <= 3;
}

std::string padded_year(std::int32_t year) {
  return fmt::format("{:04}", year);
}

// Each stretch of bytes other than ASCII letters and digits becomes one dash, with none at either
// end. `Göteborg years` for 2018 gives `g-teborg-years-2018-2018`. A name without letters is
// already made of its years, so they are not appended again.
std::string slug_of(const std::string& name, std::int32_t first, std::int32_t last) {
  const auto lower = text::to_lower(name);
  std::string slug;
  bool has_letter = false;
  bool pending_dash = false;
  for (unsigned char c : lower) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) {
      pending_dash = !slug.empty();
      continue;
    }
    if (pending_dash) slug += '-';
    pending_dash = false;
    slug += static_cast<char>(c);
    has_letter = has_letter || letter;
  }
  if (has_letter) slug += fmt::format("-{}-{}", first, last);
  return slug;
}

}  // namespace

// The entries hold views into `counts`, so the names are copied out before returning. Only the
// first three places, or fewer, are put in order.
std::vector<std::string> top_three_names(const Tally& counts) {
  std::vector<std::pair<std::string_view, std::uint64_t>> entries(counts.begin(), counts.end());
  const auto cut = std::min<std::size_t>(entries.size(), 3);
  std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(cut), entries.end(),
                    [](const auto& a, const auto& b) {
                      return a.second != b.second ? a.second > b.second : a.first < b.first;
                    });
  std::vector<std::string> names;
  for (std::size_t i = 0; i < cut; ++i) names.emplace_back(entries[i].first);
  return names;
}

EraCandidate era_candidate_from_years(const std::vector<YearTally>& run) {
  EraCandidate era;
  if (run.empty()) return era;
  const std::int32_t first = run.front().year;
  const std::int32_t last = run.back().year;
  Tally places;
  Tally people;
  for (const auto& year : run) {
    era.photo_count += year.item_count;
    for (const auto& [name, count] : year.place_counts) places[name] += count;
    for (const auto& [name, count] : year.people_counts) people[name] += count;
  }
  era.top_places = top_three_names(places);
  era.top_people = top_three_names(people);
  // Looking at the first year is enough, since joins_run lets only years with an equal top place
  // into a run.
  if (run.front().top_place)
    era.name = *run.front().top_place + " years";
  else if (first == last)
    era.name = fmt::format("{}", first);
  else
    era.name = fmt::format("{}\u2013{}", first, last);
  era.slug = slug_of(era.name, first, last);
  era.date_start = padded_year(first) + "-01";
  era.date_end = padded_year(last) + "-12";
  return era;
}

Result<std::vector<EraCandidate>> era_candidates(const RegistryIndex& index,
                                                 const std::optional<std::string>& identity_id) {
  Years years;
  std::map<std::int32_t, Tally> people;
  {
    // The lock covers both reads and is released before the grouping, which works on copied data
    // only.
    auto lock = index.lock();
    if (auto places = read_places(lock.db(), identity_id, years); !places) return fail(places.error());
    auto read = read_people(lock.db(), identity_id);
    if (!read) return fail(read.error());
    people = std::move(*read);
  }
  std::vector<std::vector<YearTally>> runs;
  for (auto& [number, year] : years) {
    // Uses find so that a year known only from the people query adds nothing.
    if (auto found = people.find(number); found != people.end())
      year.people_counts = std::move(found->second);
    // Must be set before joins_run compares this year with the last one of the current run.
    year.top_place = dominant_tally_key(year.place_counts, year.item_count);
    if (runs.empty() || !joins_run(runs.back(), year)) runs.emplace_back();
    runs.back().push_back(std::move(year));
  }
  std::vector<EraCandidate> eras;
  eras.reserve(runs.size());
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) eras.push_back(era_candidate_from_years(*run));
  return eras;
}

}  // namespace tavrin::services
