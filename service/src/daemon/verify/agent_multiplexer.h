// The three multiplexer calls the browser check makes: list the session names, end a session,
// read a session's screen. An interface, so the check's watch and reaping run in tests against a
// recording stand-in; the service's own forwards to tmux (integrations/agents/tmux_program.h).
// Every call blocks on a child process: make them where blocking is allowed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::daemon::verify {

class AgentMultiplexer {
 public:
  virtual ~AgentMultiplexer() = default;
  // Every session name; none running is an empty list. Fails with "Failed to list tmux
  // sessions" when the multiplexer cannot be started.
  virtual Result<std::vector<std::string>> list_session_names() = 0;
  // Fails with "Failed to kill tmux session" when the multiplexer cannot be started; a session
  // that is gone already counts as ended.
  virtual Result<void> kill_session(std::string_view session) = 0;
  // The session's visible screen; fails with "Failed to capture tmux pane" or the refusal.
  virtual Result<std::string> capture_pane(std::string_view session) = 0;
};

// The tmux of the agent sessions (on the private server of QUOBEL_TMUX_SOCKET when set).
std::shared_ptr<AgentMultiplexer> agent_multiplexer();

// Every session name of that tmux (`AgentMultiplexer::list_session_names`).
Result<std::vector<std::string>> list_multiplexer_session_names();

}  // namespace tavrin::daemon::verify
