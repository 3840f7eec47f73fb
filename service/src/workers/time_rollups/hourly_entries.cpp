#include "workers/time_rollups/hourly_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include "base/log.h"
#include "text/utf8.h"
#include "time/civil.h"
#include "time/strptime.h"
#include "time/time_zone.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"
#include "utils/time_logs/time_data_records.h"
#include "workers/time_rollups/data_file_scan.h"

namespace tavrin::workers::time_rollups {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::workers::time_rollups";

// Every "data.json" below `root`, skipping folders named "data"; links to folders are not
// followed, so a link back up the tree cannot count a file twice.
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
      if (it->is_symlink(type_ec) && it->is_directory(type_ec)) continue;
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

// The text up to the first `sep`, or all of it.
std::string_view first_piece(std::string_view text, char sep) {
  return text.substr(0, text.find(sep));
}

// Hour and minute of the clock time after the first blank: "2024-03-05 14:30:00" gives 14 and
// 30. Neither is range-checked.
std::optional<std::pair<std::uint32_t, std::uint32_t>> written_clock_time(std::string_view stamp) {
  const auto blank = stamp.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view clock = first_piece(stamp.substr(blank + 1), ' ');
  const auto colon = clock.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto h = read_u32(clock.substr(0, colon));
  auto m = read_u32(first_piece(clock.substr(colon + 1), ':'));
  if (!h || !m) return std::nullopt;
  return std::pair{*h, *m};
}

// Texts met in the data files, each held once; ids are given in order of first sight, ranks
// follow byte order, so comparing ranks compares the texts.
class Names {
 public:
  std::uint32_t id(std::string_view text) {
    if (auto it = ids_.find(text); it != ids_.end()) return it->second;
    const std::string_view held = texts_.emplace_back(text);  // a deque never moves its elements
    return ids_.emplace(held, static_cast<std::uint32_t>(texts_.size() - 1)).first->second;
  }
  // id -> rank in byte order.
  std::vector<std::uint32_t> ranks() const {
    std::vector<std::uint32_t> order(texts_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return texts_[a] < texts_[b]; });
    std::vector<std::uint32_t> rank(texts_.size());
    for (std::uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
    return rank;
  }
  // The texts in rank order.
  std::vector<std::string> sorted() && {
    std::vector<std::string> out(std::make_move_iterator(texts_.begin()),
                                 std::make_move_iterator(texts_.end()));
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::unordered_map<std::string_view, std::uint32_t> ids_;
  std::deque<std::string> texts_;
};

// A slice is one clock hour of one entry, held as a compact entry of count 1. Slices of one file
// with the same date text, names and hour are summed in entry order into one hourly value.
using Slice = CompactEntry;

auto row_key(const Slice& s) {
  return std::tie(s.date, s.hour, s.client, s.project, s.category, s.file, s.date_text);
}

class Slicer {
 public:
  explicit Slicer(Names& names) : names_(names), zone_(timefmt::TimeZone::local()) {}

  // Cuts the entry's span, which ends at its written UTC time, into the clock hours of the
  // machine's zone, so work is filed under the local day and hours it was done: an evening's
  // work stays on its evening, and a span that crosses midnight is split between the two days.
  // A booking date that does not read drops the entry's minutes without a message.
  void slice_entry(const ScannedEntry& entry, double factor, std::uint32_t file) {
    if (!(entry.hours > 0) || !entry.gmt_timestamp) return;
    auto clock = written_clock_time(*entry.gmt_timestamp);
    if (!clock) return;
    const timefmt::Date* booked = date_of(entry.date);
    if (!booked) return;
    // The written time is on the timestamp's own date; the booking date stands in for one that
    // does not read.
    const std::string_view written = first_piece(*entry.gmt_timestamp, ' ');
    std::optional<timefmt::Date> written_day;
    if (written == entry.date) {
      written_day = *booked;  // the common case: the booking date is the UTC date written
    } else if (auto read = timefmt::parse_date(written, "%Y-%m-%d")) {
      written_day = *read;
    }
    const double end =
        static_cast<double>(timefmt::days_since_epoch(written_day ? *written_day : *booked)) * 86400 +
        static_cast<double>(clock->first) * 3600 + static_cast<double>(clock->second) * 60;
    const double length = entry.hours * 3600;
    // Whole milliseconds, so every slice moves the cut forward; far past any calendar date is
    // passed over, which keeps the conversions defined.
    constexpr double kLimit = 1.0e13;
    if (!(std::abs(end) < kLimit) || !(length < kLimit)) return;
    const auto end_ms = static_cast<std::int64_t>(std::llround(end * 1000));
    std::int64_t at_ms = static_cast<std::int64_t>(std::llround((end - length) * 1000));
    if (at_ms >= end_ms) return;
    Slice names{};
    names.client = names_.id(entry.client ? std::string_view(*entry.client) : "unknown");
    names.project = names_.id(entry.project ? std::string_view(*entry.project) : "unknown");
    names.category = names_.id(entry.category ? std::string_view(*entry.category) : "uncategorized");
    names.file = file;
    constexpr std::int64_t kHourMs = 3600 * 1000, kDayMs = 24 * kHourMs;
    // A misread duration of years must not stall the run: past a year's hours the rest is dropped.
    constexpr int kMostSlices = 24 * 366;
    for (int made = 0; at_ms < end_ms && made < kMostSlices; ++made) {
      const std::int64_t second = at_ms >= 0 ? at_ms / 1000 : -((-at_ms + 999) / 1000);
      const std::int64_t local_ms = at_ms + std::int64_t{zone_.offset_at(timefmt::Instant{second, 0})} * 1000;
      const std::int64_t day = local_ms >= 0 ? local_ms / kDayMs : -((-local_ms + kDayMs - 1) / kDayMs);
      const std::int64_t into_day = local_ms - day * kDayMs;
      const std::int64_t slice = std::min(kHourMs - into_day % kHourMs, end_ms - at_ms);
      const timefmt::Date date = timefmt::civil_from_days(day);
      Slice& s = slices_.emplace_back(names);
      s.date = date;
      s.date_text = names_.id(date_text(date));
      s.hour = static_cast<std::uint32_t>(into_day / kHourMs);
      s.seq = static_cast<std::uint32_t>(slices_.size());
      s.tracked_mins = static_cast<double>(slice) / 60000;
      s.reported_mins = static_cast<double>(slice) / 60000 * factor;
      s.entry_count = 1;
      at_ms += slice;
    }
  }

