/*
 * Turns index rows into a month of day records. build_month_timeline reads a window wider than the
 * month, read_event makes each row an event, and the events are grouped by the local date on which
 * they start. build_day then sorts one day's events and derives counts, the hours strip, places
 * and gaps from them. Dates without events go to a separate list, and the configuration decides
 * which sources are reported as not connected.
 */
#include "services/month_timeline/month_timeline.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/importers/breadcrumb_writer.h"
#include "services/importers/phone_health_source.h"
#include "text/truncate.h"
#include "time/civil.h"
#include "time/strftime.h"
#include "time/strptime.h"
#include "time/time_zone.h"
#include "utils/sqlite/connection.h"

namespace tavrin::services {

namespace {

using utils::sqlite::Statement;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kHour = 3600;
// The window is counted from the month's first midnight in UTC. The margin takes in rows whose
// local date differs from their UTC date, and work entries stored after the month's end that began
// inside it; 33 days leaves two to spare after a 31-day month.
constexpr std::int64_t kWindowBefore = 2 * kDay;
constexpr std::int64_t kWindowAfter = 33 * kDay;
constexpr std::int64_t kWakeStart = 8 * kHour;
constexpr std::int64_t kWakeEnd = 22 * kHour;
constexpr std::int64_t kMinGap = 2 * kHour;
constexpr std::size_t kMaxPlaces = 5;
constexpr std::size_t kMaxTraces = 6;
constexpr std::size_t kBreadcrumbLabelChars = 90;
constexpr std::size_t kWorkLabelChars = 110;
// A breadcrumb whose project ends this way covers a whole day, so it has no clock time.
constexpr std::string_view kAllDaySuffix = " \u00b7 day";

// The order here is the order in which not_connected is reported.
constexpr std::array<std::string_view, 5> kListedSources = {"apple_health", "transactions", "whatsapp",
                                                            "telegram", "git"};

// read_event reads these columns by position, so a change of order must be made in both places.
// Rows come unsorted, and a null captured_at fails the comparison and drops out.
constexpr std::string_view kWindowSql =
    "SELECT item_type, captured_at, CAST(utc_offset AS INTEGER), duration_secs, time_hours, time_client, "
    "time_project, time_text, caption, location_name, locality, title "
    "FROM registry_items "
    "WHERE captured_at >= ?1 AND captured_at < ?2 "
    "AND item_type IN ('photo', 'video', 'voice_memo', 'breadcrumb', 'time_entry')";

enum class Kind { photo, video, voice_memo, breadcrumb, time_entry };

// A row reduced to what a day needs. Times are UTC seconds, and offset is seconds ahead of UTC.
struct Event {
  Kind kind = Kind::photo;
  std::int64_t start = 0;
  std::int64_t offset = 0;
  std::int64_t length = 0;
  // False for all-day breadcrumbs: they are counted but appear in no hour, gap, first or last
  // time.
  bool timed = true;
  std::optional<std::string> place;
  std::string source;
  std::string label;

