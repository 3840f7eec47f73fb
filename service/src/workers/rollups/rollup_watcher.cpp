/*
 * Turns the dates found in voice notes, photo notes and dated folders into pending notes for
 * finished periods. The scan first gathers the dates in one ordered set, then tests the day, week,
 * month and year around each date against the local clock and hands the stubs of finished ones to
 * Writer. Several dates can share a week, month or year and nothing remembers which were done, so
 * Writer's refusal to replace a note is what makes the repeats harmless. Names and notes without a
 * readable date are dropped quietly, but a notes folder that cannot be listed or a note that
 * cannot be written ends the scan with that error.
 */
#include "workers/rollups/rollup_watcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "codec/yaml_codec.h"
#include "codec/yaml_value.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "time/rfc3339.h"
#include "utils/files/exclusive_file.h"
#include "utils/files/file_io.h"
#include "utils/frontmatter.h"
#include "workers/rollups/rollup_notes.h"

namespace tavrin::workers::rollup_processor {
namespace {

constexpr std::string_view kLog = "tavrin::workers::rollup_watcher";
// Seconds after local midnight: 14400, which is 04:00.
constexpr int kCutoff = 4 * 3600;

namespace fs = std::filesystem;

// Keeps empty pieces: "2024--5" gives "2024", "" and "5", and the empty one later fails as a
// number. The pieces are views into the caller's text and must not outlive it.
std::vector<std::string_view> split_dash(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto dash = s.find('-', start);
    out.push_back(s.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) return out;
    start = dash + 1;
  }
}

// Decimal digits with an optional leading "+" (and "-" for the signed year).
template <class T>
std::optional<T> read_number(std::string_view s) {
  // std::from_chars does not accept a plus sign.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || (std::is_unsigned_v<T> && s.front() == '-')) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // std::from_chars reports success even when it stops early, so the end is compared too:
  // "15_memo" reads 15, stops at the underscore and is refused. A value too large for T comes back
  // as an error.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<Date> date_of(std::string_view y, std::string_view m, std::string_view d) {
  auto year = read_number<std::int32_t>(y);
  auto month = read_number<std::uint32_t>(m);
  auto day = read_number<std::uint32_t>(d);
  // Checked while still unsigned, because a huge value could turn negative in the casts below.
  // 2024-02-30 passes here and is left to is_valid.
  if (!year || !month || !day || *month > 12 || *day > 31) return std::nullopt;
  Date date{*year, static_cast<int>(*month), static_cast<int>(*day)};
  if (!timefmt::is_valid(date)) return std::nullopt;
  return date;
}

bool exists_at(const fs::path& p) {
  std::error_code ec;
  // An error counts as absent.
  return fs::exists(p, ec) && !ec;
}

std::optional<Date> photo_date(const fs::path& note) {
  auto text = utils::file_io::read_utf8_text(note);
  if (!text) return std::nullopt;
  auto split = utils::split_markdown_frontmatter(*text);
  if (!split) return std::nullopt;
  auto yaml = codec::from_yaml<codec::YamlValue>(split->frontmatter);
  if (!yaml) return std::nullopt;
  const auto* map = yaml->get<codec::YamlMapping>();
  // Null when the frontmatter is no mapping or lacks the key. The loop below peels off YAML tags,
  // nested ones too, down to the bare value.
  const codec::YamlValue* created = map ? map->find("created_at") : nullptr;
  while (created && created->is_tagged()) created = created->get<codec::YamlTagged>()->value.get();
  const auto* s = created ? created->get<std::string>() : nullptr;
  if (!s) return std::nullopt;
  auto when = timefmt::parse_rfc3339(*s);
  if (!when) return std::nullopt;
  return when->wall.date;  // the date written, in the text's own offset
}

// A missing folder is no error. For voice notes only the file name is used; for photo notes the
// file is opened.
Result<> collect_notes(const fs::path& dir, std::set<Date>& dates, bool photos) {
  if (!exists_at(dir)) return {};
  auto files = services::list_markdown_files(dir);
  if (!files) return fail(std::move(files.error()));
  for (const auto& f : *files) {
    std::optional<Date> d = photos ? photo_date(f) : date_from_file_stem(f.stem().string());
    if (d) dates.insert(*d);
  }
  return {};
}

// Reports no failure: a missing folder sets ec and the loop never starts, and an error part way
// keeps the dates found so far.
void collect_parsed_folders(const fs::path& dir, std::set<Date>& dates) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // The link test comes first because is_directory follows links and would accept one that
    // points to a folder.
    if (it->is_symlink(type_ec) || type_ec || !it->is_directory(type_ec) || type_ec) continue;
    if (auto d = parse_ymd_name(it->path().filename().string())) dates.insert(*d);
  }
}

// Refers to the caller's path and counters, so it must not outlive them. It raises only the total;
// the caller adds to the count of its own period from the returned bool.
struct Writer {
  const fs::path& notes_dir;
  RollupScanStats& stats;

