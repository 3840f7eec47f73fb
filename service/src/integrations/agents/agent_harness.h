// The agent engines behind one interface: what the service asks of a captured pane (signed out,
// usage limit, busy, narration, dialogs, notices) and the texts it types into a session. Both
// engines are stateless; the configured one is chosen again on every use.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codec/describe.h"
#include "decisions/terminal_text/usage_limits.h"
#include "models/app_features.h"

namespace tavrin::integrations::agents {

using decisions::UsageLimitNotice;

// Typed into a session that has not moved for ten minutes; the same for both engines.
inline constexpr std::string_view kStallNudge =
    "Your last step stopped moving for ten minutes — a request that never answered, or a turn that ended "
    "without "
    "asking or finishing — so it was interrupted. Carry on from where your notes say you are. If a sign-in "
    "has "
    "expired, ask for it again with a login card. If you are done, signal that you are done.";

// How a first-run dialog is answered: the trusting option of its menu, or Enter on the default.
enum class StartupAnswer { ChooseTrust = 0, PressEnter = 1 };

struct StartupDialog {
  std::string_view name;  // for log lines
  bool (*detect)(std::string_view screen);
  StartupAnswer answer;
};

class AgentHarness {
 public:
  virtual ~AgentHarness() = default;
  virtual std::string_view harness_name() const = 0;
  // A one-shot run's output says the engine is not signed in.
  virtual bool is_signed_out(std::string_view output) const = 0;
  // The pane shows the engine's own sign-in screen or credential refusal (sign_in_screens.h):
  // the line that says so. Text the person or a tool wrote never counts.
  virtual std::optional<std::string> sign_in_screen(std::string_view screen) const = 0;
  // Reset times are read in `zone` relative to `now`; the one-argument form uses the clock and
  // the machine's zone.
  virtual std::optional<UsageLimitNotice> usage_limit(std::string_view screen, timefmt::Instant now,
                                                      const timefmt::TimeZone& zone) const = 0;
  std::optional<UsageLimitNotice> usage_limit(std::string_view screen) const;
  virtual std::string_view limit_reset_nudge() const = 0;
  virtual bool is_busy(std::string_view screen) const = 0;
  std::optional<std::string> last_narration(std::string_view screen) const;
  // A dialog of the engine's own covers the input; Escape dismisses it.
  virtual bool is_blocking_dialog(std::string_view screen) const = 0;
  // A notice that only needs Enter.
  virtual bool is_notice_awaiting_enter(std::string_view screen) const = 0;
  std::string_view stall_nudge() const { return kStallNudge; }
  virtual std::span<const StartupDialog> startup_dialogs() const = 0;
};

// The harness of an engine, and of the configured one (Claude Code when the configuration
// cannot be loaded).
const AgentHarness& harness_for(models::AgentHarnessKind kind);
const AgentHarness& configured_harness();

// The session option in which the service records the engine a session runs, as engine_word
// writes it: a pane is read by the engine that draws it, whatever is configured now.
inline constexpr std::string_view kSessionEngineOption = "@qbl-engine";
// "claude" or "codex".
std::string_view engine_word(models::AgentHarnessKind kind);
// The harness of the engine `recorded` names; the configured one for a session with no record
// (one made by an older service, or by another program).
const AgentHarness& session_harness(std::string_view recorded);

// A round parked on a usage limit, as the sessions view shows it.
struct SessionLimit {
  std::string session;
  std::string message;
  std::optional<std::string> resets_at;  // RFC 3339 with the local offset; null when unread
  std::string detected_at;               // RFC 3339 in UTC, "+00:00"
  bool operator==(const SessionLimit&) const = default;
};

template <class V>
void describe(V& v, SessionLimit& r) {
  using codec::field;
  v.record("SessionLimit");
  v(field("session", r.session));
  v(field("message", r.message));
  v(field("resets_at", r.resets_at));
  v(field("detected_at", r.detected_at));
}

SessionLimit session_limit(std::string session, const UsageLimitNotice& notice, timefmt::Instant detected_at);

}  // namespace tavrin::integrations::agents