  bool is_media() const { return kind == Kind::photo || kind == Kind::video || kind == Kind::voice_memo; }
  bool is_trace() const { return kind == Kind::breadcrumb || kind == Kind::time_entry; }
  // A negative length counts as zero, so an event never ends before it starts.
  std::int64_t end() const { return start + std::max<std::int64_t>(length, 0); }
};

// Names the enabled sources, sorted and without duplicates. Source types without a branch add
// nothing.
std::vector<std::string> connected_sources(const models::AppConfig& config) {
  std::vector<std::string> names;
  for (const auto& source : config.breadcrumb_sources) {
    if (!source.enabled) continue;
    std::visit(
        [&](const auto& kind) {
          using K = std::decay_t<decltype(kind)>;
          namespace b = models::breadcrumb;
          if constexpr (std::is_same_v<K, b::GitRepo> || std::is_same_v<K, b::GitLogFile>)
            names.emplace_back("git");
          else if constexpr (std::is_same_v<K, b::IMessage>)
            names.emplace_back("imessage");
          else if constexpr (std::is_same_v<K, b::AppleHealthExport>)
            names.emplace_back("apple_health");
          else if constexpr (std::is_same_v<K, b::Telegram>)
            names.emplace_back("telegram");
          else if constexpr (std::is_same_v<K, b::WhatsApp>)
            names.emplace_back("whatsapp");
          else if constexpr (std::is_same_v<K, b::Transactions>)
            names.emplace_back("transactions");
        },
        source.source_type.kind);
  }
  // Health data sent by the phone has no entry in the configuration; its data file alone marks
  // apple_health as connected.
  const auto phone_file =
      importers::breadcrumb_data_dir(models::app_config_notes_dir(config), importers::kPhoneHealthSourceId) /
      "data.json";
  std::error_code ec;
  // The error-code form does not throw: a path that cannot be checked counts as absent.
  if (std::filesystem::exists(phone_file, ec)) names.emplace_back("apple_health");
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::optional<Kind> kind_of(std::string_view type) {
  if (type == "photo") return Kind::photo;
  if (type == "video") return Kind::video;
  if (type == "voice_memo") return Kind::voice_memo;
  if (type == "breadcrumb") return Kind::breadcrumb;
  if (type == "time_entry") return Kind::time_entry;
  return std::nullopt;
}

std::string present(const std::optional<std::string>& text) {
  return text.value_or(std::string());
}

std::int64_t whole_seconds(const std::optional<double>& value, double scale = 1.0) {
  if (!value || !std::isfinite(*value)) return 0;
  const double seconds = std::trunc(*value * scale);
  // Far beyond any real length or time; keeps the conversion defined.
  constexpr double kLimit = 9.0e15;
  return static_cast<std::int64_t>(std::clamp(seconds, -kLimit, kLimit));
}

// One row as an event; none for a row without a capture time.
Result<std::optional<Event>> read_event(const Statement& st, const timefmt::TimeZone& local) {
  auto type = st.optional_text(0);
  auto captured = st.optional_number(1);
  auto offset = st.optional_int64(2);
  auto duration = st.optional_number(3);
  auto hours = st.optional_number(4);
  auto client = st.optional_text(5);
  auto project = st.optional_text(6);
  auto text = st.optional_text(7);
  auto location_name = st.optional_text(9);
  auto locality = st.optional_text(10);
  // A column that cannot be read fails the whole timeline, unlike a null column, which is handled
  // below.
  for (const auto* failed : {&type, &client, &project, &text, &location_name, &locality})
    if (!*failed) return fail(failed->error());
  for (const auto* failed : {&captured, &duration, &hours})
    if (!*failed) return fail(failed->error());
  if (!offset) return fail(offset.error());

  const auto kind = kind_of(present(*type));
  const std::int64_t start = whole_seconds(*captured);
  // whole_seconds gives 0 for a missing time, so 0 serves as "no capture time".
  if (!kind || start == 0) return std::optional<Event>();

  Event e;
  e.kind = *kind;
  e.start = start;
  // A row without its own offset takes the machine's zone as it stood at that instant, daylight
  // saving included.
  e.offset = *offset ? **offset : local.offset_at(timefmt::Instant{start, 0});
  switch (e.kind) {
    case Kind::photo:
    case Kind::video:
      if (e.kind == Kind::video) e.length = whole_seconds(*duration);
      // The named location wins over the locality, and an empty string counts as missing.
      if (*location_name && !(*location_name)->empty())
        e.place = **location_name;
      else if (*locality && !(*locality)->empty())
        e.place = **locality;
      break;
    case Kind::voice_memo:
      e.length = whole_seconds(*duration);
      break;
    case Kind::breadcrumb:
      e.length = whole_seconds(*hours, 3600.0);
      e.source = client->value_or("Breadcrumb");
      e.label = std::string(text::first_chars(present(*text), kBreadcrumbLabelChars));
      e.timed = !present(*project).ends_with(kAllDaySuffix);
      break;
    case Kind::time_entry: {
      e.length = whole_seconds(*hours, 3600.0);
      // A work entry is stored at the end of its span; the timeline places it where it began.
      e.start -= std::max<std::int64_t>(e.length, 0);
      // The offset is looked up again for the new start, because a clock change may lie between
      // start and end.
      e.offset = *offset ? **offset : local.offset_at(timefmt::Instant{e.start, 0});
      std::string joined;
      for (const auto* part : {&*client, &*project, &*text}) {
        if (!*part || (*part)->empty()) continue;
        if (!joined.empty()) joined += " \u00b7 ";
        joined += **part;
      }
      // The limit covers the "work log: " prefix too.
      e.label = std::string(text::first_chars("work log: " + joined, kWorkLabelChars));
      break;
    }
  }
  return std::optional<Event>(std::move(e));
}

char letter_of(Kind kind) {
  switch (kind) {
    case Kind::photo:
    case Kind::video:
      return 'p';
    case Kind::voice_memo:
      return 'v';
    case Kind::time_entry:
      return 'w';
    case Kind::breadcrumb:
      return 'b';
  }
  return '.';
}

// Decides which letter an hour shows when several events share it: photo or video, then voice
// memo, then work, then breadcrumb. The empty mark ranks 0, so any event replaces it.
int rank_of(char letter) {
  switch (letter) {
    case 'p':
      return 4;
    case 'v':
      return 3;
    case 'w':
      return 2;
    case 'b':
      return 1;
    default:
      return 0;
  }
}

std::string clock_text(std::int64_t instant, std::int64_t offset) {
  const auto wall = timefmt::to_datetime(timefmt::Instant{instant, 0}, static_cast<int>(offset));
  if (!wall) return "??:??";
  return fmt::format("{:02}:{:02}", wall->hour, wall->minute);
}

std::string date_text(const timefmt::Date& d) {
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

// Needs at least one event, since front() is read below. Sorts the caller's list in place; the
// first and last times and the gaps rely on that order.
MonthTimelineDay build_day(const timefmt::Date& date, std::vector<Event>& events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.start < b.start; });
  const auto first_media =
      std::find_if(events.begin(), events.end(), [](const Event& e) { return e.is_media(); });
  // One offset serves the whole day so that its times can be compared. The first media event sets
  // it, and without media the first event does.
  const std::int64_t offset = first_media != events.end() ? first_media->offset : events.front().offset;
  // The UTC instant of local midnight: for 2024-03-12 at offset 3600 it is 23:00 UTC on 11 March.
  const std::int64_t midnight = timefmt::days_since_epoch(date) * kDay - offset;

  MonthTimelineDay day;
  day.date = date_text(date);
  day.weekday = std::string(timefmt::weekday_name(timefmt::weekday(date)).substr(0, 3));
  day.hours.assign(24, '.');
  std::map<std::string, std::uint64_t> place_counts;
  const Event* last_timed = nullptr;
  for (const auto& e : events) {
    switch (e.kind) {
      case Kind::photo:
        ++day.photos;
        break;
      case Kind::video:
        ++day.videos;
        break;
      case Kind::voice_memo:
        ++day.voice_memos;
        break;
      case Kind::time_entry:
        ++day.work_log;
        break;
      case Kind::breadcrumb:
        ++day.breadcrumbs[e.source];
        break;
    }
    if ((e.kind == Kind::photo || e.kind == Kind::video) && e.place) ++place_counts[*e.place];
    if (!e.timed) continue;
    if (!day.first) day.first = clock_text(e.start, offset);
    last_timed = &e;
    // An event may run past midnight, or carry an offset that puts it outside this day's hours;
    // clamping keeps the index within the 24 slots. Work from 22:30 to 00:30 fills hours 22 and
    // 23.
    const auto hour_of = [&](std::int64_t t) {
      return std::clamp<std::int64_t>((t - midnight) / kHour, 0, 23);
    };
    const char letter = letter_of(e.kind);
    // The hour of the end is marked as well: 08:00 to 09:00 fills slots 8 and 9.
    for (auto h = hour_of(e.start); h <= hour_of(e.end()); ++h) {
      auto& slot = day.hours[static_cast<std::size_t>(h)];
      if (rank_of(letter) > rank_of(slot)) slot = letter;
    }
  }
  // The end of the event that started last, even when an earlier one ran longer.
  if (last_timed) day.last = clock_text(last_timed->end(), offset);

  std::vector<std::pair<std::string, std::uint64_t>> places(place_counts.begin(), place_counts.end());
  // The map hands the places over in name order and the sort is stable, so equal counts stay
  // alphabetical.
  std::stable_sort(places.begin(), places.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t i = 0; i < places.size() && i < kMaxPlaces; ++i) day.places.push_back(places[i].first);

  // Without media there is nothing to measure quiet time against, so such a day has no gaps.
  if (first_media == events.end()) return day;
  const std::int64_t wake_start = midnight + kWakeStart;
  const std::int64_t wake_end = midnight + kWakeEnd;
  // Media outside 08:00 to 22:00 is pulled to the nearer edge, so gaps cover waking hours only.
  const auto inside = [&](std::int64_t t) { return std::clamp(t, wake_start, wake_end); };
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  for (const auto& e : events)
    if (e.is_media()) spans.emplace_back(e.start, e.end());
  // An empty span at the end of the waking day closes the last gap.
  spans.emplace_back(wake_end, wake_end);
  std::int64_t cursor = wake_start;
  // The cursor marks how far media has reached. With photos at 09:00 and 13:30, 08:00 to 09:00 is
  // too short, 09:00 to 13:30 gives 270 minutes, and 13:30 to 22:00 gives 510.
  for (const auto& [start, end] : spans) {
    const std::int64_t gap_end = inside(start);
    if (gap_end - cursor >= kMinGap) {
      MonthTimelineGap gap{
          clock_text(cursor, offset), clock_text(gap_end, offset), (gap_end - cursor) / 60, {}};
      for (const auto& e : events) {
        if (gap.traces.size() >= kMaxTraces) break;
        // A trace that ends exactly where the gap opens is included; one that starts where it
        // closes is not. Events are in start order, so the limit keeps the earliest traces.
        if (e.is_trace() && e.timed && e.start < gap_end && e.end() >= cursor)
          gap.traces.push_back(clock_text(e.start, offset) + " " + e.label);
      }
      day.gaps.push_back(std::move(gap));
    }
    // Taking the maximum keeps a short item inside a longer video from moving the cursor back.
    cursor = std::max(cursor, inside(end));
  }
  return day;
}

}  // namespace

std::string_view month_timeline_window_sql() {
  return kWindowSql;
}

Result<MonthTimeline> build_month_timeline(utils::sqlite::Connection& db, std::string_view month) {
  auto config = load_app_config();
  if (!config) return fail(config.error());
  const auto connected = connected_sources(*config);

  // Adding "-01" makes the date parser check the month: "2024-13" fails, and so does a full date,
  // which becomes "2024-03-05-01".
  const auto first_day = timefmt::parse_date(std::string(month) + "-01", "%Y-%m-%d");
  if (!first_day) return fail(fmt::format("not a month: {} (YYYY-MM)", month));
  const std::int64_t month_start = timefmt::days_since_epoch(*first_day) * kDay;

  auto st = db.prepare(kWindowSql);
  if (!st) return fail(st.error());
  if (auto bound = st->bind_int64(1, month_start - kWindowBefore); !bound) return fail(bound.error());
  if (auto bound = st->bind_int64(2, month_start + kWindowAfter); !bound) return fail(bound.error());

  const int month_days = timefmt::days_in_month(first_day->year, first_day->month);
  std::vector<std::vector<Event>> by_day(static_cast<std::size_t>(month_days));
  const auto local = timefmt::TimeZone::local();
  while (true) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto event = read_event(*st, local);
    if (!event) return fail(event.error());
    if (!*event) continue;
    const auto day =
        timefmt::to_datetime(timefmt::Instant{(*event)->start, 0}, static_cast<int>((*event)->offset));
    // The window reaches into neighbouring months, so the local start date has the final say. This
    // check also keeps the index below within by_day.
    if (!day || day->date.year != first_day->year || day->date.month != first_day->month) continue;
    by_day[static_cast<std::size_t>(day->date.day - 1)].push_back(std::move(**event));
  }

  MonthTimeline timeline;
  timeline.month = std::string(month);
  std::vector<std::string> sources;
  for (int d = 1; d <= month_days; ++d) {
    const timefmt::Date date{first_day->year, first_day->month, d};
    auto& events = by_day[static_cast<std::size_t>(d - 1)];
    if (events.empty()) {
      timeline.empty_days.push_back(date_text(date));
      continue;
    }
    timeline.days.push_back(build_day(date, events));
    // All-day breadcrumbs count here too, since they are in the day's counts.
    for (const auto& [source, count] : timeline.days.back().breadcrumbs) sources.push_back(source);
  }
  std::sort(sources.begin(), sources.end());
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
  timeline.sources_this_month = std::move(sources);
  for (auto name : kListedSources)
    if (std::find(connected.begin(), connected.end(), name) == connected.end())
      timeline.not_connected.emplace_back(name);
  return timeline;
}

}  // namespace tavrin::services
