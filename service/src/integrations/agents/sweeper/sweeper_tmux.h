// The sweeper's multiplexer calls: one blocking child per call on the server `base` reaches,
// each bounded (tmux_call_limit) so that a hung multiplexer cannot stall the sweep forever. A
// call that fails or is cut off tells nothing: the caller keeps what it knew.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "integrations/agents/tmux_program.h"
#include "platform/child_process.h"

namespace tavrin::integrations::agents {

struct SweeperTmux {
  std::vector<std::string> base;

  Result<platform::ChildResult> run(std::vector<std::string> args) const {
    platform::ChildSpec spec;
    spec.argv = base;
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.time_limit = tmux_call_limit();
    return platform::run_child(spec);
  }
  // One key; its outcome is not looked at.
  void key(const std::string& session, const std::string& key) const {
    (void)run({"send-keys", "-t", exact_tmux_target(session), key});
  }
  // The pane's text; none when the capture fails.
  std::optional<std::string> capture(const std::string& session) const {
    auto r = run({"capture-pane", "-p", "-t", exact_tmux_target(session)});
    if (!r || !r->success()) return std::nullopt;
    return std::move(r->out);
  }
};

}  // namespace tavrin::integrations::agents
