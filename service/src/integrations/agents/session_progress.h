// The running agent sessions as the sessions view shows them: the service's sessions report
// joined into one record per session, and the two small texts of the view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decisions/other_editions/naf_review/tool_answer_records.h"

namespace tavrin::integrations::agents {

using decisions::Message;

struct SessionProgress {
  std::string session;
  std::optional<std::string> cadence;  // the kind of round
  std::optional<std::string> map;      // the map the round works on
  std::optional<std::int64_t> spawned_at;
  std::optional<std::int64_t> moved_at;  // when its transcript last moved
  std::optional<std::string> now;        // what the session says it is doing
  bool transcript = false;               // whether its transcript was found
  std::vector<Message> recent;           // oldest first, texts clipped
  friend bool operator==(const SessionProgress&, const SessionProgress&) = default;
};

// One record per string of the report's "sessions", in that order, with the first "parsed"
// and "progress" objects of the same "session". With a map name, only the map rounds
// ("map-scan", "growth-round" and their "_" forms) of that map, or of no named map, are kept.
// A "recent" list with any unreadable message counts as empty. Never fails.
std::vector<SessionProgress> sessions_progress(const nlohmann::json& report,
                                               const std::optional<std::string>& map, std::size_t max_chars);

// "Started {} · last moved {}", "Started {}" or "Last moved {}" with the texts given; nothing
// when neither is.
std::optional<std::string> session_times_line(const std::optional<std::string>& started,
                                              const std::optional<std::string>& moved);

// "› " and the text for a tool call; the text alone otherwise.
std::string message_display_text(const Message& message);

}  // namespace tavrin::integrations::agents
