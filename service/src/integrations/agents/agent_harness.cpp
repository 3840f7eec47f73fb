/*
 * Chooses the engine object that reads a session's screen, and turns a usage limit notice into the
 * record shown for a session. Lookups by recorded word or by configuration all end in harness_for.
 * It returns references to two shared constant objects, so callers never own or free them.
 */
#include "integrations/agents/agent_harness.h"

#include "decisions/terminal_text/agent_screens.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/claude_harness.h"
#include "integrations/agents/codex_harness.h"
#include "time/rfc3339.h"

namespace tavrin::integrations::agents {

std::optional<UsageLimitNotice> AgentHarness::usage_limit(std::string_view screen) const {
  return usage_limit(screen, timefmt::now(), timefmt::TimeZone::local());
}

std::optional<std::string> AgentHarness::last_narration(std::string_view screen) const {
  return decisions::last_narration_line(screen);
}

const AgentHarness& harness_for(models::AgentHarnessKind kind) {
  // Function-local statics are built once, on first use, even with several threads calling.
  static const ClaudeCodeHarness claude;
  static const CodexHarness codex;
  if (kind == models::AgentHarnessKind::codex) return codex;
  return claude;
}

const AgentHarness& configured_harness() {
  return harness_for(configured_harness_driver());
}

std::string_view engine_word(models::AgentHarnessKind kind) {
  return kind == models::AgentHarnessKind::codex ? "codex" : "claude";
}

const AgentHarness& session_harness(std::string_view recorded) {
  // The word must match exactly; an empty or unknown one falls through to the configured engine.
  for (const auto kind : {models::AgentHarnessKind::claude, models::AgentHarnessKind::codex})
    if (recorded == engine_word(kind)) return harness_for(kind);
  return configured_harness();
}

SessionLimit session_limit(std::string session, const UsageLimitNotice& notice,
                           timefmt::Instant detected_at) {
  SessionLimit limit{std::move(session), notice.message, std::nullopt,
                     timefmt::config_timestamp_text(detected_at)};
  // Without a reset time the field stays null. Otherwise the notice's own offset is kept, and
  // fractions of a second are left out.
  if (notice.resets_at)
    limit.resets_at = timefmt::format_rfc3339(notice.resets_at->instant(), notice.resets_at->offset_seconds,
                                              {timefmt::FractionDigits::none});
  return limit;
}

}  // namespace tavrin::integrations::agents
