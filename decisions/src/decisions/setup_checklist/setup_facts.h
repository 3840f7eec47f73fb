// The facts the set-up screen's page sends with every redraw: what it has seen of the voice
// model's download, the first screen's answer, the engine and browser checks and the steps it
// runs. Described once, for the strict reader of the command's argument and for the fixtures.
#pragma once

#include <optional>
#include <string>

#include "codec/describe.h"

namespace tavrin::decisions {

// The voice model's download while a spoken answer waits for it.
struct VoiceFact {
  std::optional<std::string> bytes_label;
  double fraction = 0;
};

// The first screen's answer. An array may stop before `has_clip`.
struct AnswerFact {
  std::optional<std::string> text;
  std::string origin;  // "typed", "spoken" or "transcribed"
  std::optional<double> seconds;
  bool has_clip = false;
};

// One verification result as the page keeps it.
struct CheckFact {
  std::optional<bool> ok;
  bool skipped = false;
  std::optional<std::string> message;
  std::optional<bool> reached_daemon;
};

// Every member may be absent: a plain boolean then reads false (null is refused for it), any
// other member none (null too). Seconds are measured by the page from a monotonic clock.
struct Facts {
  bool mic_granted = false;
  std::optional<bool> engine_chosen;  // none until the page has asked
  std::optional<AnswerFact> answer;
  std::optional<std::string> clip_read;
  std::optional<std::string> engine_kind;
  std::optional<CheckFact> engine_check;
  std::optional<CheckFact> browser_check;
  std::optional<bool> engine_when_browser_checked;
  bool browser_withheld = false;
  bool engine_check_running = false;
  bool browser_check_running = false;
  bool acceptance_owed = false;
  bool engine_choice_pressed = false;
  std::optional<std::string> install_run;
  std::optional<double> install_ago;
  std::optional<double> install_quiet_for;
  std::optional<bool> claude_installed;
  std::optional<std::string> signin_run;
  std::optional<double> signin_ago;
  std::optional<std::string> account_email;
  std::optional<double> checks_started_ago;
  std::optional<double> checks_ended_ago;
  std::optional<std::string> opened_by_hand;
  std::optional<std::string> collapsed_by_hand;
  std::optional<VoiceFact> voice;
};

template <class V>
void describe(V& v, VoiceFact& r) {
  v.record("VoiceFact");
  v(codec::field("bytes_label", r.bytes_label));
  v(codec::field("fraction", r.fraction));
}

template <class V>
void describe(V& v, AnswerFact& r) {
  v.record("AnswerFact");
  v(codec::field("text", r.text));
  v(codec::field("origin", r.origin));
  v(codec::field("seconds", r.seconds));
  v(codec::field("has_clip", r.has_clip).or_default());
}

template <class V>
void describe(V& v, CheckFact& r) {
  v.record("CheckFact");
  v(codec::field("ok", r.ok));
  v(codec::field("skipped", r.skipped).or_default());
  v(codec::field("message", r.message));
  v(codec::field("reached_daemon", r.reached_daemon));
}

template <class V>
void describe(V& v, Facts& r) {
  v.record("Facts");
  v(codec::field("mic_granted", r.mic_granted).or_default());
  v(codec::field("engine_chosen", r.engine_chosen));
  v(codec::field("answer", r.answer));
  v(codec::field("clip_read", r.clip_read));
  v(codec::field("engine_kind", r.engine_kind));
  v(codec::field("engine_check", r.engine_check));
  v(codec::field("browser_check", r.browser_check));
  v(codec::field("engine_when_browser_checked", r.engine_when_browser_checked));
  v(codec::field("browser_withheld", r.browser_withheld).or_default());
  v(codec::field("engine_check_running", r.engine_check_running).or_default());
  v(codec::field("browser_check_running", r.browser_check_running).or_default());
  v(codec::field("acceptance_owed", r.acceptance_owed).or_default());
  v(codec::field("engine_choice_pressed", r.engine_choice_pressed).or_default());
  v(codec::field("install_run", r.install_run));
  v(codec::field("install_ago", r.install_ago));
  v(codec::field("install_quiet_for", r.install_quiet_for));
  v(codec::field("claude_installed", r.claude_installed));
  v(codec::field("signin_run", r.signin_run));
  v(codec::field("signin_ago", r.signin_ago));
  v(codec::field("account_email", r.account_email));
  v(codec::field("checks_started_ago", r.checks_started_ago));
  v(codec::field("checks_ended_ago", r.checks_ended_ago));
  v(codec::field("opened_by_hand", r.opened_by_hand));
  v(codec::field("collapsed_by_hand", r.collapsed_by_hand));
  v(codec::field("voice", r.voice));
}

}  // namespace tavrin::decisions
