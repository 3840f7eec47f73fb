// The service's sessions reply (GET /dreamer/sessions) as the screens read it: lenient readers of
// its members, which pass over what is missing or of another type, and one row per live round
// session with its round, its progress and its recent steps, for the Sessions view and the map
// home. Pure; nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decisions/other_editions/naf_review/tool_answer_records.h"

namespace tavrin::decisions {

// The member `name` of an object; null when the value is no object or lacks it.
const nlohmann::json& reply_member(const nlohmann::json& object, const char* name);
// The member when it is an array, else an empty array.
const nlohmann::json& reply_array(const nlohmann::json& object, const char* name);
std::optional<std::string> reply_text(const nlohmann::json& object, const char* name);
// A JSON integer that fits a signed 64-bit number; a fraction or a larger number is none.
std::optional<std::int64_t> reply_whole(const nlohmann::json& object, const char* name);
// The first object of `list` whose "session" is `name`, or null.
const nlohmann::json* entry_of_session(const nlohmann::json& list, std::string_view name);

// "map-scan", "map_scan", "growth-round" or "growth_round", exactly.
bool is_map_scan_cadence(std::string_view cadence);

// Whether an entry of the reply whose "map" is `entry_map` belongs to the selected map: one
// without a map belongs to every map, one with a map only to that map when it is selected.
bool belongs_to_map(const std::optional<std::string>& entry_map, const std::optional<std::string>& selected);

// One step a session took lately: at (Unix seconds, optional), kind and text.
using RecentStep = Message;

struct MapScanSession {
  std::string session;
  std::optional<std::string> cadence;
  std::optional<std::string> map;
  std::optional<std::int64_t> spawned_at;
  std::optional<std::int64_t> moved_at;
  std::optional<std::string> now;
  bool transcript = false;
  std::vector<RecentStep> recent;  // oldest first, each text on one line within the limit
  friend bool operator==(const MapScanSession&, const MapScanSession&) = default;
};

// One row per string of "sessions", in that order, with the first "parsed" and "progress" objects
// of the same "session". With a map selected, only the map-scan sessions of that map (or of no
// named map) are kept. A "recent" list with any element that does not read counts as empty; each
// step's text has its white space made single blanks and is cut to `limit` characters with "…".
std::vector<MapScanSession> map_scan_sessions(const nlohmann::json& reply,
                                              const std::optional<std::string>& map, std::size_t limit);

}  // namespace tavrin::decisions
