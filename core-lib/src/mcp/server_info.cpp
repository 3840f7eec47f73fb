/*
 * Supplies the fixed parts of the MCP handshake: the result object, the instructions text inside
 * it and the choice of protocol version. The functions share no state, and the object carries the
 * server's own version, not a negotiated one.
 */
#include "mcp/server_info.h"

#include <nlohmann/json.hpp>

namespace tavrin::mcp {

std::string_view mcp_server_instructions() {
  return "Tavrin MCP server \u2014 access to the app's SQLite registry index, identity/source management, "
         "configuration, and logs. Use query_assets for custom SQL OR for filter-built queries "
         "(date_from/date_to/person/caption_contains/item_type/identity_id/has_location/device_make/"
         "device_model). "
         "Use search_captions for FTS5 full-text search across caption + transcription + ocr_text. Use "
         "get_stats "
         "for overview, search_transcriptions to find voice memos by content. Use create_identity, "
         "add_cloud_source, add_device_source to set up sources. Use update_config to change app settings.";
}

nlohmann::json mcp_server_info() {
  // The `tools` capability needs an explicit empty object, because empty braces would become null.
  return {{"protocolVersion", std::string(kServerProtocolVersion)},
          {"capabilities", {{"tools", nlohmann::json::object()}}},
          {"serverInfo", {{"name", "quobel"}, {"version", "0.2.2"}}},
          {"instructions", std::string(mcp_server_instructions())}};
}

std::string negotiated_protocol_version(std::string_view requested) {
  // A request for a version outside these two, even an empty one, gets the server's own version
  // instead of an error.
  if (requested == "2024-11-05" || requested == kServerProtocolVersion) return std::string(requested);
  return std::string(kServerProtocolVersion);
}

}  // namespace tavrin::mcp
