// One run of the time-tracking rollups: the hourly entries of every time-log data file are
// turned into the files below "life/time-tracking-rollups" of the notes folder (by-day CSV and
// note, by-week, by-month, by-year, pivot). A file is stored only when its text changed, so a
// run over unchanged inputs writes nothing. Files of periods that lost all their entries are
// never removed and keep their last content.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/error.h"
#include "workers/time_rollups/hourly_entries.h"

namespace tavrin::workers::time_rollups {

struct RollupCounts {
  std::uint64_t written = 0;
  std::uint64_t unchanged = 0;
  friend bool operator==(const RollupCounts&, const RollupCounts&) = default;
};

// The whole run; (0, 0) without creating any folder when there are no hourly entries. The
// first failure to create a folder or store a file ends the run with that error; files stored
// before it stay.
boost::asio::awaitable<Result<RollupCounts>> run_time_rollups(std::filesystem::path notes_dir);
// The same, on the calling thread.
Result<RollupCounts> run_time_rollups_blocking(const std::filesystem::path& notes_dir);

// The three pivot tables in "pivot" below `rollup_dir`.
boost::asio::awaitable<Result<RollupCounts>> write_time_rollup_pivots(std::filesystem::path rollup_dir,
                                                                      std::vector<HourlyEntry> entries);

}  // namespace tavrin::workers::time_rollups
