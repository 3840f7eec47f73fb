/*
 * Turns the tail of the CSV resource log into memory and CPU points per label plus a list of swap
 * points, and writes those records as JSON. Lines come from tail_lines, are cut at commas and
 * parsed field by field, and a line that fails the field count or the time check is passed over.
 * The CPU percentage is not taken from the log but worked out from the running totals of one
 * label's successive lines, so lines must be handled oldest first. No state outlives a call.
 */
#include "workers/resource_history.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "codec/json_write.h"
#include "utils/files/file_io.h"
#include "utils/files/paths.h"

namespace tavrin::workers {
namespace {

// The monitor rotates the log at 8 MiB; a hand-grown file is read no further back than this.
constexpr std::uint64_t kMaxTailBytes = std::uint64_t{64} << 20;
constexpr std::size_t kBlock = 64 * 1024;

// The last `wanted` lines of the file (a final line break ends the last line; "\r\n" counts as
// one break), oldest first. Empty when the file cannot be opened as a regular file.
std::vector<std::string> tail_lines(const std::filesystem::path& log, std::size_t wanted) {
  struct stat st {};
  auto fd = utils::file_io::open_regular_file(log, st);
  if (!fd) return {};
  std::string buf;
  // The size is fixed here, so lines appended while the read goes on are left out.
  std::uint64_t pos = static_cast<std::uint64_t>(st.st_size);
  std::size_t breaks = 0;  // line breaks held, the file's last byte not counted
  const std::uint64_t end = pos;
  while (pos > 0 && end - pos < kMaxTailBytes) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, pos));
    std::string block(n, '\0');
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd->get(), block.data() + got, n - got, static_cast<off_t>(pos - n + got));
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    if (got < n) break;  // the file shrank under us: keep what is whole
    pos -= n;
    // A break in the file's last byte ends the last line and starts no other, so it must not
    // count: in "a\nb\n" with one line wanted, the break after a is enough to make b whole.
    for (std::size_t i = 0; i < n; ++i)
      if (block[i] == '\n' && pos + i + 1 != end) ++breaks;
    // Blocks are read from the back, so each goes in front to keep buf in file order.
    buf.insert(0, block);
    // `wanted` whole lines need a break before the first of them.
    if (breaks >= wanted) break;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  if (pos > 0) {  // the first piece may be cut short: drop it
    const auto nl = buf.find('\n');
    start = nl == std::string::npos ? buf.size() : nl + 1;
  }
  while (start < buf.size()) {
    auto nl = buf.find('\n', start);
    if (nl == std::string::npos) nl = buf.size();
    std::string_view line(buf.data() + start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = nl + 1;
  }
  // Reading whole blocks can bring in more lines than asked for; the surplus is the oldest, at the
  // front.
  if (lines.size() > wanted) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(wanted));
  return lines;
}

// A decimal with an optional sign, the whole text.
template <class T>
std::optional<T> parse_number(std::string_view s) {
  // from_chars takes a minus but no plus.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || (std::is_unsigned_v<T> && s.front() == '-')) return std::nullopt;
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A number too large for T, or one with text after it such as "12x", gives nothing instead of a
  // partial value.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// The first 19 characters as YYYY-MM-DDTHH:MM:SS in UTC; the rest (fraction, offset) ignored.
std::optional<std::int64_t> parse_log_time(std::string_view field) {
  // This also keeps the substr calls below within the text, as substr throws for a start past the
  // end.
  if (field.size() <= 18) return std::nullopt;
  auto year = parse_number<int>(field.substr(0, 4));
  auto month = parse_number<unsigned>(field.substr(5, 2));
  auto day = parse_number<unsigned>(field.substr(8, 2));
  auto hour = parse_number<int>(field.substr(11, 2));
  auto minute = parse_number<int>(field.substr(14, 2));
  auto second = parse_number<int>(field.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month{*month},
                                         std::chrono::day{*day}};
  // ok() refuses month 13 or 30 February; a leap second written as 60 is refused as well.
  if (!date.ok() || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59 || *second < 0 || *second > 59)
    return std::nullopt;
  const auto days = std::chrono::sys_days(date).time_since_epoch().count();
  // 2026-12-18T10:00:00 is day 20805, so 20805 × 86400 + 10 × 3600 = 1797588000.
  return std::int64_t{days} * 86400 + *hour * 3600 + *minute * 60 + *second;
}

// Empty fields are kept, so "a,,b" gives three and positions stay put. The views point into the
// caller's text, which must outlive them.
std::vector<std::string_view> split_commas(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  for (;;) {
    const auto c = line.find(',', i);
    if (c == std::string_view::npos) {
      fields.push_back(line.substr(i));
      return fields;
    }
    fields.push_back(line.substr(i, c - i));
    i = c + 1;
  }
}

// The last accepted line of a label, the base for its next CPU percentage.
struct Previous {
  std::uint32_t pid = 0;
  std::uint64_t cpu_total = 0;
  std::int64_t t = 0;
};

}  // namespace

