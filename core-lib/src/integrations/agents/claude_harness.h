// Two entries of the Claude Code engine's operations: its name, and whether a blocking dialog
// on its screen is the auto-mode billing notice, which goes away when Enter is pressed.
#pragma once

#include <string_view>

namespace tavrin::integrations::agents {

// "claude-code"; also the harness assumed when the configuration cannot be read.
std::string_view claude_harness_name();

// True when the first 40 lines of the captured pane hold both "auto-mode-classifier-billing"
// and "Enter to continue" (exact case).
bool claude_billing_notice_needs_enter(std::string_view pane);

}  // namespace tavrin::integrations::agents
