// The texts of the time-tracking rollup files, built in memory from the sorted hourly entries:
// by-day CSV and note, by-week and by-month CSV of day totals, by-year CSV of week and month
// totals, and the three month pivot tables. Paths are relative to the rollup folder.
//
// Numbers with a fixed count of decimals round the exact binary value to nearest, ties to the
// even digit (7.5 minutes with no decimals is "8", 22.5 is "22").
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "workers/time_rollups/hourly_entries.h"

namespace tavrin::workers::time_rollups {

// Receives each file as soon as its text is built; the views last only for the call.
class RollupSink {
 public:
  virtual ~RollupSink() = default;
  // `relative` is below the rollup folder, e.g. "by-day/2024-03-05.csv". False stops the run.
  virtual bool put(std::string_view relative, std::string_view text) = 0;
};

// `value` with exactly `decimals` digits after the point.
std::string fixed(double value, int decimals);

// A CSV field as written: a field holding a comma, a double quote or a line break is enclosed in
// double quotes with inner quotes doubled, so it cannot shift the columns after it.
std::string csv_field(std::string_view text);

// Every calendar file, family by family (by-day, by-week, by-month, by-year). The entries must be
// sorted as collect_hourly_entries returns them. False when the sink stopped the run.
bool put_calendar_rollup_files(const HourlyList& list, RollupSink& sink);
// An entry of a year under its week or month number, as the by-year rows are sorted: the entry's
// place comes last, so equal keys keep the entries' order.
struct YearRowKey {
  int number = 0;
  std::uint32_t client = 0, project = 0, category = 0;
  std::uint32_t index = 0;
  auto operator<=>(const YearRowKey&) const = default;
};

// Working memory of the texts, which a caller may keep from one run to the next (as with
// CollectRoom); only its room is reused.
struct TextRoom {
  std::string text;
  std::vector<YearRowKey> keys, spare;
};

// The same, working in `room`.
bool put_calendar_rollup_files(const HourlyList& list, RollupSink& sink, TextRoom& room);

// The pivot tables "pivot/clients-by-month.csv", "pivot/projects-by-month.csv" and
// "pivot/categories-by-month.csv", in that order. False when the sink stopped the run.
bool put_pivot_rollup_files(const HourlyList& list, RollupSink& sink);

}  // namespace tavrin::workers::time_rollups
