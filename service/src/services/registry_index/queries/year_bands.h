// Year bands: per UTC calendar year, and per week inside it, how many dated items the index
// holds and how many are processed. The timeline's year strip and the stats command read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

// Entries of YearBand::weeks; the desktop reads exactly this many.
inline constexpr int kYearBandWeeks = 52;

struct YearBandWeek {
  std::uint64_t total = 0;
  std::uint64_t photos = 0;
  std::uint64_t videos = 0;
  std::uint64_t voice_memos = 0;
  std::uint64_t time_sessions = 0;  // time entries are not in year bands: always 0
  std::uint64_t processed = 0;
};

struct YearBand {
  std::int32_t year = 0;
  std::uint64_t total_assets = 0;
  std::uint64_t processed_assets = 0;
  std::uint64_t total_photos = 0;
  std::uint64_t total_videos = 0;
  std::uint64_t total_voice_memos = 0;
  std::uint64_t total_time_sessions = 0;  // always 0, as above
  std::string earliest_date;              // UTC "%Y-%m-%d", empty when it has no date
  std::string latest_date;
  std::vector<YearBandWeek> weeks;  // kYearBandWeeks entries, by "%W" week number
  std::optional<std::string> currently_processing_month;
};

template <class V>
void describe(V& v, YearBandWeek& r) {
  using codec::field;
  v.record("YearBandWeek");
  v(field("total", r.total));
  v(field("photos", r.photos));
  v(field("videos", r.videos));
  v(field("voice_memos", r.voice_memos));
  v(field("time_sessions", r.time_sessions));
  v(field("processed", r.processed));
}

template <class V>
void describe(V& v, YearBand& r) {
  using codec::field;
  v.record("YearBand");
  v(field("year", r.year));
  v(field("total_assets", r.total_assets));
  v(field("processed_assets", r.processed_assets));
  v(field("total_photos", r.total_photos));
  v(field("total_videos", r.total_videos));
  v(field("total_voice_memos", r.total_voice_memos));
  v(field("total_time_sessions", r.total_time_sessions));
  v(field("earliest_date", r.earliest_date));
  v(field("latest_date", r.latest_date));
  v(field("weeks", r.weeks));
  v(field("currently_processing_month", r.currently_processing_month));
}

// Dated items other than time entries, grouped by the UTC year of captured_at, newest year
// first; only those of `identity_id` when one is given. Weeks are "%W" numbers in UTC; the
// last days of December that fall in weeks 52 and 53 are counted in the last entry, so the
// weeks always add up to the year's totals. Takes the connection lock for the whole run.
Result<std::vector<YearBand>> registry_year_bands(const RegistryIndex& index,
                                                  const std::optional<std::string>& identity_id);

}  // namespace tavrin::services
