// Whether the configured agent engine (Claude Code or the Codex CLI) answers on this machine:
// it is asked something trivial in one non-interactive turn, within a time limit, and what
// happened becomes one step record with a key the set-up screens translate. The turn runs as
// an argv in its own process group, so a limit ends it with everything it started.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/engine_check/verify_step.h"
#include "integrations/agents/claude_user_file.h"
#include "models/app_features.h"

namespace tavrin::daemon {
struct DaemonState;
}

namespace tavrin::daemon::engine_check {

inline constexpr std::string_view kEngineQuestion = "What is 2+2? Reply with the number only, nothing else.";

// The backend's time limit in seconds: 1200 for the two local backends, else 90.
std::uint32_t claude_time_limit_seconds(models::ClaudeBackend backend);
inline constexpr std::uint32_t kCodexTimeLimitSeconds = 90;

struct EngineCheckOptions {
  // Replaces the wait (tests); the texts still name the backend's own limit.
  std::optional<std::chrono::milliseconds> wait_override;
};

boost::asio::awaitable<VerifyStepResult> verify_engine(DaemonState& state, EngineCheckOptions options = {});

// What a finished turn printed, as UTF-8 (invalid bytes replaced), and how it ended.
struct EngineOutput {
  std::optional<int> exit_code;
  std::string out;
  std::string err;
};

// The outcome of a turn that ran to its end: ok for exit 0 with a "4" in the output, else a
// usage-limit notice, else signed out or no answer. `latency_ms` is left for the caller.
VerifyStepResult classify_engine_output(models::AgentHarnessKind engine, const EngineOutput& output,
                                        const std::optional<std::string>& model);

// The outcome of a turn ended at its limit of `seconds`.
VerifyStepResult engine_timeout_outcome(models::AgentHarnessKind engine, bool local_backend,
                                        std::uint32_t seconds);

// Claude Code's account on the record, and a failure of an account without a plan turned into
// the needs-plan outcome.
void apply_claude_account(VerifyStepResult& result,
                          const std::optional<integrations::agents::ClaudeAccount>& account);

}  // namespace tavrin::daemon::engine_check
