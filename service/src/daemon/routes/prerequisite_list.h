// The tools the agent rounds need, each looked up and given its install hint: the body of
// GET /prerequisites. Blocking (lookups start children).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "daemon/routes/prerequisite_record.h"
#include "integrations/agents/tmux_program.h"

namespace tavrin::daemon::server {

struct PrerequisiteContext {
  bool windows = false;
  bool has_homebrew = false;
  bool is_admin = true;
  std::optional<std::string> own_program_path;  // the running service's executable
};

// One row of the list as a record; none when the row does not apply here (the Git shell off
// Windows). Relevance to the configured engine is the list's own (`install_hints`).
std::optional<Prerequisite> prerequisite_status_entry(const integrations::agents::InstallHintRow& row,
                                                      const PrerequisiteContext& context);

// The item that says the X server of `display` (as $DISPLAY names it) listens on TCP (port
// 6000 + its number, on any address): a program that reads its cookie could then reach the
// person's screen over the network, from outside the agents' sandbox's reach. None when it does
// not, or `display` names no display. `listens` tells whether anything listens on a port.
std::optional<Prerequisite> display_tcp_entry(std::string_view display,
                                              const std::function<bool(std::uint16_t)>& listens);

// Every applicable row, in the list's order, then the display's item when it applies.
Result<std::vector<Prerequisite>> prerequisite_list();

}  // namespace tavrin::daemon::server
