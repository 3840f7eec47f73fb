/*
 * Writes a map graph through the shared JSON writer's pretty style.
 */
#include "mcp/map_graph_view.h"

#include "codec/json_write.h"

namespace tavrin::mcp {

std::string map_graph_view_text(const MapGraphView& view) {
  return codec::to_json_text(view, codec::JsonStyle::pretty);
}

}  // namespace tavrin::mcp
