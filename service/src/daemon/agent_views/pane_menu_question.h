// The question an agent's menu asks, read off the session's captured pane: the line a person
// reads above the numbered options. Pure text work; no state, no failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::daemon::agent_views {

// The pane's first prompt line (beginning "❯", "▶" or ">") marks the menu; above it run the
// numbered options. The answer is the nearest line ending in "?" at or above the first line
// that is not an option, else that line itself (possibly empty), untrimmed. None without a
// prompt line, with the prompt on the top line, or when the options reach the top.
std::optional<std::string> pane_menu_question(std::string_view pane);

}  // namespace tavrin::daemon::agent_views
