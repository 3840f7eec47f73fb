/*
 * Counts dated registry items by UTC year and by week within the year, and joins both into bands,
 * newest year first. registry_year_bands holds one lock while it logs a diagnostic, reads the
 * years and then reads the weeks, so the three queries run without giving up the index in between.
 * Years and weeks share the same filter, year expression and kind counts, which keeps their totals
 * comparable. Columns are read by position, so a change to a SELECT list must be repeated in the
 * code that reads it.
 */
#include "services/registry_index/queries/year_bands.h"

#include <fmt/core.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <map>
#include <utility>

#include "base/log.h"
#include "codec/debug_text.h"
#include "services/registry_index/queries/identity_filter.h"
#include "services/registry_index/queries/local_day.h"
#include "time/civil.h"
#include "time/strftime.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

using utils::sqlite::Connection;
using utils::sqlite::Statement;

// strftime returns text, and the cast makes it a number that can be grouped and read as an
// integer. The year is cut in UTC: a photo taken at 00:30 on 1 January in a zone one hour ahead
// counts for the old year.
constexpr std::string_view kYearExpr = "CAST(strftime('%Y', captured_at, 'unixepoch') AS INTEGER)";
// Used by both the year and the week query; if they filtered differently, a year's weeks would no
// longer add up to its total.
constexpr std::string_view kDatedWhere = "captured_at IS NOT NULL AND item_type != 'time_entry'";
// The order processed, photos, videos, voice memos is repeated in the target lists given to
// count_columns. An item of another type adds to the total but to none of the three kinds, so the
// kinds may sum to less.
constexpr std::string_view kKindCounts =
    "SUM(CASE WHEN status = 'done' THEN 1 ELSE 0 END) as processed, "
    "SUM(CASE WHEN item_type = 'photo' THEN 1 ELSE 0 END) as photos, "
    "SUM(CASE WHEN item_type = 'video' THEN 1 ELSE 0 END) as videos, "
    "SUM(CASE WHEN item_type = 'voice_memo' THEN 1 ELSE 0 END) as voice_memos";

Result<std::int32_t> int32_column(const Statement& st, int index) {
  auto v = st.int64(index);
  if (!v) return fail(v.error());
  // Checked before the cast, since a narrowing cast would quietly turn a large value into a
  // different number.
  if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
    return fail(fmt::format("Integer {} out of range at index {}", *v, index));
  return static_cast<std::int32_t>(*v);
}

// Reads `out.size()` counts from consecutive columns starting at `first`.
Result<> count_columns(const Statement& st, int first, std::initializer_list<std::uint64_t*> out) {
  int index = first;
  // Stops at the first column that cannot be read, with earlier targets already written; callers
  // then return the error and drop the partly filled record.
  for (auto* target : out) {
    auto v = st.int64(index++);
    if (!v) return fail(v.error());
    *target = static_cast<std::uint64_t>(*v);
  }
  return {};
}

// The UTC date of an epoch read as INTEGER or REAL; empty for NULL or a date out of range.
Result<std::string> utc_date_column(const Statement& st, int index) {
  auto epoch = st.optional_number(index);
  if (!epoch) return fail(epoch.error());
  if (!*epoch) return std::string();
  auto wall = timefmt::to_datetime(timefmt::Instant{saturating_int64(**epoch), 0});
  if (!wall) return std::string();
  return timefmt::format(*wall, "%Y-%m-%d");
}

// Logs how many processed items lack a capture date: a year strip that stays empty while items
// are done usually means the capture dates were never written. Never fails the caller.
void log_diagnostic(Connection& db, const std::optional<std::string>& identity_id) {
  // Unlike kDatedWhere this keeps undated items, since those are what the diagnostic counts.
  auto sql = fmt::format(
      "SELECT COUNT(*) as total, "
      "SUM(CASE WHEN captured_at IS NOT NULL THEN 1 ELSE 0 END) as with_date, "
      "SUM(CASE WHEN status = 'done' THEN 1 ELSE 0 END) as done, "
      "SUM(CASE WHEN captured_at IS NOT NULL AND status = 'done' THEN 1 ELSE 0 END) as done_with_date, "
      "SUM(CASE WHEN status = 'pending' THEN 1 ELSE 0 END) as pending "
      "FROM registry_items WHERE item_type != 'time_entry'{}",
      identity_clause(identity_id));
  auto st = prepare_with_identity(db, sql, identity_id);
  // A failed prepare or step ends just the diagnostic; the queries that follow report their own
  // errors.
  if (!st) return;
  auto row = st->step();
  if (!row || !*row) return;
  std::int64_t counts[5] = {};
  // The order of `counts` is that of the SELECT: total, with_date, done, done_with_date, pending.
  for (int i = 0; i < 5; ++i) {
    auto v = st->int64(i);
    if (!v) return;  // an empty selection sums to NULL: nothing worth saying
    counts[i] = *v;
  }
  TV_INFO(
      kLog,
      "Year bands diagnostic (account={}): total={}, with_date={}, done={}, done_with_date={}, pending={}",
      codec::debug_option(identity_id), counts[0], counts[1], counts[2], counts[3], counts[4]);
  // Warns when not one finished item has a date: 40 done with 0 dated warns, 40 done with 1 dated
  // does not.
  if (counts[2] > 0 && counts[3] == 0)
    TV_WARN(kLog, "YEAR BANDS BUG: {} items have status='done' but all lack captured_at dates!", counts[2]);
}

