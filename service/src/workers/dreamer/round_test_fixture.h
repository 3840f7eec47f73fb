// Test fixture (tests only): rounds started for real on a private tmux server with the
// stand-in agent as "claude" (see AgentSessionTest), with what the round tests look at: the
// person's consent (the round sessions and prompts come from AgentSessionTest).
#pragma once

#include <fstream>
#include <optional>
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
    std::ofstream(vault_ / ".quobel" / "browser-handover.json")
        << R"({"acceptedAt": "2026-12-18T10:00:00Z"})";
  }

  std::optional<ScopedEnv> agent_log_;
};

}  // namespace tavrin::testing
