// The parser script's answer for one log, as the service reads it and writes it out again.
//
// Reading is strict: keys may come in any order and unknown keys are skipped, but a missing
// required key, a key given twice or a value of the wrong type (a fractional `ts`, a negative
// count) fails the whole result. Optional members may be missing or null; both read as none.
//
// Writing keeps the declared key order, with absent optionals written as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "utils/time_logs/parse_error.h"

namespace tavrin::time_logs {

struct SessionMeta {
  std::string session_ref;  // the session's start row as written
  std::string tz_first;     // the session's zone
  friend bool operator==(const SessionMeta&, const SessionMeta&) = default;
};
template <class V>
void describe(V& v, SessionMeta& r) {
  v.record("SessionMeta");
  v(codec::field("session_ref", r.session_ref));
  v(codec::field("tzFirst", r.tz_first));
}

// One booked stretch of time of the parsed log.
struct TimeLogEntry {
  std::string gmt_timestamp;  // "YYYY-MM-DD HH:MM" in UTC
  SessionMeta session_meta;
  std::string category;
  std::optional<std::string> client;
  std::optional<std::string> project;
  std::string date;      // booking date, YYYY-MM-DD
  std::string date_raw;  // a tab, then gmt_timestamp
  double hours = 0;      // exact
  double hours_rounded = 0;
  std::string line_without_date;
  std::string text;
  std::int64_t ts = 0;  // seconds since the epoch
  std::string tz;
  friend bool operator==(const TimeLogEntry&, const TimeLogEntry&) = default;
};
template <class V>
void describe(V& v, TimeLogEntry& r) {
  using codec::field;
  v.record("TimeLogEntry");
  v(field("gmtTimestamp", r.gmt_timestamp));
  v(field("sessionMeta", r.session_meta));
  v(field("category", r.category));
  v(field("client", r.client));
  v(field("project", r.project));
  v(field("date", r.date));
  v(field("dateRaw", r.date_raw));
  v(field("hours", r.hours));
  v(field("hoursRounded", r.hours_rounded));
  v(field("lineWithoutDate", r.line_without_date));
  v(field("text", r.text));
  v(field("ts", r.ts));
  v(field("tz", r.tz));
}

// Totals of the whole log; the optional ones only for a log of two or more rows.
struct ParseMetadata {
  double total_hours = 0;
  std::uint32_t session_count = 0;
  std::uint32_t processed_lines = 0;
  std::optional<std::string> oldest_timestamp;       // 2024-01-15T09:00:00.000Z
  std::optional<std::string> most_recent_timestamp;  // same form
  std::optional<double> lead_time_hours;
  std::optional<std::string> name;
  friend bool operator==(const ParseMetadata&, const ParseMetadata&) = default;
};
template <class V>
void describe(V& v, ParseMetadata& r) {
  using codec::field;
  v.record("ParseMetadata");
  v(field("totalHours", r.total_hours));
  v(field("sessionCount", r.session_count));
  v(field("processedLines", r.processed_lines));
  v(field("oldestTimestamp", r.oldest_timestamp));
  v(field("mostRecentTimestamp", r.most_recent_timestamp));
  v(field("leadTimeHours", r.lead_time_hours));
  v(field("name", r.name));
}

struct TimeLogParseResult {
  bool success = false;  // true for "OK" and "Warnings"
  std::vector<TimeLogEntry> entries;
  ParseMetadata metadata;
  std::vector<ParseError> errors;
  std::uint32_t error_count = 0;
  std::string status;  // "OK", "Warnings" or "Failed"
};
template <class V>
void describe(V& v, TimeLogParseResult& r) {
  using codec::field;
  v.record("TimeLogParseResult");
  v(field("success", r.success));
  v(field("entries", r.entries));
  v(field("metadata", r.metadata));
  v(field("errors", r.errors));
  v(field("errorCount", r.error_count));
  v(field("status", r.status));
}

// Reads the script's answer; errors end with " at line L column C".
Result<TimeLogParseResult> parse_result_from_json(std::string_view text);

// The result as JSON text: compact, or with a two-space indent.
std::string parse_result_to_json(const TimeLogParseResult& result, bool pretty);

// Why a log did not parse cleanly, for people: one text per error, its message's first line,
// followed by the log lines its data names ("line 12: 9:00 lunch"), at most a few per error.
std::vector<std::string> parse_problem_texts(const TimeLogParseResult& result);

}  // namespace tavrin::time_logs
