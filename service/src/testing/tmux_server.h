// Test helper: a private tmux server (its own socket, ended with the helper) whose sessions run
// the stand-in agent of tests/common/fakes/fake_agent.py, with the lines each agent reads available to
// wait for up to a deadline.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/line_reader.h"
#include "testing/temp_dir.h"

namespace tavrin::testing {

class TmuxServer {
 public:
  TmuxServer();
  ~TmuxServer();
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  const std::string& socket() const { return socket_; }
  // Starts a session running the stand-in agent and returns once the agent is reading.
  // Throws when it does not start within 30 s.
  void start_agent(const std::string& session);
  // Starts a session running a plain shell (no agent reads from it).
  void start_shell(const std::string& session);
  // The next line the agent of `session` read (line feed removed); empty after 30 s.
  std::string next_line(const std::string& session);
  // Runs tmux on this server; true when it exits 0.
  bool tmux(std::vector<std::string> args) const;

 private:
  TempDir dir_;
  std::string socket_;
  std::vector<std::pair<std::string, std::unique_ptr<platform::LineReader>>> agents_;
};

}  // namespace tavrin::testing
