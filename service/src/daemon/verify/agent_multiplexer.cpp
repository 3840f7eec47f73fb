/*
 * Forwards the browser check's multiplexer calls to tmux. Listing and capturing find the program
 * anew on each call and add their own context when that fails, while ending a session passes on
 * just the name. The class keeps no state, so a temporary serves as well as a shared instance.
 */
#include "daemon/verify/agent_multiplexer.h"

#include "integrations/agents/pane_io.h"
#include "integrations/agents/tmux_program.h"

namespace tavrin::daemon::verify {
namespace {

namespace agents = integrations::agents;

class TmuxMultiplexer : public AgentMultiplexer {
 public:
  Result<std::vector<std::string>> list_session_names() override {
    auto program = agents::resolve_tmux_program();
    if (!program) return fail(std::move(program.error()).context("Failed to list tmux sessions"));
    return agents::list_tmux_session_names(agents::tmux_program_command(*program));
  }
  Result<void> kill_session(std::string_view session) override { return agents::kill_tmux_session(session); }
  Result<std::string> capture_pane(std::string_view session) override {
    auto program = agents::resolve_tmux_program();
    if (!program) return fail(std::move(program.error()).context("Failed to capture tmux pane"));
    // The command is built for this session, whereas the listing's names none.
    return agents::capture_pane_text(agents::tmux_program_command(*program, session), session);
  }
};

}  // namespace

std::shared_ptr<AgentMultiplexer> agent_multiplexer() {
  return std::make_shared<TmuxMultiplexer>();
}

Result<std::vector<std::string>> list_multiplexer_session_names() {
  return TmuxMultiplexer().list_session_names();
}

}  // namespace tavrin::daemon::verify
