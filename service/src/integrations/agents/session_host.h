// The one interface through which the rest of the service drives agent sessions, without knowing
// which multiplexer runs them. `TmuxSessionHost` is the only implementation: each operation
// forwards to the multiplexer layer, the round and interactive starters and the activity watch,
// and hands back their errors unchanged. Blocking: run it where blocking is allowed.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::integrations::agents {

// What a caller asks to start. Without a prompt the session is a person's own interactive one
// ("qbl-yours-…"), whatever the kind says; with one it is an unattended round of that kind.
struct SessionStartRequest {
  std::string kind;
  std::filesystem::path vault;
  std::optional<std::string> prompt;
};

class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // The backend's name, as the status views show it.
  virtual std::string_view name() const = 0;
  // The started session's name, or the starter's error.
  virtual Result<std::string> start_session(const SessionStartRequest& request) = 0;
  // Every "qbl-"/"tv-" session on the machine.
  virtual Result<std::vector<std::string>> list_sessions() = 0;
  // This vault's sessions only.
  virtual Result<std::vector<std::string>> list_round_sessions() = 0;
  // Types `text` into the session; only once it landed is it recorded as the person's note the
  // activity watch then waits on. The typing's error otherwise, with nothing recorded.
  virtual Result<void> send_answer(std::string_view session, std::string_view text) = 0;
  virtual Result<void> kill_session(std::string_view session) = 0;
  // The pane's text with its colour codes; another vault's session is refused.
  virtual Result<std::string> capture_pane(std::string_view session) = 0;
};

class TmuxSessionHost final : public SessionHost {
 public:
  // `agent_program` is handed to the starters; empty lets them look the program up.
  explicit TmuxSessionHost(std::string agent_program) : agent_program_(std::move(agent_program)) {}
  std::string_view name() const override;
  Result<std::string> start_session(const SessionStartRequest& request) override;
  Result<std::vector<std::string>> list_sessions() override;
  Result<std::vector<std::string>> list_round_sessions() override;
  Result<void> send_answer(std::string_view session, std::string_view text) override;
  Result<void> kill_session(std::string_view session) override;
  Result<std::string> capture_pane(std::string_view session) override;

 private:
  std::string agent_program_;
};

// A host whose agent program is looked up by the starters; owned by the caller.
std::unique_ptr<SessionHost> new_session_host();

}  // namespace tavrin::integrations::agents
