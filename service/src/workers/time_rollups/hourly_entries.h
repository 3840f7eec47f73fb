// Tracked time by clock hour: every "data.json" below "parsed-time-logs" turned into one sorted
// list, from which every time-tracking rollup file is computed. No time zone is applied: the
// day is the entry's date as stored, the hour is the clock time written in its gmtTimestamp.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "time/civil.h"
#include "workers/time_rollups/data_file_scan.h"

namespace tavrin::workers::time_rollups {

struct HourlyEntry {
  timefmt::Date date;
  std::uint32_t hour = 0;  // 0..23
  std::string client;      // "unknown" when the entry has none
  std::string project;     // "unknown" when the entry has none
  std::string category;    // "uncategorized" when the entry has none
  double tracked_mins = 0;
  double reported_mins = 0;  // tracked minutes times the file's reporting factor
  std::uint64_t entry_count = 0;
  friend bool operator==(const HourlyEntry&, const HourlyEntry&) = default;
};

// The same entries in compact form, as the rollup texts are built from them: each name is an
// index into `names`, which is sorted byte by byte, so comparing indexes compares the texts.
struct CompactEntry {
  timefmt::Date date;
  std::uint32_t hour = 0;
  std::uint32_t client = 0, project = 0, category = 0;
  // Where the value came from, past its key: the date as written (ranked with the names), the
  // data file, and its first slice's place. Values of one key from two files stay apart.
  std::uint32_t date_text = 0, file = 0, seq = 0;
  double tracked_mins = 0;
  double reported_mins = 0;
  std::uint64_t entry_count = 0;
};

struct HourlyList {
  std::vector<std::string> names;
  std::vector<CompactEntry> entries;  // in the order collect_hourly_entries gives
};

// `entries` (in that order) in compact form, and back.
HourlyList compact_entries(const std::vector<HourlyEntry>& entries);
std::vector<HourlyEntry> expand_entries(const HourlyList& list);

// One value per data file and (date, hour, client, project, category), sorted stably by those
// keys (texts byte by byte); equal keys from different files keep the files' path order. Never
// fails: unreadable folders are passed over, unreadable files are skipped with a warning.
// The file work runs on the blocking pool.
boost::asio::awaitable<std::vector<HourlyEntry>> collect_hourly_entries(std::filesystem::path notes_dir);

// The same, on the calling thread.
std::vector<HourlyEntry> collect_hourly_entries_blocking(const std::filesystem::path& notes_dir);

// Memory a run can leave to the next one, which touches about as much again: fresh memory on a
// thread of the blocking pool costs a page fault per 4 KiB. Only the room is reused, never the
// contents.
struct CollectRoom {
  std::vector<CompactEntry> slices;  // becomes the list's entries; hand them back after use
  std::string file_text;
  ScannedFile scanned;
};

// The entries in compact form, on the calling thread; the second works in `room`.
HourlyList collect_hourly_list_blocking(const std::filesystem::path& notes_dir);
HourlyList collect_hourly_list_blocking(const std::filesystem::path& notes_dir, CollectRoom& room);

}  // namespace tavrin::workers::time_rollups
