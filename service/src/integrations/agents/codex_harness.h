// The Codex CLI behind the agent harness: its screens, its nudge after a usage limit resets, and
// its one first-run dialog (the folder trust, answered with Enter).
#pragma once

#include "integrations/agents/agent_harness.h"

namespace tavrin::integrations::agents {

inline constexpr std::string_view kCodexLimitResetNudge =
    "Your usage limit has reset — continue the workflow exactly where you left off.";

class CodexHarness final : public AgentHarness {
 public:
  using AgentHarness::usage_limit;
  std::string_view harness_name() const override { return "codex"; }
  bool is_signed_out(std::string_view output) const override;
  std::optional<std::string> sign_in_screen(std::string_view screen) const override;
  std::optional<UsageLimitNotice> usage_limit(std::string_view screen, timefmt::Instant now,
                                              const timefmt::TimeZone& zone) const override;
  std::string_view limit_reset_nudge() const override { return kCodexLimitResetNudge; }
  bool is_busy(std::string_view screen) const override;
  // The rate-limit prompt that offers another model.
  bool is_blocking_dialog(std::string_view screen) const override;
  bool is_notice_awaiting_enter(std::string_view) const override { return false; }
  std::span<const StartupDialog> startup_dialogs() const override;
};

}  // namespace tavrin::integrations::agents
