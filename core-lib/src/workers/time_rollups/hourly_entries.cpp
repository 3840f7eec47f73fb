#include "workers/time_rollups/hourly_entries.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>

#include "base/log.h"
#include "time/strptime.h"
#include "utils/async/blocking_bridge.h"
#include "utils/file_io.h"
#include "utils/time_logs/time_data_records.h"

namespace tavrin::workers::time_rollups {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::workers::time_rollups";

// Every "data.json" below `root`, skipping folders named "data"; links to folders are followed.
std::vector<fs::path> find_data_files(const fs::path& root) {
  std::vector<fs::path> found;
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // A folder that cannot be listed, or a listing that breaks off, is passed over quietly.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      std::error_code type_ec;
      if (it->is_directory(type_ec)) {
        if (p.filename() != "data") stack.push_back(p);
      } else if (p.filename() == "data.json") {
        found.push_back(p);
      }
    }
  }
  // path's ordering compares component by component.
  std::sort(found.begin(), found.end());
  return found;
}

// An unsigned 32-bit decimal: an optional "+", then digits only.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  for (;;) {
    auto at = text.find(sep);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

// Hour and minute of the clock time after the first blank: "2024-03-05 14:30:00" gives 14 and
// 30. Neither is range-checked.
std::optional<std::pair<std::uint32_t, std::uint32_t>> written_clock_time(std::string_view stamp) {
  auto pieces = split(stamp, ' ');
  if (pieces.size() < 2) return std::nullopt;
  auto parts = split(pieces[1], ':');
  if (parts.size() < 2) return std::nullopt;
  auto h = read_u32(parts[0]);
  auto m = read_u32(parts[1]);
  if (!h || !m) return std::nullopt;
  return std::pair{*h, *m};
}

using SliceKey = std::tuple<std::string, std::string, std::string, std::string, std::uint32_t>;
struct SliceSum {
  double tracked = 0;
  double reported = 0;
  std::uint64_t count = 0;
};

// Cuts the entry's span, which ends at its written clock time, into clock hours. A span that
// would start before midnight starts at 00:00 with its full length; time past 24:00 is dropped.
void slice_entry(const time_logs::time_data::TimeLogDataEntry& entry, double factor,
                 std::map<SliceKey, SliceSum>& sums) {
  if (!(entry.hours > 0) || !entry.gmt_timestamp) return;
  auto clock = written_clock_time(*entry.gmt_timestamp);
  if (!clock) return;
  const double end = static_cast<double>(clock->first) * 60 + static_cast<double>(clock->second);
  const double length = entry.hours * 60;
  const double start = std::max(end - length, 0.0);
  const double first_hour = std::floor(start / 60);
  std::uint32_t hour = first_hour >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())
                           ? std::numeric_limits<std::uint32_t>::max()
                           : static_cast<std::uint32_t>(first_hour);
  double offset = std::fmod(start, 60);
  double remaining = length;
  while (remaining > 0 && hour < 24) {
    const double slice = std::min(60 - offset, remaining);
    if (slice > 0) {
      auto& sum = sums[SliceKey{entry.date, entry.client.value_or("unknown"), entry.project.value_or("unknown"),
                                entry.category.value_or("uncategorized"), hour}];
      sum.tracked += slice;
      sum.reported += slice * factor;
      sum.count += 1;
    }
    remaining -= slice;
    hour += 1;
    offset = 0;
  }
}

void collect_file(const fs::path& file, std::vector<HourlyEntry>& out) {
  auto text = utils::file_io::read_utf8_text(file);
  Result<time_logs::time_data::TimeLogDataJson> data =
      text ? time_logs::time_data::read_time_log_data_json(*text)
           : Result<time_logs::time_data::TimeLogDataJson>(std::unexpected(text.error()));
  if (!data) {
    TV_WARN(kLog, "Failed to parse {}: {}", file.string(), data.error().to_string());
    return;
  }
  std::map<SliceKey, SliceSum> sums;
  for (const auto& entry : data->entries) slice_entry(entry, data->metadata.reporting_factor, sums);
  for (auto& [key, sum] : sums) {
    auto& [date_text, client, project, category, hour] = key;
    // Read after slicing: a date that does not read drops its minutes without a message.
    auto date = timefmt::parse_date(date_text, "%Y-%m-%d");
    if (!date) continue;
    out.push_back(HourlyEntry{*date, hour, client, project, category, sum.tracked, sum.reported, sum.count});
  }
}

}  // namespace

std::vector<HourlyEntry> collect_hourly_entries_blocking(const fs::path& notes_dir) {
  const fs::path input = notes_dir / "parsed-time-logs";
  std::error_code ec;
  if (const auto st = fs::status(input, ec); ec || !fs::exists(st)) {
    TV_DEBUG(kLog, "Parsed time logs directory not found");
    return {};
  }
  std::vector<HourlyEntry> entries;
  for (const auto& file : find_data_files(input)) collect_file(file, entries);
  std::stable_sort(entries.begin(), entries.end(), [](const HourlyEntry& a, const HourlyEntry& b) {
    return std::tie(a.date, a.hour, a.client, a.project, a.category) <
           std::tie(b.date, b.hour, b.client, b.project, b.category);
  });
  if (entries.empty())
    TV_DEBUG(kLog, "No hourly data found");
  else
    TV_DEBUG(kLog, "Found {} hourly data entries from data.json files", entries.size());
  return entries;
}

boost::asio::awaitable<std::vector<HourlyEntry>> collect_hourly_entries(fs::path notes_dir) {
  auto entries = co_await utils::spawn_blocking_and_wait(
      [&]() -> Result<std::vector<HourlyEntry>> { return collect_hourly_entries_blocking(notes_dir); });
  if (!entries) {
    // Only a stopping pool gets here; the next run reads everything again.
    TV_WARN(kLog, "Reading the time-log data files failed: {}", entries.error().to_string());
    co_return std::vector<HourlyEntry>{};
  }
  co_return std::move(*entries);
}

}  // namespace tavrin::workers::time_rollups
