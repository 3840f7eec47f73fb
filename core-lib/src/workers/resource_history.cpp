/*
 * Turns a resource history, or one series or point of it, into JSON through one shared codec call;
 * the ordered JSON type keeps keys in the order they were added.
 */
#include "workers/resource_history.h"

#include "codec/json_write.h"

namespace tavrin::workers {

nlohmann::ordered_json resource_history_write_json(const ResourceHistory& history) {
  return codec::to_ordered_json_value(history);
}
nlohmann::ordered_json resource_series_write_json(const ResourceSeries& series) {
  return codec::to_ordered_json_value(series);
}
nlohmann::ordered_json resource_point_write_json(const ResourcePoint& point) {
  return codec::to_ordered_json_value(point);
}
nlohmann::ordered_json swap_point_write_json(const SwapPoint& point) {
  return codec::to_ordered_json_value(point);
}

}  // namespace tavrin::workers
