// The phone's uploaded health days: version 1 carries the day's totals and workouts, version 2
// the same slot series and timed events as an export day. Both become breadcrumb entries of
// the phone health source, merged per date into what earlier uploads left.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "codec/json_sink.h"
#include "services/importers/breadcrumb_data.h"
#include "services/importers/health_day.h"

namespace tavrin::services::importers {

struct PhoneHealthWorkout {
  std::string type;
  std::string start;  // RFC 3339
  std::string end;
  std::optional<std::int64_t> distance_m;
  std::optional<std::int64_t> kcal;
};
template <class V>
void describe(V& v, PhoneHealthWorkout& r) {
  using codec::field;
  v.record("PhoneHealthWorkout");
  v(field("type", r.type));
  v(field("start", r.start));
  v(field("end", r.end));
  v(field("distance_m", r.distance_m));
  v(field("kcal", r.kcal));
}

struct PhoneHealthDay {
  std::int64_t v = 0;  // 1 or 2
  std::string date;    // "%Y-%m-%d"
  std::string tz;      // exactly five bytes, "+0100"
  std::optional<std::int64_t> steps;
  std::optional<std::int64_t> distance_m;
  std::optional<std::int64_t> active_kcal;
  std::optional<std::int64_t> sleep_minutes;
  std::optional<std::string> sleep_start;
  std::optional<std::string> sleep_end;
  std::optional<std::int64_t> resting_hr;
  std::vector<PhoneHealthWorkout> workouts;
  std::map<std::string, SlotSums> sums;
  std::map<std::string, SlotLevels> levels;
  std::vector<Span> spans;
};
template <class V>
void describe(V& v, PhoneHealthDay& r) {
  using codec::field;
  v.record("PhoneHealthDay");
  v(field("v", r.v));
  v(field("date", r.date));
  v(field("tz", r.tz));
  v(field("steps", r.steps));
  v(field("distance_m", r.distance_m));
  v(field("active_kcal", r.active_kcal));
  v(field("sleep_minutes", r.sleep_minutes));
  v(field("sleep_start", r.sleep_start));
  v(field("sleep_end", r.sleep_end));
  v(field("resting_hr", r.resting_hr));
  v(field("workouts", r.workouts).or_default());
  v(field("sums", r.sums).or_default());
  v(field("levels", r.levels).or_default());
  v(field("spans", r.spans).or_default());
}

// Entries written by this upload and days refused, or the writer's error text.
using PhoneIngestResult = Result<std::pair<std::uint64_t, std::uint64_t>>;

// Turns the days into entries and merges them under the phone health source of `identity` with
// the source key "health". A day with another `v`, a `tz` that is not five bytes or a `date`
// that does not read is refused and the others still go through. Blocking.
PhoneIngestResult render_health_day_summary(const std::vector<PhoneHealthDay>& days,
                                            const std::string& identity,
                                            const std::filesystem::path& registry_dir,
                                            const std::filesystem::path& notes_dir);

// A version-2 day as an export day; nothing for another version, a `tz` that is not five bytes
// or a `date` that does not read.
std::optional<HealthDay> phone_day_to_health_day(const PhoneHealthDay& day);

// An entry of the day: source "Health", the day's date and tz.
BreadcrumbEntry new_phone_health_entry(const PhoneHealthDay& day, std::int64_t ts, std::string_view label,
                                       double hours, std::string text);

}  // namespace tavrin::services::importers

namespace tavrin::codec {

// Slot maps travel as JSON objects keyed by the slot minute in decimal ("480"); a level is
// [mean, highest].
template <>
struct JsonCodec<services::importers::SlotSums> {
  static Result<services::importers::SlotSums> from_json(const nlohmann::json& value);
  static void to_json(JsonSink& out, const services::importers::SlotSums& value);
};
template <>
struct JsonCodec<services::importers::SlotLevels> {
  static Result<services::importers::SlotLevels> from_json(const nlohmann::json& value);
  static void to_json(JsonSink& out, const services::importers::SlotLevels& value);
};

}  // namespace tavrin::codec
