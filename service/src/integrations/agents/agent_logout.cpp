#include "integrations/agents/agent_logout.h"

#include <vector>

#include "services/home_guard/engine_sandbox.h"

namespace tavrin::integrations::agents {
namespace {

// The output is never looked at: dropping it keeps a chatty program from filling a pipe.
// Signing out is an engine run like any other: in the agents' sandbox, or not at all.
Result<platform::ChildResult> run_logout(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds limit) {
  // The logout signs out the sign-in the app holds, in its own home; the rounds' homes follow it.
  auto sandboxed = services::sandboxed_run_argv(client::SandboxedRun::engine_run, argv, {}, "signing out", {},
                                                client::EngineHomeUse::sign_in);
  if (!sandboxed) return fail(std::move(sandboxed.error()));
  platform::ChildSpec spec;
  spec.argv = std::move(*sandboxed);
  spec.in = platform::Stream::null_device;
  spec.out = platform::Stream::null_device;
  spec.err = platform::Stream::null_device;
  spec.time_limit = limit;
  return platform::run_child(spec);
}

}  // namespace

Result<platform::ChildResult> run_agent_logout(const std::string& program, std::chrono::milliseconds limit) {
  return run_logout({program, "auth", "logout"}, limit);
}

Result<platform::ChildResult> run_codex_logout(const std::string& program, std::chrono::milliseconds limit) {
  return run_logout({program, "logout"}, limit);
}

}  // namespace tavrin::integrations::agents
