// The rows of the sessions screen: the agent sessions the service runs for this vault, each with
// a title, a detail line, its state (working, parked by usage limits, waiting for a sign-in) and
// its badge. The service's list is only read here; the application never writes sessions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace tavrin::desktop {

inline constexpr std::string_view kSessionsEmpty = "Nothing is running right now.";
inline constexpr std::string_view kSessionsNoAnswer =
    "Couldn't ask the daemon what's running, so this list is not an answer.";

// One counted item of the service's `parsed` list.
struct ParsedSession {
  std::string name;
  std::optional<std::string> cadence, period;
  std::optional<std::uint64_t> spawned_at;
  std::optional<std::string> map;
};
// The next item of `parsed` from position `at` that has a text `session`, moving `at` past it;
// none at the end. Members of the wrong type count as absent; `parsed` need not be an array.
std::optional<ParsedSession> next_parsed_session(const nlohmann::json& parsed, std::size_t& at);

// A session named in `limits` or `signed_out`, with its message ("" when it has none).
struct SessionNote {
  std::string session;
  std::string message;
};
std::optional<SessionNote> next_session_note(const nlohmann::json& list, std::size_t& at);
// The counted items of `reply[member]` in order; empty when the member is missing or no array.
std::vector<SessionNote> session_notes(const nlohmann::json& reply, std::string_view member);

// The money round's current activity in the text of its round.md: the rest of the first line
// that begins with "current_activity:", trimmed, then without surrounding double quotes. None
// without such a line.
std::optional<std::string> money_round_activity_in(std::string_view round_text);

// The screen's answer for what asking the service gave (`fetched`: the reply's text or the
// failure's). A failed call logs "could not ask the daemon: <error>" under "sessions"; a refusal
// (invalid_input) and a reply that is no JSON object with `ok` true give the no-answer object
// silently. The money round's
// file is read from `vault`. Keys sorted; never fails.
nlohmann::json running_sessions_answer(const Result<std::string>& fetched, std::uint64_t now,
                                       const std::filesystem::path& vault);

// running_sessions_answer of the current vault's /dreamer/sessions at this moment.
nlohmann::json running_sessions_view();

}  // namespace tavrin::desktop
