// The resource history: memory and processor use of the service and the child processes it
// watches over the last hours, and the computer's swap use, as GET /resources/history returns
// it. Plain values, built afresh for each request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "codec/describe.h"

namespace tavrin::workers {

inline constexpr std::uint64_t kResourceIntervalSecs = 60;

struct ResourcePoint {
  std::int64_t t = 0;  // seconds since 1970, UTC
  std::uint64_t rss_mb = 0;
  std::uint64_t footprint_mb = 0;  // rss_mb for lines of the older six-field form
  // Percent of one core since the label's previous sample (above 100 with several cores busy).
  double cpu_pct = 0.0;
};
template <class V>
void describe(V& v, ResourcePoint& r) {
  v.record("ResourcePoint");
  v(codec::field("t", r.t));
  v(codec::field("rss_mb", r.rss_mb));
  v(codec::field("footprint_mb", r.footprint_mb));
  v(codec::field("cpu_pct", r.cpu_pct));
}

struct ResourceSeries {
  std::string proc;  // "daemon" for the service itself, else a watched child's label
  std::vector<ResourcePoint> points;
};
template <class V>
void describe(V& v, ResourceSeries& r) {
  v.record("ResourceSeries");
  v(codec::field("proc", r.proc));
  v(codec::field("points", r.points));
}

struct SwapPoint {
  std::int64_t t = 0;
  std::uint64_t mb = 0;
};
template <class V>
void describe(V& v, SwapPoint& r) {
  v.record("SwapPoint");
  v(codec::field("t", r.t));
  v(codec::field("mb", r.mb));
}

struct ResourceHistory {
  std::uint64_t interval_secs = kResourceIntervalSecs;
  std::vector<ResourceSeries> series;  // in the order the labels first appear
  std::vector<SwapPoint> swap;         // in log order
};
template <class V>
void describe(V& v, ResourceHistory& r) {
  v.record("ResourceHistory");
  v(codec::field("interval_secs", r.interval_secs));
  v(codec::field("series", r.series));
  v(codec::field("swap", r.swap));
}

// The history in the tail of the resource log (resources.log in the logs folder): the last
// max(64, 8 × samples) lines, header and unreadable lines skipped. A missing or unreadable log
// gives the empty history. Reads the file backwards in blocks, so only the tail is read.
ResourceHistory read_resource_history(std::uint64_t samples);
ResourceHistory read_resource_history_file(const std::filesystem::path& log, std::uint64_t samples);

// Each record as a JSON object with its keys in field order; a cpu_pct that is not finite is
// written as null.
nlohmann::ordered_json resource_history_write_json(const ResourceHistory& history);
nlohmann::ordered_json resource_series_write_json(const ResourceSeries& series);
nlohmann::ordered_json resource_point_write_json(const ResourcePoint& point);
nlohmann::ordered_json swap_point_write_json(const SwapPoint& point);

}  // namespace tavrin::workers
