#include "integrations/agents/session_progress.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "integrations/agents/json_member.h"
#include "integrations/agents/transcript_tail.h"

namespace tavrin::integrations::agents {
namespace {

using json = nlohmann::json;
using naf_ask_json::is_true;
using naf_ask_json::member;

const json& array_member(const json& object, const char* name) {
  static const json empty = json::array();
  const json& value = member(object, name);
  return value.is_array() ? value : empty;
}

std::optional<std::string> string_member(const json& object, const char* name) {
  const json& value = member(object, name);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// A JSON integer that fits a signed 64-bit number; a fraction or a larger number is none.
std::optional<std::int64_t> integer_member(const json& object, const char* name) {
  const json& value = member(object, name);
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// The first object of `list` whose "session" is `name`.
const json* find_session(const json& list, const std::string& name) {
  for (const json& entry : list) {
    const json& session = member(entry, "session");
    if (session.is_string() && session.get_ref<const std::string&>() == name) return &entry;
  }
  return nullptr;
}

bool is_map_round(const std::optional<std::string>& cadence) {
  return cadence && (*cadence == "map-scan" || *cadence == "map_scan" || *cadence == "growth-round" ||
                     *cadence == "growth_round");
}

}  // namespace

std::vector<SessionProgress> sessions_progress(const nlohmann::json& report,
                                               const std::optional<std::string>& map, std::size_t max_chars) {
  const json& parsed = array_member(report, "parsed");
  const json& progress = array_member(report, "progress");
  std::vector<SessionProgress> out;
  for (const json& name : array_member(report, "sessions")) {
    if (!name.is_string()) continue;
    SessionProgress row;
    row.session = name.get<std::string>();
    const json* described = find_session(parsed, row.session);
    if (described) {
      row.cadence = string_member(*described, "cadence");
      row.map = string_member(*described, "map");
      row.spawned_at = integer_member(*described, "spawned_at");
    }
    if (map && !(described && is_map_round(row.cadence) && (!row.map || row.map == map))) continue;
    if (const json* moved = find_session(progress, row.session)) {
      if (const json& recent = member(*moved, "recent"); recent.is_array()) {
        if (auto messages = decisions::read_tool_answer<std::vector<Message>>(recent))
          row.recent = std::move(*messages);
      }
      row.moved_at = integer_member(*moved, "moved_at");
      row.now = string_member(*moved, "now");
      row.transcript = is_true(member(*moved, "transcript"));
    }
    for (Message& message : row.recent) message.text = clip_line_text(message.text, max_chars);
    out.push_back(std::move(row));
  }
  return out;
}

std::optional<std::string> session_times_line(const std::optional<std::string>& started,
                                              const std::optional<std::string>& moved) {
  if (started && moved) return "Started " + *started + " · last moved " + *moved;
  if (started) return "Started " + *started;
  if (moved) return "Last moved " + *moved;
  return std::nullopt;
}

std::string message_display_text(const Message& message) {
  return message.kind == "tool" ? "› " + message.text : message.text;
}

}  // namespace tavrin::integrations::agents
