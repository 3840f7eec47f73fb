// The frontmatter of the notes beside parsed time logs: time-data notes (one block of tracked
// time) and time-log summary notes (the totals of one log). The watcher tries the time-data
// record first and then the summary; the service never writes either.
//
// Every key is optional; a plain null (empty, ~, null, Null, NULL) reads as absent, lists
// included. Unknown keys are skipped; a declared key given twice fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::workers {

struct TimeDataFrontmatter {
  std::optional<std::string> type;  // "time-data" for a time-data note
  std::optional<std::string> date;
  std::optional<std::uint32_t> hour;
  std::optional<std::string> client;
  std::optional<std::string> project;
  std::optional<std::string> category;
  std::optional<double> tracked_mins;
  std::optional<double> reported_mins;
  std::optional<double> reporting_factor;
  std::optional<std::string> timezone;
  friend bool operator==(const TimeDataFrontmatter&, const TimeDataFrontmatter&) = default;
};

template <class V>
void describe(V& v, TimeDataFrontmatter& r) {
  using codec::field;
  v.record("TimeDataFrontmatter");
  v(field("type", r.type));
  v(field("date", r.date));
  v(field("hour", r.hour));
  v(field("client", r.client));
  v(field("project", r.project));
  v(field("category", r.category));
  v(field("tracked_mins", r.tracked_mins));
  v(field("reported_mins", r.reported_mins));
  v(field("reporting_factor", r.reporting_factor));
  v(field("timezone", r.timezone));
}

struct TimeLogSummaryFrontmatter {
  std::optional<std::string> type;  // "time-log-summary" for a summary note
  std::optional<double> tracked_hours;
  std::optional<double> reported_hours;
  std::optional<std::string> date_range;
  std::optional<std::int32_t> data_files;
  std::optional<std::vector<std::string>> clients;
  std::optional<std::vector<std::string>> projects;
  std::optional<std::vector<std::string>> categories;
  friend bool operator==(const TimeLogSummaryFrontmatter&, const TimeLogSummaryFrontmatter&) = default;
};

template <class V>
void describe(V& v, TimeLogSummaryFrontmatter& r) {
  using codec::field;
  v.record("TimeLogSummaryFrontmatter");
  v(field("type", r.type));
  v(field("tracked_hours", r.tracked_hours));
  v(field("reported_hours", r.reported_hours));
  v(field("date_range", r.date_range));
  v(field("data_files", r.data_files));
  v(field("clients", r.clients));
  v(field("projects", r.projects));
  v(field("categories", r.categories));
}

// Read the YAML between a note's fences; an empty frontmatter gives a record with every field
// absent. Fail with the YAML reader's error (path, line and column included).
Result<TimeDataFrontmatter> parse_time_data_frontmatter(std::string_view yaml);
Result<TimeLogSummaryFrontmatter> parse_time_log_summary_frontmatter(std::string_view yaml);

}  // namespace tavrin::workers
