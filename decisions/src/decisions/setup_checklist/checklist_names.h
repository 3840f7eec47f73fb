// The set-up screen's vocabularies: the gates, their states, the self-checks, what the funding
// step needs, how the browser check stands for the hand-over, a row's step state and the first
// run's phases. The view, the report line and the page share the wire names.
#pragma once

#include <optional>
#include <string_view>

namespace tavrin::decisions {

// In their fixed order. This screen shows engine, funding (the AI account: which engine and who
// pays for it) and checks; the other two are gates of other platforms' screens.
enum class Gate { microphone, full_disk_access, engine, funding, checks };
// settled: nothing left to do; open: asks the person; waiting: not known yet.
enum class GateState { settled, open, waiting };
enum class CheckKind { engine, browser, photos };
enum class Remedy { sign_in, local_model, waiting_on_engine, unanswered, checking, none };
enum class BrowserVerdict { unknown, passed, withheld, failed, not_tried, not_part };
// waiting_for_you: a sign-in session runs and waits for the person.
enum class StepState { idle, running, done, ended, waiting_for_you };
// The set-up screen hands over with question, setup or working; read_back is the page's own.
enum class NextPhase { question, setup, read_back, working };

// "microphone", "full_disk_access", "engine", "funding", "checks".
std::string_view gate_wire_name(Gate gate);
// "engine", "browser", "photos".
std::string_view check_kind_wire_name(CheckKind kind);
// "sign_in", "local_model", "waiting_on_engine", "unanswered", "checking", "none".
std::string_view remedy_wire_name(Remedy remedy);
// "unknown", "passed", "withheld", "failed", "not_tried", "not_part".
std::string_view browser_verdict_wire_name(BrowserVerdict verdict);
// "question", "setup", "readBack", "working".
std::string_view next_phase_wire_name(NextPhase phase);

// The gate a wire name names exactly (case counts); none for any other text.
std::optional<Gate> parse_gate_name(std::string_view name);

}  // namespace tavrin::decisions
