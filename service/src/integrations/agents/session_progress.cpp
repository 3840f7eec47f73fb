/*
 * Builds display texts from values given by the caller, without parsing times or keeping state.
 */
#include "integrations/agents/session_progress.h"

namespace tavrin::integrations::agents {

std::optional<std::string> session_times_line(const std::optional<std::string>& started,
                                              const std::optional<std::string>& moved) {
  // Tested first, since either single check below would also match and drop the other time.
  if (started && moved) return "Started " + *started + " · last moved " + *moved;
  if (started) return "Started " + *started;
  if (moved) return "Last moved " + *moved;
  return std::nullopt;
}

std::string message_display_text(const Message& message) {
  return message.kind == "tool" ? "› " + message.text : message.text;
}

}  // namespace tavrin::integrations::agents
