#include "services/agent_session_scope.h"

#include <cstdlib>

#include "platform/agent_sandbox.h"

namespace tavrin::services {

AgentSessionScope agent_session_scope() {
  const char* unattended = std::getenv("TV_UNATTENDED_SESSION");
  const char* sentinel = std::getenv("TV_COMPLETION_SENTINEL");
  // The variables are the first word; the sandbox's marker holds when the agent unset them.
  const bool marked = platform::in_unattended_round_sandbox();
  return AgentSessionScope{marked || (unattended != nullptr && *unattended != '\0'),
                           marked || (sentinel != nullptr && *sentinel != '\0')};
}

}  // namespace tavrin::services
