// The two small texts of the sessions view's rows of live rounds (decisions::map_scan_sessions
// joins the service's sessions report into those rows).
#pragma once

#include <optional>
#include <string>

#include "decisions/agent_sessions/sessions_reply.h"

namespace tavrin::integrations::agents {

using decisions::Message;

// "Started {} · last moved {}", "Started {}" or "Last moved {}" with the texts given; nothing
// when neither is.
std::optional<std::string> session_times_line(const std::optional<std::string>& started,
                                              const std::optional<std::string>& moved);

// "› " and the text for a tool call; the text alone otherwise.
std::string message_display_text(const Message& message);

}  // namespace tavrin::integrations::agents
