// Sessions that have completed but may still be alive for the two seconds before they are
// reaped: a short process-wide list (32, the first reason of a session kept), and the views of
// round sessions read out of their names: one status line each for the agents' round status,
// one JSON entry each for the sessions list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::integrations::agents {

struct CompletedSession {
  std::string session;
  std::string reason;
  std::string at;  // RFC 3339, UTC with "+00:00"
  friend bool operator==(const CompletedSession&, const CompletedSession&) = default;
};

// Records the completion unless the session is listed already; keeps the newest 32.
void record_completed_session(std::string_view session, std::string_view reason);
// The list, oldest first.
std::vector<CompletedSession> list_completed_sessions();
// {"session","reason","at"} in that order.
nlohmann::ordered_json completed_session_json(const CompletedSession& entry);

// Whether the round has finished: its completion sentinel exists or it is in the list.
bool session_finished_check(std::string_view session);

// Whether the list holds `session`.
bool completed_session_listed(std::string_view session);

// "- <cadence> · <scope> · started <local %Y-%m-%d %H:%M>[, finishing] (<session>)"; none for
// a name that is not a scheduled round's.
std::optional<std::string> session_status_line(std::string_view session);

// One {"session","cadence","period","map","spawned_at"} object per name, in order; the four
// read from the name are null when it is not a round's.
nlohmann::ordered_json round_session_entries(const std::vector<std::string>& sessions);

}  // namespace tavrin::integrations::agents
