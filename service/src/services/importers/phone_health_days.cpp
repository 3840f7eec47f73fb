/*
 * Turns health days uploaded by a phone into breadcrumb entries and merges them into the files of
 * earlier uploads, and reads and writes slot maps as JSON. render_health_day_summary picks a path
 * by the version of each day: version 1 gets its entries from the totals here, while version 2 is
 * converted to a HealthDay and rendered by the shared health code. A refused day is only counted,
 * and the merge runs once, after all days are gathered. The codecs at the end are strict: one bad
 * key or value fails its whole map.
 */
#include "services/importers/phone_health_days.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/error.h"
#include "codec/json_read.h"
#include "services/importers/breadcrumb_time.h"
#include "services/importers/breadcrumb_writer.h"
#include "services/importers/health_signals.h"
#include "services/importers/phone_health_source.h"
#include "text/trim.h"
#include "time/rfc3339.h"
#include "time/strptime.h"

namespace tavrin::services::importers {
namespace {

// A missing time and an unreadable one give the same result, so callers need just one fallback for
// both.
std::optional<std::int64_t> read_optional_instant(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = timefmt::parse_rfc3339(*text);
  if (!parsed) return std::nullopt;
  return parsed->instant().seconds;
}

// Midnight UTC of the day's date less the day's offset; nothing when the day is refused.
std::optional<std::int64_t> accepted_day_start(const PhoneHealthDay& day) {
  // Only the length of the offset is checked here. For 2024-01-02 with "+0100" the result is
  // 1704153600 - 3600 = 1704150000, the moment that day begins locally.
  if (day.tz.size() != 5) return std::nullopt;
  auto date = timefmt::parse_date(day.date, "%Y-%m-%d");
  if (!date) return std::nullopt;
  return timefmt::days_since_epoch(*date) * 86400 - parse_utc_offset(day.tz);
}

// Day totals have no time of their own and are placed at the start of the day; sleep and workouts
// use their own start.
std::vector<BreadcrumbEntry> version_one_entries(const PhoneHealthDay& day, std::int64_t day_start) {
  std::vector<BreadcrumbEntry> out;
  auto add = [&](std::int64_t ts, std::string_view label, double hours, std::string text) {
    out.push_back(new_phone_health_entry(day, ts, label, hours, std::move(text)));
  };
  // Clock times follow the offset of the uploaded day, not the time zone of the machine that runs
  // this.
  auto hhmm = [&](std::int64_t t) { return local_time_of_day(t, day.tz); };
  if (day.steps) add(day_start, "Steps", 0.0, fmt::format("Steps: {} (day total)", *day.steps));
  if (day.distance_m)
    add(day_start, "Distance", 0.0,
        fmt::format("Distance: {:.2f}km walking and running (day total)",
                    static_cast<double>(*day.distance_m) / 1000.0));
  if (day.active_kcal)
    add(day_start, "Active Energy", 0.0, fmt::format("Active Energy: {}kcal (day total)", *day.active_kcal));
  if (day.resting_hr)
    add(day_start, "Resting Heart Rate", 0.0, fmt::format("Resting Heart Rate: {} bpm", *day.resting_hr));
  // The length comes from the minutes asleep, not from the span between start and end: 450 minutes
  // give 7.5 hours. The clock times appear only when both read, while a readable start alone is
  // enough to place the entry.
  if (day.sleep_minutes) {
    auto start = read_optional_instant(day.sleep_start);
    auto end = read_optional_instant(day.sleep_end);
    const std::string prefix = start && end ? fmt::format("{}-{} ", hhmm(*start), hhmm(*end)) : std::string();
    const double hours = static_cast<double>(*day.sleep_minutes) / 60.0;
    add(start.value_or(day_start), "Sleep", hours, fmt::format("Sleep: {}({:.1f}h asleep)", prefix, hours));
  }
  for (const auto& w : day.workouts) {
    // A workout without a readable start is left out, but its day is not refused for it.
    auto start = read_optional_instant(w.start);
    if (!start) continue;
    // An unreadable end falls back to the start, which gives 0 minutes; an end before the start
    // also counts as 0.
    const std::int64_t end = read_optional_instant(w.end).value_or(*start);
    // Rounded to whole minutes before the hours are derived, so the two agree: 2730 seconds are
    // 45.5 minutes, shown as 46min and stored as 46/60 hours.
    const double minutes = end > *start ? std::round(static_cast<double>(end - *start) / 60.0) : 0.0;
    std::vector<std::string> parts{fmt::format("{:.0f}min", minutes)};
    if (w.distance_m) parts.push_back(fmt::format("{:.2f}km", static_cast<double>(*w.distance_m) / 1000.0));
    if (w.kcal) parts.push_back(fmt::format("{}kcal", *w.kcal));
    std::string name(text::trim(w.type));
    if (name.empty()) name = "Workout";
    add(*start, name, minutes / 60.0,
        fmt::format("{}: {}-{} ({})", name, hhmm(*start), hhmm(end), fmt::join(parts, ", ")));
  }
  // The sort must be stable: the day totals share one timestamp and keep the order in which they
  // were added above.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.ts < b.ts; });
  return out;
}

}  // namespace

BreadcrumbEntry new_phone_health_entry(const PhoneHealthDay& day, std::int64_t ts, std::string_view label,
                                       double hours, std::string text) {
  return new_health_entry(day.date, day.tz, ts, label, hours, std::move(text));
}

// accepted_day_start serves only as a check here; its value is not used. Version 1 thus has the
// same rule for date and offset.
std::optional<HealthDay> phone_day_to_health_day(const PhoneHealthDay& day) {
  if (day.v != 2 || !accepted_day_start(day)) return std::nullopt;
  // The values are matched by position, so their order has to follow the members of HealthDay.
  return HealthDay{day.resting_hr, day.date, day.tz, day.spans, day.sums, day.levels};
}

PhoneIngestResult render_health_day_summary(const std::vector<PhoneHealthDay>& days,
                                            const std::string& identity,
                                            const std::filesystem::path& registry_dir,
                                            const std::filesystem::path& notes_dir) {
  std::vector<BreadcrumbEntry> entries;
  DayExtras extras;
  std::uint64_t refused = 0;
  for (const PhoneHealthDay& day : days) {
    if (day.v == 1) {
      auto day_start = accepted_day_start(day);
      if (!day_start) {
        ++refused;
        continue;
      }
      auto day_entries = version_one_entries(day, *day_start);
      entries.insert(entries.end(), day_entries.begin(), day_entries.end());
    } else if (day.v == 2) {
      auto health_day = phone_day_to_health_day(day);
      if (!health_day) {
        ++refused;
        continue;
      }
      auto day_entries = health_day_entries(*health_day);
      entries.insert(entries.end(), day_entries.begin(), day_entries.end());
      // The table is stored by date, so a second version 2 day with the same date replaces the
      // first one's table, while the entries of both are kept. An empty table replaces nothing.
      if (std::string table = render_five_minute_table(*health_day); !table.empty())
        extras[day.date] = std::move(table);
    } else {
      ++refused;
    }
  }
  // With no entries the merge is not called. This covers an empty upload, one whose days were all
  // refused, and accepted days that hold nothing to show.
  if (entries.empty()) return std::pair<std::uint64_t, std::uint64_t>{0, refused};
  auto written = merge_breadcrumb_files(entries, extras, phone_health_source(identity), registry_dir,
                                        notes_dir, "health");
  if (!written) return fail(written.error());
  return std::pair<std::uint64_t, std::uint64_t>{entries.size(), refused};
}

}  // namespace tavrin::services::importers