ResourceHistory read_resource_history_file(const std::filesystem::path& log, std::uint64_t samples) {
  // Caps instead of wrapping: 2^61 samples times 8 would otherwise come out as 0 and ask for just
  // the 64-line minimum.
  const std::uint64_t eight = samples > std::numeric_limits<std::uint64_t>::max() / 8
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : samples * 8;
  const std::size_t wanted = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::max<std::uint64_t>(64, eight), std::numeric_limits<std::size_t>::max()));
  ResourceHistory history;
  std::unordered_map<std::string, std::size_t> series_of;
  std::unordered_map<std::string, Previous> previous;
  for (const auto& line : tail_lines(log, wanted)) {
    if (line.starts_with("ts,")) continue;
    const auto fields = split_commas(line);
    if (fields.size() < 6) continue;
    const auto t = parse_log_time(fields[0]);
    if (!t) continue;
    if (fields[1] == "swap") {
      if (auto mb = parse_number<std::uint64_t>(fields[3])) history.swap.push_back({*t, *mb});
      continue;
    }
    const std::uint32_t pid = parse_number<std::uint32_t>(fields[2]).value_or(0);
    const std::uint64_t rss = parse_number<std::uint64_t>(fields[3]).value_or(0);
    std::uint64_t footprint = rss;
    // Index 4 is the footprint only in the seven-field form; in the six-field form it is the CPU
    // percentage. The total comes last in both.
    if (fields.size() > 6)
      if (auto f = parse_number<std::uint64_t>(fields[4])) footprint = *f;
    const std::uint64_t total = parse_number<std::uint64_t>(fields.back()).value_or(0);
    const std::string name(fields[1]);
    double cpu = 0.0;
    auto prev = previous.find(name);
    // Totals compare only within one process. The check for a fallen total keeps the unsigned
    // difference from wrapping, and the time check keeps the divisor above zero. From 100 to 130
    // CPU seconds in 60 s gives 50; a label's first line in the tail gives 0.
    if (prev != previous.end() && prev->second.pid == pid && total >= prev->second.cpu_total &&
        prev->second.t < *t)
      cpu = static_cast<double>(total - prev->second.cpu_total) * 100.0 /
            static_cast<double>(*t - prev->second.t);
    // Stored even when cpu stayed 0, so that a restarted process becomes the base for its next
    // line.
    previous[name] = Previous{pid, total, *t};
    // The map holds an index, not a pointer, because push_back can move the series.
    auto [it, created] = series_of.try_emplace(name, history.series.size());
    if (created) history.series.push_back({name, {}});
    history.series[it->second].points.push_back({*t, rss, footprint, cpu});
  }
  return history;
}

// Lines that a rotation has moved to resources.log.old are not read, so the history is short just
// after one.
ResourceHistory read_resource_history(std::uint64_t samples) {
  return read_resource_history_file(utils::app_logs_dir() / "resources.log", samples);
}

nlohmann::ordered_json resource_history_write_json(const ResourceHistory& history) {
  return codec::to_ordered_json_value(history);
}
nlohmann::ordered_json resource_series_write_json(const ResourceSeries& series) {
  return codec::to_ordered_json_value(series);
}
nlohmann::ordered_json resource_point_write_json(const ResourcePoint& point) {
  return codec::to_ordered_json_value(point);
}
nlohmann::ordered_json swap_point_write_json(const SwapPoint& point) {
  return codec::to_ordered_json_value(point);
}

}  // namespace tavrin::workers
