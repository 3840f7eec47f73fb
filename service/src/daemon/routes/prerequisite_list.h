// The tools the agent rounds need, each looked up and given its install hint: the body of
// GET /prerequisites. Blocking (lookups start children).
#pragma once

#include <optional>
#include <string>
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

// Every applicable row, in the list's order.
Result<std::vector<Prerequisite>> prerequisite_list();

}  // namespace tavrin::daemon::server
