// Request records of POST /migrations/v4/run and POST /bug-report/submit. Both read from an
// object (unknown keys skipped) or from an array of their values in declared order.
#pragma once

#include <optional>
#include <string>

#include "codec/describe.h"

namespace tavrin::daemon::server {

struct V4RunBody {
  std::string identity_id;
  std::string display_name;
  std::string primary_folder;
};
template <class V>
void describe(V& v, V4RunBody& r) {
  v.record("V4RunBody");
  v(codec::field("identity_id", r.identity_id));
  v(codec::field("display_name", r.display_name));
  v(codec::field("primary_folder", r.primary_folder));
}

// Every member may be left off or null: `{}` and `[]` read as a report with nothing given.
// `approved_at` and `stamp` are the person's OK from the app (decisions/problem_report/
// report_stamp.h), without which nothing is sent.
struct BugReportBody {
  std::optional<std::string> description;
  std::optional<std::string> reporter_email;
  std::optional<std::string> screenshot_jpeg_base64;
  std::optional<std::string> report_ref;
  std::optional<std::string> approved_at;
  std::optional<std::string> stamp;
};
template <class V>
void describe(V& v, BugReportBody& r) {
  v.record("BugReportBody");
  v(codec::field("description", r.description).or_default());
  v(codec::field("reporter_email", r.reporter_email).or_default());
  v(codec::field("screenshot_jpeg_base64", r.screenshot_jpeg_base64).or_default());
  v(codec::field("report_ref", r.report_ref).or_default());
  v(codec::field("approved_at", r.approved_at).or_default());
  v(codec::field("stamp", r.stamp).or_default());
}

}  // namespace tavrin::daemon::server