Result<std::vector<YearBand>> read_years(Connection& db, const std::optional<std::string>& identity_id) {
  // Column 0 is the year, 1 to 6 are the counts, and 7 and 8 the earliest and latest capture time.
  auto sql = fmt::format(
      "SELECT {} as year, COUNT(*) as total, {}, "
      "SUM(CASE WHEN item_type = 'time_entry' THEN 1 ELSE 0 END) as time_entries, "
      "MIN(captured_at) as earliest_epoch, MAX(captured_at) as latest_epoch "
      "FROM registry_items WHERE {}{} GROUP BY {} ORDER BY year DESC",
      kYearExpr, kKindCounts, kDatedWhere, identity_clause(identity_id), kYearExpr);
  auto st = prepare_with_identity(db, sql, identity_id);
  if (!st) return fail(st.error());
  std::vector<YearBand> bands;
  while (true) {
    auto row = st->step();
    if (!row) return fail(row.error());
    // A step without a row is the normal end, so no dated items gives an empty list, not an error.
    if (!*row) return bands;
    YearBand band;
    auto year = int32_column(*st, 0);
    if (!year) return fail(year.error());
    band.year = *year;
    if (auto r = count_columns(*st, 1,
                               {&band.total_assets, &band.processed_assets, &band.total_photos,
                                &band.total_videos, &band.total_voice_memos, &band.total_time_sessions});
        !r)
      return fail(r.error());
    auto earliest = utc_date_column(*st, 7);
    if (!earliest) return fail(earliest.error());
    auto latest = utc_date_column(*st, 8);
    if (!latest) return fail(latest.error());
    band.earliest_date = std::move(*earliest);
    band.latest_date = std::move(*latest);
    bands.push_back(std::move(band));
  }
}

using WeekTable = std::map<std::int32_t, std::map<std::int32_t, YearBandWeek>>;

Result<WeekTable> read_weeks(Connection& db, const std::optional<std::string>& identity_id) {
  // %W starts weeks on Monday and puts the days before the first Monday in week 0. 1 January 2023
  // was a Sunday and falls in week 0; 1 January 2024 was a Monday and falls in week 1, so 2024 has
  // no week 0.
  auto sql = fmt::format(
      "SELECT {} as year, CAST(strftime('%W', captured_at, 'unixepoch') AS INTEGER) as week_num, "
      "COUNT(*) as total, {} "
      "FROM registry_items WHERE {}{} GROUP BY year, week_num ORDER BY year DESC, week_num ASC",
      kYearExpr, kKindCounts, kDatedWhere, identity_clause(identity_id));
  auto st = prepare_with_identity(db, sql, identity_id);
  if (!st) return fail(st.error());
  WeekTable table;
  while (true) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) return table;
    auto year = int32_column(*st, 0);
    if (!year) return fail(year.error());
    auto week_num = int32_column(*st, 1);
    if (!week_num) return fail(week_num.error());
    YearBandWeek week;
    if (auto r = count_columns(*st, 2,
                               {&week.total, &week.processed, &week.photos, &week.videos, &week.voice_memos});
        !r)
      return fail(r.error());
    // GROUP BY yields each year and week once, so this assignment does not overwrite an earlier
    // count.
    table[*year][*week_num] = week;
  }
}

// Weeks 52 and 53 hold only the last days of December; they go into the last of the 52
// entries so that no dated item drops out of the weeks.
std::vector<YearBandWeek> fold_weeks(const std::map<std::int32_t, YearBandWeek>* stored) {
  // Starts with a full list of weeks, so a year without stored weeks still gets every entry.
  std::vector<YearBandWeek> weeks(kYearBandWeeks);
  if (!stored) return weeks;
  for (const auto& [number, week] : *stored) {
    // A negative number would become a huge index in the cast below.
    if (number < 0) continue;
    // Weeks 51, 52 and 53 all land in slot 51, so the counts must be added, not assigned: totals
    // of 3, 4 and 2 give 9.
    auto& slot = weeks[static_cast<std::size_t>(std::min(number, kYearBandWeeks - 1))];
    slot.total += week.total;
    slot.photos += week.photos;
    slot.videos += week.videos;
    slot.voice_memos += week.voice_memos;
    slot.processed += week.processed;
  }
  return weeks;
}

}  // namespace

Result<std::vector<YearBand>> registry_year_bands(const RegistryIndex& index,
                                                  const std::optional<std::string>& identity_id) {
  auto lock = index.lock();
  // Runs before the year query, so the log line appears even if that query then fails.
  log_diagnostic(lock.db(), identity_id);
  auto bands = read_years(lock.db(), identity_id);
  if (!bands) return fail(bands.error());
  auto weeks = read_weeks(lock.db(), identity_id);
  if (!weeks) return fail(weeks.error());
  for (auto& band : *bands) {
    // Weeks are matched by year number, not by position. A year absent from the table passes null,
    // which fold_weeks accepts.
    auto found = weeks->find(band.year);
    band.weeks = fold_weeks(found == weeks->end() ? nullptr : &found->second);
  }
  return bands;
}

}  // namespace tavrin::services
