// The live agent sessions as the answer delivery sees them: the names of this vault's round
// sessions, and typing a text into one. An interface, so the delivery can be tried without a
// terminal multiplexer; `TmuxAgentSessions` is the real one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::integrations::agents {

class AgentSessions {
 public:
  virtual ~AgentSessions() = default;
  // The live round sessions ("qbl-"/"tv-" names) of this vault; an error when the multiplexer
  // fails. No server running means no sessions.
  virtual Result<std::vector<std::string>> list_sessions() = 0;
  // Types `text` into the session's input and presses Enter. An error when it did not land.
  virtual Result<void> deliver(std::string_view session, std::string_view text) = 0;
};

// `text` without the terminal controls that could drive the agent's interface: C0 controls
// (line feed kept, carriage return dropped), DEL, ESC and the C1 controls U+0080 to U+009F.
// Invalid UTF-8 bytes are dropped too.
std::string terminal_safe_text(std::string_view text);

struct TmuxOptions {
  // Empty: the service's multiplexer, resolved on every call (tmux_program.h).
  std::string program{};
  // A private server ("-L <socket>"); none uses tmux's default server (or QUOBEL_TMUX_SOCKET's).
  std::optional<std::string> socket;
  // Sessions tagged for another vault are left out; none keeps every session.
  std::optional<std::filesystem::path> vault;
};

// Runs tmux by argv. Listing is "list-sessions -F #{session_name}"; delivery is `send_text`
// (pane_io.h): the cleaned text as one bracketed paste, Enter once it shows. Blocking: call it
// where blocking is allowed.
class TmuxAgentSessions final : public AgentSessions {
 public:
  explicit TmuxAgentSessions(TmuxOptions options) : options_(std::move(options)) {}
  Result<std::vector<std::string>> list_sessions() override;
  Result<void> deliver(std::string_view session, std::string_view text) override;

 private:
  std::vector<std::string> argv(std::initializer_list<std::string_view> args) const;
  TmuxOptions options_;
};

}  // namespace tavrin::integrations::agents
