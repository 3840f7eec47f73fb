// For the browser check's tests: a multiplexer that answers from a script and records what it
// was asked, so the watch and the reaping run without tmux.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "daemon/verify/agent_multiplexer.h"
#include "daemon/verify/browser_progress.h"

namespace tavrin::daemon::verify {

// A multiplexer that answers from a script and records what it was asked. Screens are chosen
// by the number of the look (1 for the first capture), so a test knows when each one shows.
class RecordingMultiplexer : public AgentMultiplexer {
 public:
  Result<std::vector<std::string>> list_session_names() override {
    std::lock_guard lock(mu);
    if (list_fails) return fail("Failed to list tmux sessions");
    return names;
  }
  Result<void> kill_session(std::string_view session) override {
    std::lock_guard lock(mu);
    killed.emplace_back(session);
    std::erase(names, killed.back());
    return {};
  }
  Result<std::string> capture_pane(std::string_view) override {
    std::lock_guard lock(mu);
    ++looks;
    last_lines_seen.push_back(browser_verify_progress().last_line);
    if (on_look) on_look(looks);
    return screen(looks);
  }

  std::mutex mu;
  bool list_fails = false;
  std::vector<std::string> names;
  std::vector<std::string> killed;
  int looks = 0;
  // The progress's last line as each look began: what the previous look put there.
  std::vector<std::optional<std::string>> last_lines_seen;
  std::function<Result<std::string>(int)> screen = [](int look) -> Result<std::string> {
    return "⏺ Reading the browser-automation skill file, step " + std::to_string(look);
  };
  std::function<void(int)> on_look;
};

}  // namespace tavrin::daemon::verify
