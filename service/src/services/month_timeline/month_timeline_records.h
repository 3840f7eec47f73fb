// What one calendar month left behind, day by day: the record the month-timeline route and
// tool hand out. The route answers it as a value (keys sorted); the tool writes it as text
// (keys in declared order).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace tavrin::services {

// A long stretch of a day's waking hours without media.
struct MonthTimelineGap {
  std::string from;  // local "%H:%M"
  std::string to;
  std::int64_t minutes = 0;
  std::vector<std::string> traces;  // "%H:%M description" of overlapping breadcrumbs and work entries
};

struct MonthTimelineDay {
  std::string date;     // "%Y-%m-%d"
  std::string weekday;  // "Mon" .. "Sun"
  std::uint64_t photos = 0;
  std::uint64_t videos = 0;
  std::uint64_t voice_memos = 0;
  std::uint64_t work_log = 0;
  std::map<std::string, std::uint64_t> breadcrumbs;  // per source; "Breadcrumb" for none
  std::vector<std::string> places;
  std::optional<std::string> first;  // local "%H:%M"; null when nothing is timed
  std::optional<std::string> last;
  std::string hours;  // 24 characters, one per local hour
  std::vector<MonthTimelineGap> gaps;
};

struct MonthTimeline {
  std::string month;  // "YYYY-MM"
  std::vector<MonthTimelineDay> days;
  std::vector<std::string> empty_days;
  std::vector<std::string> sources_this_month;
  std::vector<std::string> not_connected;
};

template <class V>
void describe(V& v, MonthTimelineGap& r) {
  using codec::field;
  v.record("Gap");
  v(field("from", r.from));
  v(field("to", r.to));
  v(field("minutes", r.minutes));
  v(field("traces", r.traces));
}

template <class V>
void describe(V& v, MonthTimelineDay& r) {
  using codec::field;
  v.record("Day");
  v(field("date", r.date));
  v(field("weekday", r.weekday));
  v(field("photos", r.photos));
  v(field("videos", r.videos));
  v(field("voice_memos", r.voice_memos));
  v(field("work_log", r.work_log));
  v(field("breadcrumbs", r.breadcrumbs));
  v(field("places", r.places));
  v(field("first", r.first));
  v(field("last", r.last));
  v(field("hours", r.hours));
  v(field("gaps", r.gaps));
}

template <class V>
void describe(V& v, MonthTimeline& r) {
  using codec::field;
  v.record("MonthTimeline");
  v(field("month", r.month));
  v(field("days", r.days));
  v(field("empty_days", r.empty_days));
  v(field("sources_this_month", r.sources_this_month));
  v(field("not_connected", r.not_connected));
}

// The value form: every object's keys sorted; the route adds "ok" to the top object.
nlohmann::json month_timeline_value(const MonthTimeline& timeline);
// The text form: compact JSON, keys in declared order.
std::string month_timeline_text(const MonthTimeline& timeline);
// The same with two-space indents, as the tool answers it: every key always there, an empty
// list as "[]" and an empty map as "{}" on one line.
std::string month_timeline_pretty_text(const MonthTimeline& timeline);

}  // namespace tavrin::services
