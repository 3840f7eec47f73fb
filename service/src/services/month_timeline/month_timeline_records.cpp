/*
 * Writes a timeline as a JSON value or as text, both driven by the describe templates in the
 * header.
 */
#include "services/month_timeline/month_timeline_records.h"

#include <nlohmann/json.hpp>

#include "codec/json_write.h"

namespace tavrin::services {

nlohmann::json month_timeline_value(const MonthTimeline& timeline) {
  // The default nlohmann object is a sorted map, so declared order is lost here.
  return codec::to_json_value(timeline);
}

std::string month_timeline_text(const MonthTimeline& timeline) {
  return codec::to_json_text(timeline);
}

std::string month_timeline_pretty_text(const MonthTimeline& timeline) {
  return codec::to_json_text(timeline, codec::JsonStyle::pretty);
}

}  // namespace tavrin::services
