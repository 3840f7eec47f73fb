// Claude Code behind the agent harness: its screens, its nudge after a usage limit resets, and
// the first-run dialogs it can show right after launch (the theme picker, the folder trust).
#pragma once

#include "integrations/agents/agent_harness.h"

namespace tavrin::integrations::agents {

inline constexpr std::string_view kClaudeLimitResetNudge =
    "Your Claude usage limit has reset — continue the workflow exactly where you left off.";

class ClaudeCodeHarness final : public AgentHarness {
 public:
  using AgentHarness::usage_limit;
  // "claude-code"; also the harness assumed when the configuration cannot be read.
  std::string_view harness_name() const override { return "claude-code"; }
  bool is_signed_out(std::string_view output) const override;
  std::optional<std::string> sign_in_screen(std::string_view screen) const override;
  std::optional<UsageLimitNotice> usage_limit(std::string_view screen, timefmt::Instant now,
                                              const timefmt::TimeZone& zone) const override;
  std::string_view limit_reset_nudge() const override { return kClaudeLimitResetNudge; }
  bool is_busy(std::string_view screen) const override;
  bool is_blocking_dialog(std::string_view screen) const override;
  // The auto-mode billing notice.
  bool is_notice_awaiting_enter(std::string_view screen) const override;
  std::span<const StartupDialog> startup_dialogs() const override;
};

}  // namespace tavrin::integrations::agents
