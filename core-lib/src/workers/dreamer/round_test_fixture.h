// Test fixture (tests only): rounds started for real on a private tmux server with the
// stand-in agent as "claude" (see AgentSessionTest), with what the round tests look at: the
// person's consent, the round sessions and the prompt each agent was started with.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "integrations/agents/agent_session_test_fixture.h"
#include "integrations/agents/session_names.h"
#include "testing/scoped_env.h"

namespace tavrin::testing {

class DreamerRoundTest : public AgentSessionTest {
 protected:
  using AgentSessionTest::AgentSessionTest;

  void SetUp() override {
    AgentSessionTest::SetUp();
    agent_log_.emplace("FAKE_AGENT_LOG", log_.string());
    std::ofstream(root_ / "home" / ".claude.json") << R"({"hasCompletedOnboarding": true})";
  }

  // The person's yes to agents working in the vault.
  void accept() const {
    std::filesystem::create_directories(vault_ / ".quobel");
    std::ofstream(vault_ / ".quobel" / "browser-handover.json") << R"({"acceptedAt": "2026-12-18T10:00:00Z"})";
  }
  std::vector<std::string> round_sessions() const {
    std::vector<std::string> out;
    std::istringstream in(tmux_out({"list-sessions", "-F", "#{session_name}"}));
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("qbl-dreamer-")) out.push_back(line);
    return out;
  }
  // The prompt the agent of `session` was started with.
  std::string prompt_of(const std::string& session) const {
    const auto sentinel = integrations::agents::completion_sentinel_path(session)->string();
    for (const json& r : records())
      if (r.contains("argv") && r["env"].value("TV_COMPLETION_SENTINEL", "") == sentinel) return r["argv"].back();
    return {};
  }

  std::optional<ScopedEnv> agent_log_;
};

}  // namespace tavrin::testing
