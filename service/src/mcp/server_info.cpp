/*
 * Builds the fixed data for the `initialize` answer and makes the one choice in it, the protocol
 * version. mcp_server_info wraps the instruction text in a JSON object that carries the server's
 * own version, whatever a client asked for; negotiated_protocol_version works out the
 * client-dependent version separately.
 */
#include "mcp/server_info.h"

#include <nlohmann/json.hpp>

namespace tavrin::mcp {

std::string_view mcp_server_instructions() {
  return "Tavrin MCP server \u2014 access to the app's SQLite registry index, identity/source management, "
         "configuration, and logs. Use query_assets for custom SQL OR for filter-built queries "
         "(date_from/date_to/person/caption_contains/item_type/identity_id/has_location/device_make/"
         "device_model). Use search_captions for FTS5 full-text search across caption + transcription + "
         "ocr_text. Use get_stats for overview, search_transcriptions to find voice memos by content. Use "
         "create_identity, add_cloud_source, add_device_source to set up sources. Use update_config to "
         "change app settings.";
}

nlohmann::json mcp_server_info() {
  return {{"protocolVersion", std::string(kServerProtocolVersion)},
          {"capabilities", {{"tools", nlohmann::json::object()}}},
          {"serverInfo", {{"name", "quobel"}, {"version", "0.2.2"}}},
          {"instructions", std::string(mcp_server_instructions())}};
}

namespace {

// YYYY-MM-DD in ASCII digits: versions of that form order as their texts do.
bool dated_version(std::string_view v) {
  // The length test comes first because reading positions 4 and 7 relies on it. Only the shape is
  // tested, not the calendar.
  if (v.size() != 10 || v[4] != '-' || v[7] != '-') return false;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (i != 4 && i != 7 && (v[i] < '0' || v[i] > '9')) return false;
  return true;
}

}  // namespace

std::string negotiated_protocol_version(std::string_view requested) {
  // Without the shape test a text like "1.0" would sort below "2025-03-26" and be echoed back. An
  // equal version falls through and gives the same text.
  if (dated_version(requested) && requested < kServerProtocolVersion) return std::string(requested);
  return std::string(kServerProtocolVersion);
}

}  // namespace tavrin::mcp
