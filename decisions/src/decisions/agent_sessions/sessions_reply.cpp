/*
 * Reads a sessions reply into rows without relying on its shape. The small readers give null, an
 * empty array or nothing where a member is missing or of another type. map_scan_sessions builds on
 * them: it walks "sessions", looks each name up in "parsed", filters by map, then looks in
 * "progress" and clips the step texts last. References and pointers handed out lead into the
 * caller's JSON or to a static fallback, so that JSON must outlive them.
 */
#include "decisions/agent_sessions/sessions_reply.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "text/words.h"

namespace tavrin::decisions {

using json = nlohmann::json;

const json& reply_member(const json& object, const char* name) {
  // Static, so that the returned reference stays valid after the call.
  static const json null;
  if (!object.is_object()) return null;
  const auto it = object.find(name);
  return it == object.end() ? null : *it;
}

const json& reply_array(const json& object, const char* name) {
  static const json empty = json::array();
  const json& value = reply_member(object, name);
  return value.is_array() ? value : empty;
}

std::optional<std::string> reply_text(const json& object, const char* name) {
  const json& value = reply_member(object, name);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<std::int64_t> reply_whole(const json& object, const char* name) {
  const json& value = reply_member(object, name);
  // is_number_integer() is true for unsigned values as well, so this case goes first; otherwise
  // 18446744073709551615 would be converted to a signed number without the range check.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

const json* entry_of_session(const json& list, std::string_view name) {
  for (const json& entry : list) {
    const json& session = reply_member(entry, "session");
    // get_ref throws on another type, so the string test must come first.
    if (session.is_string() && session.get_ref<const std::string&>() == name) return &entry;
  }
  return nullptr;
}

bool is_map_scan_cadence(std::string_view cadence) {
  return cadence == "map-scan" || cadence == "map_scan" || cadence == "growth-round" ||
         cadence == "growth_round";
}

bool belongs_to_map(const std::optional<std::string>& entry_map, const std::optional<std::string>& selected) {
  return !entry_map || (selected && *entry_map == *selected);
}

std::vector<MapScanSession> map_scan_sessions(const json& reply, const std::optional<std::string>& map,
                                              std::size_t limit) {
  const json& parsed = reply_array(reply, "parsed");
  const json& progress = reply_array(reply, "progress");
  std::vector<MapScanSession> out;
  for (const json& name : reply_array(reply, "sessions")) {
    if (!name.is_string()) continue;
    MapScanSession row;
    row.session = name.get<std::string>();
    const json* described = entry_of_session(parsed, row.session);
    if (described) {
      row.cadence = reply_text(*described, "cadence");
      row.map = reply_text(*described, "map");
      row.spawned_at = reply_whole(*described, "spawned_at");
    }
    // Without a selected map every row passes. With one, a session that has no "parsed" entry or
    // no cadence is dropped, since nothing shows it to be a map round.
    if (map &&
        !(described && row.cadence && is_map_scan_cadence(*row.cadence) && belongs_to_map(row.map, map)))
      continue;
    if (const json* moved = entry_of_session(progress, row.session)) {
      if (const json& recent = reply_member(*moved, "recent"); recent.is_array()) {
        // A failed read leaves the default empty list, and the members below are still read.
        if (auto steps = read_tool_answer<std::vector<RecentStep>>(recent)) row.recent = std::move(*steps);
      }
      row.moved_at = reply_whole(*moved, "moved_at");
      row.now = reply_text(*moved, "now");
      const json& transcript = reply_member(*moved, "transcript");
      // A string such as "yes" counts as false; get<bool>() would throw on it.
      row.transcript = transcript.is_boolean() && transcript.get<bool>();
    }
    for (RecentStep& step : row.recent) step.text = text::clip_words(step.text, limit);
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace tavrin::decisions
