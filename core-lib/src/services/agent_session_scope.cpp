#include "services/agent_session_scope.h"

#include <cstdlib>

namespace tavrin::services {

AgentSessionScope agent_session_scope() {
  const char* unattended = std::getenv("TV_UNATTENDED_SESSION");
  return AgentSessionScope{unattended != nullptr && *unattended != '\0'};
}

}  // namespace tavrin::services
