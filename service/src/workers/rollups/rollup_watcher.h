// The rollup watcher's pass: gathers the days that have life data (voice notes, photo notes,
// the dated folders of "parsed-time-logs") and writes a pending note for every day, ISO week,
// month and year among them that is over by the local clock. A note that exists is never
// touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "workers/rollups/rollup_dates.h"

namespace tavrin::workers::rollup_processor {

struct RollupScanStats {
  std::uint64_t total_created = 0;
  std::uint64_t days_created = 0;
  std::uint64_t weeks_created = 0;
  std::uint64_t months_created = 0;
  std::uint64_t years_created = 0;
  friend bool operator==(const RollupScanStats&, const RollupScanStats&) = default;
};

// The date of a voice note's file stem "YYYY-MM-DD-...": none with fewer than three fields or
// a date that does not exist.
std::optional<Date> date_from_file_stem(std::string_view stem);
// A folder name of exactly three numeric fields forming a date (2024-01-15, 2024-1-5).
std::optional<Date> parse_ymd_name(std::string_view name);

// Whether a period is over at `now`; the day, week and year wait until 04:00 of the next one.
bool is_day_complete(const Date& day, const LocalNow& now);
bool is_week_complete(const IsoWeek& week, const LocalNow& now);
bool is_month_complete(int year, unsigned month, const LocalNow& now);
bool is_year_complete(int year, const LocalNow& now);

// One pass. Blocking. Stubs are created exclusively, so a note made meanwhile is never
// replaced, and through a temporary sibling, so a crash never leaves half a note.
Result<RollupScanStats> rollup_watcher_scan(const std::filesystem::path& registry_dir,
                                            const std::filesystem::path& notes_dir, const LocalNow& now);

}  // namespace tavrin::workers::rollup_processor
