#include "integrations/agents/agent_logout.h"

#include <vector>

namespace tavrin::integrations::agents {
namespace {

// The output is never looked at: dropping it keeps a chatty program from filling a pipe.
Result<platform::ChildResult> run_logout(std::vector<std::string> argv, std::chrono::milliseconds limit) {
  platform::ChildSpec spec;
  spec.argv = std::move(argv);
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
