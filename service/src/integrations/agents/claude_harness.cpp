#include "integrations/agents/claude_harness.h"

#include "decisions/terminal_text/agent_screens.h"
#include "decisions/terminal_text/sign_in_screens.h"

namespace tavrin::integrations::agents {

namespace {
constexpr StartupDialog kClaudeStartupDialogs[] = {
    {"theme picker", decisions::theme_picker_shown, StartupAnswer::PressEnter},
    {"folder trust", decisions::claude_folder_trust_shown, StartupAnswer::ChooseTrust},
};
}  // namespace

bool ClaudeCodeHarness::is_signed_out(std::string_view output) const {
  return decisions::claude_signed_out(output);
}

std::optional<std::string> ClaudeCodeHarness::sign_in_screen(std::string_view screen) const {
  return decisions::claude_sign_in_screen(screen);
}

std::optional<UsageLimitNotice> ClaudeCodeHarness::usage_limit(std::string_view screen, timefmt::Instant now,
                                                               const timefmt::TimeZone& zone) const {
  return decisions::claude_usage_limit(screen, now, zone);
}

bool ClaudeCodeHarness::is_busy(std::string_view screen) const {
  return decisions::claude_busy(screen);
}

bool ClaudeCodeHarness::is_blocking_dialog(std::string_view screen) const {
  return decisions::claude_blocking_dialog_shown(screen);
}

bool ClaudeCodeHarness::is_notice_awaiting_enter(std::string_view screen) const {
  return decisions::claude_billing_notice_shown(screen);
}

std::span<const StartupDialog> ClaudeCodeHarness::startup_dialogs() const {
  return kClaudeStartupDialogs;
}

}  // namespace tavrin::integrations::agents