  std::vector<Slice>& slices() { return slices_; }

 private:
  // The entries of a file mostly come day by day: remember the last date read.
  const timefmt::Date* date_of(std::string_view text) {
    if (!read_any_ || last_text_ != text) {
      auto date = timefmt::parse_date(text, "%Y-%m-%d");
      read_any_ = true;
      last_text_.assign(text);
      last_date_ = date ? std::optional(*date) : std::nullopt;
    }
    return last_date_ ? &*last_date_ : nullptr;
  }

  // "%Y-%m-%d", kept from one slice to the next: most slices of a file share their day.
  std::string_view date_text(const timefmt::Date& date) {
    if (!last_slice_date_ || *last_slice_date_ != date) {
      last_slice_date_ = date;
      last_slice_text_ = fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
    }
    return last_slice_text_;
  }

  Names& names_;
  timefmt::TimeZone zone_;
  std::vector<Slice> slices_;
  std::optional<timefmt::Date> last_slice_date_;
  std::string last_slice_text_;
  bool read_any_ = false;
  std::string last_text_;  // a copy: the text it came from is overwritten by the next file
  std::optional<timefmt::Date> last_date_;
};

// The file's bytes, read whole into `text`, which keeps its room from one file to the next; false
// on any trouble (a failure, a file that grew, bytes that are not UTF-8), which read_utf8_text
// then meets again with its message.
bool read_sized(const fs::path& file, std::string& text) {
  auto opened = utils::file_io::open_regular_file(AT_FDCWD, file.c_str());
  if (!opened) return false;
  const int fd = *opened;
  bool ok = false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size >= 0) {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    char extra = 0;
    for (;;) {
      char* at = got < text.size() ? text.data() + got : &extra;
      const ssize_t n = ::read(fd, at, got < text.size() ? text.size() - got : 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (n > 0 && got == text.size())) break;
      if (n == 0) {
        text.resize(got);
        ok = text::is_valid_utf8(text);
        break;
      }
      got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

// One data file at a time: its text, and the full reading of a file not in the plain form.
struct Loaded {
  std::string& text;
  std::optional<time_logs::time_data::TimeLogDataJson> full;
  ScannedFile& scanned;  // views into `text` or `full`
};

// The members the rollups use, read quickly when the file is in the plain form and through the
// full reader otherwise; false, with the warning, for a file that does not read.
bool load_file(const fs::path& file, Loaded& into) {
  into.full.reset();
  Result<time_logs::time_data::TimeLogDataJson> data = std::unexpected(Error());
  if (read_sized(file, into.text)) {
    // An entry takes some 100 bytes: room for them at once, the rest never touched.
    into.scanned.entries.reserve(into.text.size() / 64);
    if (scan_time_log_data(into.text, into.scanned)) return true;
    data = time_logs::time_data::read_time_log_data_json(into.text);
  } else if (auto text = utils::file_io::read_utf8_text(file)) {
    into.text = std::move(*text);
    if (scan_time_log_data(into.text, into.scanned)) return true;
    data = time_logs::time_data::read_time_log_data_json(into.text);
  } else {
    data = std::unexpected(std::move(text.error()));
  }
  if (!data) {
    TV_WARN(kLog, "Failed to parse {}: {}", file.string(), data.error().to_string());
    return false;
  }
  const auto& full = into.full.emplace(std::move(*data));
  ScannedFile& out = into.scanned;
  out.reporting_factor = full.metadata.reporting_factor;
  out.entries.clear();
  const auto view = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  for (const auto& e : full.entries)
    out.entries.push_back(
        {e.date, e.hours, view(e.gmt_timestamp), view(e.client), view(e.project), view(e.category)});
  return true;
}

// The slices in row order (date, hour, names, then file and date text as the files' own
// order), each run of one file's equal keys summed in place into one hourly value.
HourlyList hourly_list(std::vector<Slice>&& slices, Names&& names) {
  const std::vector<std::uint32_t> rank = names.ranks();
  for (auto& s : slices) {
    s.client = rank[s.client];
    s.project = rank[s.project];
    s.category = rank[s.category];
    s.date_text = rank[s.date_text];
  }
  std::sort(slices.begin(), slices.end(), [](const Slice& a, const Slice& b) {
    const auto ka = row_key(a), kb = row_key(b);
    return ka < kb || (ka == kb && a.seq < b.seq);
  });
  std::size_t rows = 0;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const Slice& s = slices[i];
    if (rows > 0 && row_key(slices[rows - 1]) == row_key(s)) {
      CompactEntry& e = slices[rows - 1];
      e.tracked_mins += s.tracked_mins;
      e.reported_mins += s.reported_mins;
      e.entry_count += 1;
      continue;
    }
    CompactEntry& e = slices[rows++];
    e = s;
    // Sums start from +0, as a lone negative zero would not.
    e.tracked_mins = 0.0 + e.tracked_mins;
    e.reported_mins = 0.0 + e.reported_mins;
  }
  slices.resize(rows);
  HourlyList out;
  out.names = std::move(names).sorted();
  out.entries = std::move(slices);
  return out;
}

}  // namespace

HourlyList compact_entries(const std::vector<HourlyEntry>& entries) {
  HourlyList out;
  for (const auto& e : entries)
    for (const std::string* name : {&e.client, &e.project, &e.category}) out.names.push_back(*name);
  std::sort(out.names.begin(), out.names.end());
  out.names.erase(std::unique(out.names.begin(), out.names.end()), out.names.end());
  const auto index = [&](const std::string& name) {
    return static_cast<std::uint32_t>(std::lower_bound(out.names.begin(), out.names.end(), name) -
                                      out.names.begin());
  };
  out.entries.reserve(entries.size());
  for (const auto& e : entries) {
    CompactEntry& c = out.entries.emplace_back();
    c.date = e.date;
    c.hour = e.hour;
    c.client = index(e.client);
    c.project = index(e.project);
    c.category = index(e.category);
    c.tracked_mins = e.tracked_mins;
    c.reported_mins = e.reported_mins;
    c.entry_count = e.entry_count;
  }
  return out;
}

std::vector<HourlyEntry> expand_entries(const HourlyList& list) {
  std::vector<HourlyEntry> out;
  out.reserve(list.entries.size());
  for (const auto& e : list.entries)
    out.push_back({e.date, e.hour, list.names[e.client], list.names[e.project], list.names[e.category],
                   e.tracked_mins, e.reported_mins, e.entry_count});
  return out;
}

HourlyList collect_hourly_list_blocking(const fs::path& notes_dir) {
  CollectRoom room;
  return collect_hourly_list_blocking(notes_dir, room);
}

HourlyList collect_hourly_list_blocking(const fs::path& notes_dir, CollectRoom& room) {
  const fs::path input = notes_dir / "parsed-time-logs";
  std::error_code ec;
  if (const auto st = fs::status(input, ec); ec || !fs::exists(st)) {
    TV_DEBUG(kLog, "Parsed time logs directory not found");
    return {};
  }
  // One file is read and cut into slices at a time, through buffers kept from file to file.
  Names names;
  Slicer slicer(names);
  room.slices.clear();
  slicer.slices().swap(room.slices);
  Loaded loaded{room.file_text, std::nullopt, room.scanned};
  const std::vector<fs::path> paths = find_data_files(input);
  // Room for the slices at once rather than by doubling, which would touch about twice the
  // memory: an entry takes some 100 bytes of a file and mostly gives one or two slices. Room
  // left unused is never touched.
  std::size_t bytes = 0;
  for (const auto& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) bytes += static_cast<std::size_t>(st.st_size);
  }
  slicer.slices().reserve(std::min<std::size_t>(bytes / 64, std::size_t{1} << 20));
  std::uint32_t file = 0;
  for (const auto& path : paths) {
    if (!load_file(path, loaded)) continue;
    for (const auto& entry : loaded.scanned.entries)
      slicer.slice_entry(entry, loaded.scanned.reporting_factor, file);
    ++file;
  }
  HourlyList list = hourly_list(std::move(slicer.slices()), std::move(names));
  if (list.entries.empty())
    TV_DEBUG(kLog, "No hourly data found");
  else
    TV_DEBUG(kLog, "Found {} hourly data entries from data.json files", list.entries.size());
  return list;
}

std::vector<HourlyEntry> collect_hourly_entries_blocking(const fs::path& notes_dir) {
  return expand_entries(collect_hourly_list_blocking(notes_dir));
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