namespace tavrin::codec {

using services::importers::SlotLevel;
using services::importers::SlotLevels;
using services::importers::SlotSums;

namespace {

// The slot minute a key names, in decimal.
Result<std::uint64_t> slot_of(const std::string& key) {
  std::uint64_t slot = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), slot);
  // The whole key must be consumed: "480" gives 480, while "480x", "-5" and an empty key are
  // refused, as is a number too large for 64 bits.
  if (ec != std::errc() || end != key.data() + key.size())
    return fail(invalid_type_text(JsonScalar{.kind = JsonScalar::Kind::string, .text = key}, "u64"));
  return slot;
}

// Shared by both map codecs; `read` decodes one value and returns a Result. The first error is
// returned at once, and the part already filled is dropped.
template <class Map, class Read>
Result<Map> read_slot_map(const nlohmann::json& value, Read read) {
  if (!value.is_object()) return fail(invalid_type_text(scalar_of(value), "a map"));
  Map out;
  for (const auto& [key, item] : value.items()) {
    auto slot = slot_of(key);
    if (!slot) return fail(slot.error());
    auto v = read(item);
    if (!v) return fail(v.error());
    // Keys that differ as text can name the same slot, such as "0480" and "480"; the one visited
    // later wins.
    out[*slot] = *v;
  }
  return out;
}

}  // namespace

Result<SlotSums> JsonCodec<SlotSums>::from_json(const nlohmann::json& value) {
  return read_slot_map<SlotSums>(value,
                                 [](const nlohmann::json& item) { return from_json_value<double>(item); });
}

// JSON keys are strings, so the slot is written in plain decimal, the form slot_of reads back.
void JsonCodec<SlotSums>::to_json(JsonSink& out, const SlotSums& value) {
  out.begin_object();
  for (const auto& [slot, amount] : value) {
    out.key(std::to_string(slot));
    out.f64(amount);
  }
  out.end_object();
}

Result<SlotLevels> JsonCodec<SlotLevels>::from_json(const nlohmann::json& value) {
  return read_slot_map<SlotLevels>(
      value, [](const nlohmann::json& item) { return from_json_value<SlotLevel>(item); });
}

// The position in the array carries the meaning, so the mean has to be written before the highest
// value.
void JsonCodec<SlotLevels>::to_json(JsonSink& out, const SlotLevels& value) {
  out.begin_object();
  for (const auto& [slot, level] : value) {
    out.key(std::to_string(slot));
    out.begin_array();
    out.f64(level.mean);
    out.f64(level.highest);
    out.end_array();
  }
  out.end_object();
}

}  // namespace tavrin::codec
