// The records through which readers look at the data files under "parsed-time-logs": the time
// rollups read every file as TimeLogDataJson, the timeline's file scan as TimeLogOutput. Both
// forms of time-log data file (the service's and the editor plug-in's) and the breadcrumb data
// files in the same tree read through both.
//
// Shared rules: unknown members are skipped; a member given twice, a missing required member or
// a value of the wrong type makes the whole file unreadable. Optional members may be absent or
// null. A member with a default takes it only when absent (null is then a wrong type). Doubles
// accept any JSON number.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::time_logs::time_data {

struct TimeLogDataMetadata {
  std::string source_hash;
  std::string parse_status;
  double reporting_factor = 1.0;  // breadcrumb files have none
  friend bool operator==(const TimeLogDataMetadata&, const TimeLogDataMetadata&) = default;
};
template <class V>
void describe(V& v, TimeLogDataMetadata& r) {
  using codec::field;
  v.record("TimeLogDataMetadata");
  v(field("sourceHash", r.source_hash));
  v(field("parseStatus", r.parse_status));
  v(field("reportingFactor", r.reporting_factor).or_default([] { return 1.0; }));
}

struct TimeLogDataEntry {
  std::string date;
  double hours = 0;
  std::optional<std::string> gmt_timestamp;
  std::optional<std::string> client;
  std::optional<std::string> project;
  std::optional<std::string> category;
  std::optional<nlohmann::json> session_meta;  // held as read
  std::optional<std::string> tz;
  std::optional<std::string> text;
  friend bool operator==(const TimeLogDataEntry&, const TimeLogDataEntry&) = default;
};
template <class V>
void describe(V& v, TimeLogDataEntry& r) {
  using codec::field;
  v.record("TimeLogDataEntry");
  v(field("date", r.date));
  v(field("hours", r.hours));
  v(field("gmtTimestamp", r.gmt_timestamp));
  v(field("client", r.client));
  v(field("project", r.project));
  v(field("category", r.category));
  v(field("sessionMeta", r.session_meta));
  v(field("tz", r.tz));
  v(field("text", r.text));
}

// A data file as the time rollups read it.
struct TimeLogDataJson {
  TimeLogDataMetadata metadata;
  std::vector<TimeLogDataEntry> entries;
  friend bool operator==(const TimeLogDataJson&, const TimeLogDataJson&) = default;
};
template <class V>
void describe(V& v, TimeLogDataJson& r) {
  v.record("TimeLogDataJson");
  v(codec::field("metadata", r.metadata));
  v(codec::field("entries", r.entries));
}

// One entry as the timeline's file scan reads it; not the parser's entry record.
struct TimeLogEntry {
  std::optional<std::string> gmt_timestamp;
  std::optional<std::string> category;
  std::optional<std::string> comment;
  std::optional<double> hours;
  std::optional<std::string> client;
  std::optional<std::string> project;
  std::optional<std::string> date;
  friend bool operator==(const TimeLogEntry&, const TimeLogEntry&) = default;
};
template <class V>
void describe(V& v, TimeLogEntry& r) {
  using codec::field;
  v.record("TimeLogEntry");
  v(field("gmtTimestamp", r.gmt_timestamp));
  v(field("category", r.category));
  v(field("comment", r.comment));
  v(field("hours", r.hours));
  v(field("client", r.client));
  v(field("project", r.project));
  v(field("date", r.date));
}

// A data file as the timeline's file scan reads it.
struct TimeLogOutput {
  std::vector<TimeLogEntry> entries;
  friend bool operator==(const TimeLogOutput&, const TimeLogOutput&) = default;
};
template <class V>
void describe(V& v, TimeLogOutput& r) {
  v.record("TimeLogOutput");
  v(codec::field("entries", r.entries));
}

// Read a whole file's text; errors end with " at line L column C".
Result<TimeLogDataJson> read_time_log_data_json(std::string_view text);
Result<TimeLogOutput> read_time_log_output(std::string_view text);

}  // namespace tavrin::time_logs::time_data
