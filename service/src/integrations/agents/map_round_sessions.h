// Ending a map's rounds before its folder moves away, so no round keeps writing into a map that
// is no longer where it looked. Blocking: it talks to the multiplexer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::integrations::agents {

class SessionHost;

// Kills every round session of this vault whose name carries exactly `slug` as its map, and
// answers the names whose kill succeeded, in listing order. A listing that fails counts as no
// sessions and a failed kill leaves its name out; nothing else is reported.
std::vector<std::string> stop_map_round_sessions(SessionHost& host, std::string_view slug);

}  // namespace tavrin::integrations::agents
