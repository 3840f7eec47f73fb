/*
 * Answers the harness's questions about a Codex terminal by handing the text to the detectors of
 * decisions/terminal_text; it keeps no state.
 */
#include "integrations/agents/codex_harness.h"

#include "decisions/terminal_text/agent_screens.h"
#include "decisions/terminal_text/sign_in_screens.h"

namespace tavrin::integrations::agents {

namespace {
// Static storage keeps the span that startup_dialogs returns valid after the call.
constexpr StartupDialog kCodexStartupDialogs[] = {
    {"codex folder trust", decisions::codex_folder_trust_shown, StartupAnswer::PressEnter},
};
}  // namespace

bool CodexHarness::is_signed_out(std::string_view output) const {
  return decisions::codex_signed_out(output);
}

std::optional<std::string> CodexHarness::sign_in_screen(std::string_view screen) const {
  return decisions::codex_sign_in_screen(screen);
}

std::optional<UsageLimitNotice> CodexHarness::usage_limit(std::string_view screen, timefmt::Instant now,
                                                          const timefmt::TimeZone& zone) const {
  return decisions::codex_usage_limit(screen, now, zone);
}

bool CodexHarness::is_busy(std::string_view screen) const {
  return decisions::codex_busy(screen);
}

bool CodexHarness::is_blocking_dialog(std::string_view screen) const {
  // Only the model switch detector is asked here; the folder trust question is handed out through
  // startup_dialogs.
  return decisions::codex_model_switch_shown(screen);
}

std::span<const StartupDialog> CodexHarness::startup_dialogs() const {
  return kCodexStartupDialogs;
}

}  // namespace tavrin::integrations::agents
