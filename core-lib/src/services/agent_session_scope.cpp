/*
 * Turns two environment variables into flags, read anew on each call; a variable set to the empty
 * string counts as not set.
 */
#include "services/agent_session_scope.h"

#include <cstdlib>

namespace tavrin::services {

AgentSessionScope agent_session_scope() {
  const char* unattended = std::getenv("TV_UNATTENDED_SESSION");
  const char* sentinel = std::getenv("TV_COMPLETION_SENTINEL");
  return AgentSessionScope{unattended != nullptr && *unattended != '\0',
                           sentinel != nullptr && *sentinel != '\0'};
}

}  // namespace tavrin::services
