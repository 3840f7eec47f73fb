/*
 * Names the Claude harness and recognises its billing notice by searching the top of a captured
 * terminal pane.
 */
#include "integrations/agents/claude_harness.h"

#include <string>

namespace tavrin::integrations::agents {

std::string_view claude_harness_name() { return "claude-code"; }

bool claude_billing_notice_needs_enter(std::string_view pane) {
  std::string top;
  std::size_t lines = 0, start = 0;
  while (start <= pane.size() && lines < 40) {
    const auto nl = pane.find('\n', start);
    std::string_view line = pane.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (lines > 0) top += '\n';
    top += line;
    ++lines;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return top.find("auto-mode-classifier-billing") != std::string::npos &&
         top.find("Enter to continue") != std::string::npos;
}

}  // namespace tavrin::integrations::agents
