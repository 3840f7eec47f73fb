// What the sessions overview says about each live session from its screen: whether it waits on a
// choice (the menu, the highlighted option and the question above it) and how far it has got
// (what it shows it is doing, when its screen last moved, its transcript). Every entry reads
// the screen anew through the capture it is given. Blocking: the capture runs the multiplexer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::daemon::agent_views {

// A session's visible screen as plain text; empty when it cannot be captured (an empty screen
// and a failed capture tell the views the same: no menu, nothing to read).
using PaneCapture = std::function<std::string(std::string_view session)>;

// The service's own: the multiplexer resolved once, then one plain capture per call. When no
// multiplexer can be run every capture is empty.
PaneCapture service_pane_capture();

// {"session","options","cursor","question"} when the screen shows a choice menu; none
// otherwise. `question` is null when the menu has none.
std::optional<nlohmann::ordered_json> session_choice_prompt_entry(const PaneCapture& capture,
                                                                  std::string_view session);

// {"session","now","moved_at","transcript","recent"}: `now` the configured engine's reading of
// the screen (Claude Code's without a readable configuration), null when it finds nothing;
// `moved_at` the activity watch's time of the last screen change, or null; `transcript` whether
// the agent's log was found and `recent` its latest entries ({"at","kind","text"}).
nlohmann::ordered_json session_progress_entry(const PaneCapture& capture, std::string_view session);

// One progress entry per name, in order, as a JSON array.
nlohmann::ordered_json session_progress_list(const std::vector<std::string>& sessions,
                                             const PaneCapture& capture);

}  // namespace tavrin::daemon::agent_views
