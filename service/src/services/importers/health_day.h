// One local calendar day of health data, as read from an Apple Health export or uploaded by the
// phone: additive amounts and sampled levels per five-minute slot (the slot's first minute of
// the day, 0..1435), the day's resting heart rate and its timed events.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace tavrin::services::importers {

struct LatLon {
  double lat = 0.0;
  double lon = 0.0;
  friend bool operator==(const LatLon&, const LatLon&) = default;
};
template <class V>
void describe(V& v, LatLon& r) {  // read as [lat, lon]
  v.record("LatLon");
  v(codec::field("lat", r.lat));
  v(codec::field("lon", r.lon));
}

// Mean and highest of the samples of one slot.
struct SlotLevel {
  double mean = 0.0;
  double highest = 0.0;
  friend bool operator==(const SlotLevel&, const SlotLevel&) = default;
};
template <class V>
void describe(V& v, SlotLevel& r) {  // read as [mean, highest]
  v.record("SlotLevel");
  v(codec::field("mean", r.mean));
  v(codec::field("highest", r.highest));
}

// A timed event: "workout", "asleep", "mindful", "toothbrushing", "handwashing", "fall",
// "caffeine", "alcohol", and from the phone also "mood". Times are RFC 3339 with an offset.
struct Span {
  std::string kind;
  std::string start;
  std::string end;
  std::optional<std::string> type;  // workouts: the activity
  std::optional<std::int64_t> distance_m;
  std::optional<std::int64_t> kcal;
  std::optional<LatLon> route_start;
  std::optional<LatLon> route_end;
  std::optional<double> valence;
  std::vector<std::string> labels;
  std::vector<std::string> about;
  std::optional<bool> daily;
  std::optional<double> value;  // caffeine mg, drinks
  friend bool operator==(const Span&, const Span&) = default;
};
template <class V>
void describe(V& v, Span& r) {
  using codec::field;
  v.record("Span");
  v(field("kind", r.kind));
  v(field("start", r.start));
  v(field("end", r.end));
  v(field("type", r.type));
  v(field("distance_m", r.distance_m));
  v(field("kcal", r.kcal));
  v(field("route_start", r.route_start));
  v(field("route_end", r.route_end));
  v(field("valence", r.valence));
  v(field("labels", r.labels).or_default());
  v(field("about", r.about).or_default());
  v(field("daily", r.daily));
  v(field("value", r.value));
}

using SlotSums = std::map<std::uint64_t, double>;
using SlotLevels = std::map<std::uint64_t, SlotLevel>;

struct HealthDay {
  std::optional<std::int64_t> resting_hr;
  std::string date;  // "%Y-%m-%d"
  std::string tz;    // "+0100"
  std::vector<Span> spans;
  std::map<std::string, SlotSums> sums;      // metric key -> slot minute -> amount
  std::map<std::string, SlotLevels> levels;  // metric key -> slot minute -> (mean, highest)
  friend bool operator==(const HealthDay&, const HealthDay&) = default;
};

}  // namespace tavrin::services::importers
