// The document `export-progress` writes: a vault's whole timeline with its counters, as pretty
// JSON for reading by hand. Key orders and which keys are left out come from the described
// records of the timeline (TimelineItem, TimelineStats, YearBand).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "services/timeline_service/timeline_loader.h"

namespace tavrin::services {

struct TimelineExport {
  std::vector<TimelineItem> items;  // in the order the timeline service returned them
  TimelineStats stats;
  std::uint64_t total_count = 0;
};

template <class V>
void describe(V& v, TimelineExport& r) {
  using codec::field;
  v.record("TimelineExport");
  v(field("items", r.items));
  v(field("stats", r.stats));
  v(field("total_count", r.total_count));
}

TimelineExport timeline_export_from(TimelineData data);

// Two-blank pretty JSON with no line end after the closing "}". Floats keep ".0" when whole;
// a number that is not finite is written null.
Result<std::string> render_timeline_export(const TimelineExport& document);

}  // namespace tavrin::services