  // Writes `stub` unless something stands at its path; true when it wrote.
  Result<bool> write(const Result<RollupStub>& stub, std::string_view kind) {
    if (!stub) return fail(stub.error());
    const fs::path path = notes_dir / stub->relative_path;
    // Spares the work when the note is there, but cannot decide alone, as a note may appear before
    // the publish below.
    if (exists_at(path)) return false;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec)
      return fail(
          fmt::format("Failed to create directory {}: {}", path.parent_path().string(), ec.message()));
    auto made = utils::publish_new_file(path, stub->text);
    if (!made) return fail(std::move(made.error()));
    // Something took the path after the check above; it stays and is not counted.
    if (!*made) return false;
    TV_INFO(kLog, "Created {} rollup: {}", kind, path.string());
    ++stats.total_created;
    return true;
  }
};

}  // namespace

std::optional<Date> date_from_file_stem(std::string_view stem) {
  auto fields = split_dash(stem);
  if (fields.size() < 3) return std::nullopt;
  return date_of(fields[0], fields[1], fields[2]);
}

std::optional<Date> parse_ymd_name(std::string_view name) {
  auto fields = split_dash(name);
  if (fields.size() != 3) return std::nullopt;
  return date_of(fields[0], fields[1], fields[2]);
}

// For 15 January: at 03:59 on the 16th now.seconds is 14340, below 14400, so the day is still
// open; from 04:00 it is over.
bool is_day_complete(const Date& day, const LocalNow& now) {
  if (!(day < now.today)) return false;
  return !(add_days(day, 1) == now.today && now.seconds < kCutoff);
}

// Compares ISO years, so 30 December 2024 counts as week 1 of 2025. The Monday wait applies within
// one ISO year; once that year has changed, the first test answers and the old year's last week is
// over at 00:00.
bool is_week_complete(const IsoWeek& week, const LocalNow& now) {
  const IsoWeek today = iso_week_of(now.today);
  if (today.year > week.year) return true;
  if (today.year < week.year || today.week <= week.week) return false;
  const bool monday = timefmt::weekday(now.today) == 1;
  return !(today.week == week.week + 1 && monday && now.seconds < kCutoff);
}

// January is open at 03:59 on 1 February and over at 04:00. December does not reach that wait: on
// 1 January the year has moved on and the first test answers.
bool is_month_complete(int year, unsigned month, const LocalNow& now) {
  if (now.today.year > year) return true;
  if (now.today.year < year) return false;
  const auto today_month = static_cast<unsigned>(now.today.month);
  if (today_month <= month) return false;
  if (today_month == month + 1 && now.today.day == 1) return now.seconds >= kCutoff;
  return true;
}

bool is_year_complete(int year, const LocalNow& now) {
  if (now.today.year <= year) return false;
  return !(now.today.year == year + 1 && now.today.month == 1 && now.today.day == 1 && now.seconds < kCutoff);
}

Result<RollupScanStats> rollup_watcher_scan(const fs::path& registry_dir, const fs::path& notes_dir,
                                            const LocalNow& now) {
  std::set<Date> dates;  // ordered: oldest first
  // The folders the index reads too: "voice" and "photos" of the old flat layout and of each
  // identity's folder.
  for (const auto& dir : services::find_voice_dirs(registry_dir))
    if (auto ok = collect_notes(dir, dates, false); !ok) return fail(std::move(ok.error()));
  for (const auto& dir : services::find_photos_dirs(registry_dir))
    if (auto ok = collect_notes(dir, dates, true); !ok) return fail(std::move(ok.error()));
  collect_parsed_folders(notes_dir / "parsed-time-logs", dates);

  RollupScanStats stats;
  if (dates.empty()) {
    TV_DEBUG(kLog, "Rollup Watcher: No dates with life assets found");
    return stats;
  }
  TV_DEBUG(kLog, "Rollup Watcher: Found {} dates with life assets", dates.size());

  Writer writer{notes_dir, stats};
  for (const Date& d : dates) {
    // Taken afresh for each date, while `now` is fixed, so no period changes from open to over
    // during a scan.
    const std::string created = utc_now_text();
    if (is_day_complete(d, now)) {
      auto w = writer.write(day_stub(d, created), "daily");
      if (!w) return fail(std::move(w.error()));
      stats.days_created += *w;
    }
    // 2024-12-30 goes to week 1 of 2025, but to the month and year notes of 2024.
    const IsoWeek week = iso_week_of(d);
    if (is_week_complete(week, now)) {
      auto w = writer.write(week_stub(week, created), "weekly");
      if (!w) return fail(std::move(w.error()));
      stats.weeks_created += *w;
    }
    const auto month = static_cast<unsigned>(d.month);
    if (is_month_complete(d.year, month, now)) {
      auto w = writer.write(month_stub(d.year, month, created), "monthly");
      if (!w) return fail(std::move(w.error()));
      stats.months_created += *w;
    }
    if (is_year_complete(d.year, now)) {
      auto w = writer.write(year_stub(d.year, created), "yearly");
      if (!w) return fail(std::move(w.error()));
      stats.years_created += *w;
    }
  }
  return stats;
}

}  // namespace tavrin::workers::rollup_processor
