// "What will be sent" of a problem report: one line per field of the report's preview, named for
// a person and measured; technical fields get no line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "codec/describe.h"

namespace tavrin::decisions {

struct ReportContentLine {
  std::string label;
  std::optional<std::string>
      size;  // "12 characters", "about 3 thousand characters", "2 entries", "12 settings"
  friend bool operator==(const ReportContentLine&, const ReportContentLine&) = default;
};

template <class V>
void describe(V& v, ReportContentLine& r) {
  v.record("ReportContentLine");
  v(codec::field("label", r.label));
  v(codec::field("size", r.size));
}

// The lines of a report preview object, its keys in byte order; `metadata` unfolds in place.
// Anything but an object gives none.
std::vector<ReportContentLine> problem_report_contents(const nlohmann::json& report);

}  // namespace tavrin::decisions
