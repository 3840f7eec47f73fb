#include "services/timeline_service/index_reads.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "codec/json_read.h"
#include "services/registry_index/queries/item_reads.h"
#include "services/registry_index/queries/time_entry_reads.h"
#include "services/registry_index/store/registry_index.h"
#include "text/case.h"
#include "text/trim.h"
#include "utils/files/file_io.h"
#include "utils/sqlite/statement.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
namespace chr = std::chrono;
using nlohmann::json;

constexpr std::string_view kLog = "tavrin::services::timeline_service";

// One element of a data file's "entries", as far as the timeline reads it.
struct FileEntry {
  std::optional<std::string> gmt_timestamp, category, comment, client, project, date;
  std::optional<double> hours;
};

// Null counts as absent; any other type than the expected one makes the whole file unreadable.
bool read_text(const json& element, const char* key, std::optional<std::string>& out) {
  auto it = element.find(key);
  if (it == element.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::optional<std::vector<FileEntry>> read_data_file(const fs::path& path) {
  auto text = utils::file_io::read_text(path);
  if (!text) return std::nullopt;
  const json doc = codec::parse_json(*text).value_or(json());
  if (!doc.is_object()) return std::nullopt;
  auto entries = doc.find("entries");
  if (entries == doc.end() || !entries->is_array()) return std::nullopt;
  std::vector<FileEntry> out;
  for (const auto& element : *entries) {
    if (!element.is_object()) return std::nullopt;
    FileEntry e;
    if (!read_text(element, "gmtTimestamp", e.gmt_timestamp) || !read_text(element, "category", e.category) ||
        !read_text(element, "comment", e.comment) || !read_text(element, "client", e.client) ||
        !read_text(element, "project", e.project) || !read_text(element, "date", e.date))
      return std::nullopt;
    if (auto h = element.find("hours"); h != element.end() && !h->is_null()) {
      if (!h->is_number()) return std::nullopt;
      e.hours = h->get<double>();
    }
    out.push_back(std::move(e));
  }
  return out;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int to_int(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// "%Y-%m-%d" with a real calendar day.
std::optional<chr::sys_days> parse_day(std::string_view s) {
  const auto d1 = s.find('-');
  if (d1 == std::string_view::npos) return std::nullopt;
  const auto d2 = s.find('-', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  auto y = s.substr(0, d1), m = s.substr(d1 + 1, d2 - d1 - 1), d = s.substr(d2 + 1);
  if (!all_digits(y) || y.size() > 6 || !all_digits(m) || m.size() > 2 || !all_digits(d) || d.size() > 2)
    return std::nullopt;
  chr::year_month_day ymd{chr::year(to_int(y)), chr::month(to_int(m)), chr::day(to_int(d))};
  if (!ymd.ok()) return std::nullopt;
  return chr::sys_days(ymd);
}

// The moment, as seconds of the UTC-read wall clock, of "%Y-%m-%d %H:%M", "%Y-%m-%dT%H:%M:%S" or
// date, "T" or blank, and "%H:%M:%S" with an optional fraction (dropped).
std::optional<chr::sys_seconds> parse_gmt_timestamp(std::string_view s) {
  const auto sep = s.find_first_of("T ");
  if (sep == std::string_view::npos) return std::nullopt;
  auto day = parse_day(s.substr(0, sep));
  if (!day) return std::nullopt;
  std::string_view time = s.substr(sep + 1);
  auto two = [&](std::size_t at) -> std::optional<int> {
    if (time.size() < at + 2 || !all_digits(time.substr(at, 2))) return std::nullopt;
    return to_int(time.substr(at, 2));
  };
  auto h = two(0), m = two(3);
  if (!h || !m || time.size() < 5 || time[2] != ':' || *h > 23 || *m > 59) return std::nullopt;
  int sec = 0;
  if (time.size() == 5) {
    if (s[sep] != ' ') return std::nullopt;
  } else {
    auto sv = two(6);
    if (time[5] != ':' || !sv || *sv > 60) return std::nullopt;
    sec = *sv;
    if (time.size() > 8 && (time[8] != '.' || !all_digits(time.substr(9)))) return std::nullopt;
  }
  return chr::sys_seconds(*day) + chr::hours(*h) + chr::minutes(*m) + chr::seconds(sec);
}

std::string day_text(chr::sys_days day) {
  const chr::year_month_day ymd(day);
  return fmt::format("{:04}-{:02}-{:02}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
}

// "1h30m", "2h", "15m" from hours, the minutes rounded half away from zero.
std::string length_label(double hours) {
  const long long minutes = std::llround(hours * 60.0);
  if (minutes < 60) return fmt::format("{}m", minutes);
  if (minutes % 60 == 0) return fmt::format("{}h", minutes / 60);
  return fmt::format("{}h{}m", minutes / 60, minutes % 60);
}

std::optional<std::string> client_project_label(const FileEntry& e) {
  std::optional<std::string> client, project;
  if (e.client && e.project) {
    client = e.client;
    project = e.project;
  } else if (e.category) {
    std::string_view rest = *e.category;
    while (rest.starts_with(".::")) rest.remove_prefix(3);
    const std::string cleaned(text::trim_ascii(rest));
    const auto cut = cleaned.find(" / ");
    client = cleaned.substr(0, cut);
    if (cut != std::string::npos) {
      std::string_view tail = std::string_view(cleaned).substr(cut + 3);
      project = std::string(tail.substr(0, tail.find(" / ")));
    }
  }
  if (!client) return std::nullopt;
  return project ? fmt::format("{} / {}", *client, *project) : *client;
}

TimelineItem fallback_item(const fs::path& file, const std::string& title, std::size_t position,
                           const FileEntry& e, chr::sys_seconds start) {
  const auto start_day = chr::floor<chr::days>(start);
  const chr::hh_mm_ss clock(start - start_day);
  TimelineItem item;
  item.id = fmt::format("time-entry-{}-{}", file.stem().string(), position);
  item.type = "time_entry";
  item.date = e.date ? *e.date : day_text(start_day);
  item.timestamp = chr::duration_cast<chr::milliseconds>(start.time_since_epoch()).count();
  item.title = title;
  const std::string begin = fmt::format("{:02}:{:02}", clock.hours().count(), clock.minutes().count());
  item.description = e.comment ? fmt::format("{} · {} · {}", begin, length_label(*e.hours), *e.comment)
                               : fmt::format("{} · {}", begin, length_label(*e.hours));
  item.file_path = file.string();
  item.processed = true;
  item.status = "done";
  item.media_type = "time";
  item.review_status = "reviewed";
  item.detected_origin = client_project_label(e);
  item.intent = "reference";
  item.life_domains = std::vector<std::string>{"Career"};
  return item;
}

std::vector<fs::path> data_files(const fs::path& notes_dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  const fs::path root = notes_dir / "parsed-time-logs";
  if (fs::exists(root, ec)) collect_data_json_files(root, files);
  return files;
}

// The number of breadcrumb rows, whatever their capture time.
Result<std::int64_t> registry_breadcrumb_count(const RegistryIndex& index) {
  auto lock = index.lock();
  auto st = lock.db().prepare("SELECT COUNT(*) FROM registry_items WHERE item_type = 'breadcrumb'");
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return 0;
  return st->int64(0);
}

}  // namespace

void collect_data_json_files(const fs::path& dir, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    const auto name = entry.path().filename().string();
    // A link to a folder is not followed: one back up the tree would list its files again.
    if (entry.is_symlink(ec) && entry.is_directory(ec)) continue;
    if (entry.is_directory(ec)) {
      if (name != "data") collect_data_json_files(entry.path(), out);
    } else if (name == "data.json") {
      out.push_back(entry.path());
    }
  }
}

std::uint64_t count_breadcrumbs(const TimelineService& service) {
  if (!service.index) return 0;
  // A count, not the rows: a large breadcrumb import holds hundreds of thousands of them.
  auto count = registry_breadcrumb_count(*service.index);
  return count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
}

std::vector<TimelineItem> get_breadcrumb_items(const TimelineService& service,
                                               const std::optional<std::string>& date_from,
                                               const std::optional<std::string>& date_to) {
  if (!service.index) return {};
  auto items = registry_breadcrumbs_in_range(*service.index, date_from, date_to);
  if (!items) {
    TV_WARN(kLog, "Failed to get breadcrumbs from index: {}", items.error().to_string());
    return {};
  }
  TV_DEBUG(kLog, "get_breadcrumb_items using SQLite index: {} entries", items->size());
  return std::move(*items);
}

std::uint64_t count_time_entries(const TimelineService& service) {
  if (service.index) {
    if (auto count = registry_time_entry_count(*service.index)) {
      TV_DEBUG(kLog, "count_time_entries using SQLite index: {} entries", *count);
      return *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
    }
  }
  return count_time_entries_in_files(service.notes_dir);
}

std::vector<TimelineItem> get_time_session_items(const TimelineService& service,
                                                 const std::optional<std::string>& date_from,
                                                 const std::optional<std::string>& date_to) {
  if (service.index) {
    auto items = registry_time_entries_in_range(*service.index, date_from, date_to);
    if (items) {
      TV_DEBUG(kLog, "get_time_session_items using SQLite index: {} entries", items->size());
      return std::move(*items);
    }
    TV_WARN(kLog, "Failed to get time entries from index, falling back to file scanning: {}",
            items.error().to_string());
  }
  return time_session_items_from_files(service.notes_dir, date_from, date_to);
}

std::uint64_t count_time_entries_in_files(const fs::path& notes_dir) {
  std::uint64_t total = 0;
  for (const auto& file : data_files(notes_dir))
    if (auto entries = read_data_file(file))
      total += std::count_if(entries->begin(), entries->end(),
                             [](const FileEntry& e) { return e.hours && *e.hours > 0; });
  return total;
}

std::vector<TimelineItem> time_session_items_from_files(const fs::path& notes_dir,
                                                        const std::optional<std::string>& date_from,
                                                        const std::optional<std::string>& date_to) {
  std::optional<chr::sys_days> from, to;
  if (date_from && date_to) {
    from = parse_day(*date_from);
    to = parse_day(*date_to);
    if (!from || !to) from = to = std::nullopt;
  }
  std::vector<TimelineItem> out;
  for (const auto& file : data_files(notes_dir)) {
    auto entries = read_data_file(file);
    if (!entries) continue;
    const auto folder = file.parent_path().filename().string();
    const std::string title = folder.empty() ? "Time Entry" : folder;
    for (std::size_t i = 0; i < entries->size(); ++i) {
      const FileEntry& e = (*entries)[i];
      if (!e.hours || !(*e.hours > 0) || !e.gmt_timestamp) continue;
      auto end = parse_gmt_timestamp(*e.gmt_timestamp);
      if (!end) continue;
      const auto start = *end - chr::minutes(static_cast<long long>(*e.hours * 60.0));
      const auto start_day = chr::floor<chr::days>(start);
      if (from && (start_day < *from || start_day > *to)) continue;
      out.push_back(fallback_item(file, title, i, e, start));
    }
  }
  return out;
}

TimelineAccessCheck timeline_access_check_new() {
  return {};
}

std::optional<VoiceSourceKind> voice_source_kind(const std::optional<std::string>& voice_source) {
  if (!voice_source) return std::nullopt;
  const std::string lower = text::ascii_lower(*voice_source);
  if (lower == "applevoicememos") return VoiceSourceKind::apple_voice_memos;
  if (lower == "apprecorded") return VoiceSourceKind::app_recorded;
  if (lower == "mediafolder") return VoiceSourceKind::media_folder;
  if (lower == "cliimported") return VoiceSourceKind::cli_imported;
  return std::nullopt;
}

bool is_photo_accessible(const TimelineAccessCheck&, const std::optional<std::string>&) {
  return true;
}

bool is_voice_memo_accessible(const TimelineAccessCheck& check, const std::optional<std::string>& source_file,
                              std::optional<VoiceSourceKind> kind) {
  if (!source_file || !kind) return true;
  std::error_code ec;
  if (*kind == VoiceSourceKind::apple_voice_memos) {
    if (!check.recordings_dir) return true;
    return fs::exists(*check.recordings_dir / *source_file, ec);
  }
  auto st = fs::status(*source_file, ec);
  return !ec && fs::exists(st);
}

}  // namespace tavrin::services
