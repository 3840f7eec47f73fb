/*
 * Works out the state of the set-up screen from one set of facts. setup_checklist_model first
 * reduces the facts and the back end to SetupDerived, which the gate, remedy and check rules read,
 * and then sorts the shown gates into settled, open and waiting. The first open gate becomes the
 * active one. The rows come after that, because the checks row reads the counts and the remedy
 * already placed in the model. Unknown is kept apart from failed, so a result that is not in yet
 * can leave a gate waiting instead of asking the person to act.
 */
#include "decisions/setup_checklist/checklist_model.h"

#include <algorithm>

#include "decisions/setup_checklist/checklist_texts.h"
#include "text/trim.h"

namespace tavrin::decisions {

namespace {

// An `ok` of null is as unknown as a missing check; neither may pass for a failure.
CheckOutcome check_outcome(const std::optional<CheckFact>& check) {
  if (!check || !check->ok) return CheckOutcome::unknown;
  return *check->ok ? CheckOutcome::passed : CheckOutcome::failed;
}

bool has_check(const std::vector<CheckKind>& checks, CheckKind kind) {
  return std::find(checks.begin(), checks.end(), kind) != checks.end();
}

CheckOutcome outcome_of(CheckKind kind, const SetupDerived& d) {
  switch (kind) {
    case CheckKind::engine:
      return d.engine_check;
    case CheckKind::browser:
      // Withheld wins over a stored result, so an old browser failure cannot keep the checks gate
      // open.
      return d.browser_withheld ? CheckOutcome::passed : d.browser_check;
    case CheckKind::photos:
      // No photos result reaches this screen.
      return CheckOutcome::unknown;
  }
  return CheckOutcome::unknown;
}

GateState checks_gate_state(const SetupDerived& d, Edition edition) {
  // Photos stay out: their outcome is always unknown here and would keep this gate from ever
  // settling.
  const std::vector<CheckKind> checks = edition_checks(edition, d.browser_withheld, false);
  bool unknown = false;
  bool all_passed = true;
  // A kind the edition does not run counts as passed, so only the listed ones matter.
  for (CheckKind kind : checks) {
    const CheckOutcome outcome = outcome_of(kind, d);
    unknown = unknown || outcome == CheckOutcome::unknown;
    all_passed = all_passed && outcome == CheckOutcome::passed;
  }
  // An unknown outcome is looked at before a failed one. With the engine failed, the browser
  // unknown and nothing running or owed, the gate waits; once the browser result is in, the
  // failure opens it. An empty list settles the gate.
  if (unknown)
    return d.engine_check_running || d.browser_check_running || d.acceptance_owed ? GateState::open
                                                                                  : GateState::waiting;
  return all_passed ? GateState::settled : GateState::open;
}

// The first rule that applies wins. A passed check needs no remedy, even with a local model, and
// sign_in is left for an engine that is present and whose check failed without being marked
// unanswered.
Remedy funding_remedy(const SetupDerived& d) {
  if (d.engine_check == CheckOutcome::passed) return Remedy::none;
  if (d.local_model) return Remedy::local_model;
  if (d.engine_unanswered) return Remedy::unanswered;
  if (d.engine != EnginePresence::present) return Remedy::waiting_on_engine;
  if (d.engine_check == CheckOutcome::unknown) return Remedy::checking;
  return Remedy::sign_in;
}

BrowserVerdict browser_verdict(const Facts& facts, const SetupDerived& d, Edition edition) {
  // Asks with withheld set to false, so a withheld browser is reported as withheld below and not
  // as missing from the edition.
  if (!has_check(edition_checks(edition, false, true), CheckKind::browser)) return BrowserVerdict::not_part;
  if (d.browser_withheld) return BrowserVerdict::withheld;
  switch (d.browser_check) {
    case CheckOutcome::unknown:
      return BrowserVerdict::unknown;
    case CheckOutcome::passed:
      return BrowserVerdict::passed;
    case CheckOutcome::failed:
      break;
  }
  // Skipped because the engine was missing then, and the engine is here now: worth a new try.
  const bool skipped_before_engine = facts.browser_check && facts.browser_check->skipped &&
                                     d.engine == EnginePresence::present &&
                                     facts.engine_when_browser_checked != true;
  // A missing `engine_when_browser_checked` counts as the engine not being there, which gives
  // not_tried.
  return skipped_before_engine ? BrowserVerdict::not_tried : BrowserVerdict::failed;
}

RowStep engine_row_step(const Facts& facts) {
  // Any other `install_run`, or none, leaves the row idle.
  RowStep row;
  row.clock = facts.install_ago.value_or(0);
  row.quiet_clock = facts.install_quiet_for;
  if (facts.install_run == "running") row.state = StepState::running;
  if (facts.install_run == "finished") row.state = StepState::ended;
  return row;
}

RowStep funding_row_step(const Facts& facts, const SetupDerived& d, Remedy remedy) {
  RowStep row;
  row.clock = facts.signin_ago.value_or(0);
  switch (remedy) {
    case Remedy::sign_in:
      // This remedy means the engine check failed, so an ended sign-in shows as running while that
      // check is repeated. A run value other than "not_started" and "ended" means the person still
      // has to act.
      if (!facts.signin_run || *facts.signin_run == "not_started")
        row.state = StepState::idle;
      else if (*facts.signin_run == "ended")
        row.state = d.engine_check_running ? StepState::running : StepState::ended;
      else
        row.state = StepState::waiting_for_you;
      break;
    case Remedy::checking:
      row.state = StepState::running;
      break;
    case Remedy::none:
      row.state = StepState::done;
      break;
    case Remedy::unanswered:
    case Remedy::local_model:
    case Remedy::waiting_on_engine:
      row.state = StepState::idle;
      break;
  }
  // With no answer from the service, waiting on the engine would hide what is wrong.
  row.waits_on_engine = d.engine != EnginePresence::present && remedy != Remedy::unanswered;
  return row;
}

// Needs `derived`, `remedy` and the counts in `m` filled in first. Remedy none means the engine
// check passed, so a failure counted here is the browser's.
RowStep checks_row_step(const Facts& facts, const SetupModel& m) {
  RowStep row;
  if (m.checks_failed != 0 && m.derived.engine == EnginePresence::present && m.remedy == Remedy::none)
    row.state = StepState::ended;
  else if (facts.engine_check_running || facts.browser_check_running)
    row.state = StepState::running;
  // Only an ended row counts from the end of the checks; an idle one uses the start, as a running
  // one does.
  row.clock = (row.state == StepState::ended ? facts.checks_ended_ago : facts.checks_started_ago).value_or(0);
  return row;
}

bool install_stalled(const Facts& facts, const SetupDerived& d) {
  if (facts.install_run != "running" || d.engine == EnginePresence::present || facts.claude_installed == true)
    return false;
  // The quiet time wins even when it is shorter: 10 seconds of quiet in a 900-second install is no
  // stall.
  const double quiet = facts.install_quiet_for ? *facts.install_quiet_for : facts.install_ago.value_or(0);
  return quiet >= kInstallStallSeconds;
}

NextPhase next_phase(const Facts& facts) {
  if (!facts.answer) return NextPhase::question;
  // Text comes before the clip, so a failed reading no longer matters once there are words.
  if (has_visible_text(facts.answer->text)) return NextPhase::working;
  if (facts.answer->has_clip && facts.clip_read != "failed") return NextPhase::setup;
  return NextPhase::question;
}

}  // namespace

SetupDerived derive_setup_facts(const Facts& facts, std::string_view backend) {
  SetupDerived d;
  if (facts.engine_kind == "ready" || facts.engine_kind == "signin") d.engine = EnginePresence::present;
  if (facts.engine_kind == "install" || facts.engine_kind == "damaged") d.engine = EnginePresence::absent;
  d.engine_check = check_outcome(facts.engine_check);
  d.browser_check = check_outcome(facts.browser_check);
  // A missing `reached_daemon` counts as reached.
  d.engine_unanswered = facts.engine_check && facts.engine_check->reached_daemon == false;
  d.backend_set = !text::trim(backend).empty();
  // Compared untrimmed, unlike the line above: " ollama_local" is set but is not the local model.
  d.local_model = backend == "ollama_local";
  d.engine_choice_pressed = facts.engine_choice_pressed;
  d.browser_withheld = facts.browser_withheld;
  d.engine_check_running = facts.engine_check_running;
  d.browser_check_running = facts.browser_check_running;
  d.acceptance_owed = facts.acceptance_owed;
  return d;
}

std::vector<CheckKind> edition_checks(Edition edition, bool browser_withheld, bool photos) {
  if (edition == Edition::sorvel) return {};
  std::vector<CheckKind> checks{CheckKind::engine};
  if (!browser_withheld) checks.push_back(CheckKind::browser);
  if (photos && (edition == Edition::tavrin || edition == Edition::kovrix))
    checks.push_back(CheckKind::photos);
  return checks;
}

GateState gate_state(Gate gate, const SetupDerived& d, Edition edition) {
  switch (gate) {
    case Gate::microphone:
    case Gate::full_disk_access:
      return GateState::settled;
    case Gate::engine:
      if (d.engine == EnginePresence::present) return GateState::settled;
      return d.engine == EnginePresence::absent ? GateState::open : GateState::waiting;
    case Gate::funding:
      // A blank back end keeps funding open whatever the check says, so it is tested first.
      if (!d.backend_set) return GateState::open;
      if (d.engine_check == CheckOutcome::passed) return GateState::settled;
      if (d.engine_check == CheckOutcome::failed) return GateState::open;
      return d.engine_choice_pressed ? GateState::open : GateState::waiting;
    case Gate::checks:
      return checks_gate_state(d, edition);
  }
  return GateState::waiting;
}

SetupModel setup_checklist_model(const Facts& facts, std::string_view backend, Edition edition) {
  SetupModel m;
  m.derived = derive_setup_facts(facts, backend);
  const SetupDerived& d = m.derived;
  m.checks = edition_checks(edition, d.browser_withheld, false);

  // Only an engine known not to be chosen keeps funding open; null is "not asked yet".
  const bool not_chosen = facts.engine_chosen == false;
  std::vector<Gate> shown{Gate::engine, Gate::funding};
  // Asked for at its fullest, the list is empty only for an edition that runs no checks at all,
  // and the gate is then not shown.
  if (!edition_checks(edition, false, true).empty()) shown.push_back(Gate::checks);
  for (Gate gate : shown) {
    GateState state = gate_state(gate, d, edition);
    if (gate == Gate::funding && not_chosen) state = GateState::open;
    (state == GateState::settled ? m.settled : state == GateState::open ? m.open : m.waiting).push_back(gate);
  }
  if (!m.open.empty()) m.active = m.open.front();
  const std::optional<Gate> by_hand =
      facts.opened_by_hand ? parse_gate_name(*facts.opened_by_hand) : std::nullopt;
  m.expanded = by_hand ? by_hand : m.active;
  // Collapsing counts only for the gate that would be expanded; the name of another gate changes
  // nothing.
  if (m.expanded && facts.collapsed_by_hand && parse_gate_name(*facts.collapsed_by_hand) == m.expanded)
    m.expanded.reset();

  m.remedy = funding_remedy(d);
  for (CheckKind kind : m.checks) {
    const CheckOutcome outcome = outcome_of(kind, d);
    // `m.checks` never holds photos, so a kind other than engine is the browser.
    const std::optional<CheckFact>& fact =
        kind == CheckKind::engine ? facts.engine_check : facts.browser_check;
    const bool running = kind == CheckKind::engine ? d.engine_check_running : d.browser_check_running;
    ++m.checks_total;
    if (outcome == CheckOutcome::passed) ++m.checks_done;
    if (outcome == CheckOutcome::failed && !(fact && fact->skipped) && !running) ++m.checks_failed;
  }
  m.browser = browser_verdict(facts, d, edition);
  m.engine_row = engine_row_step(facts);
  m.funding_row = funding_row_step(facts, d, m.remedy);
  m.checks_row = checks_row_step(facts, m);
  m.engine_stalled = install_stalled(facts, d);
  m.next_phase = next_phase(facts);
  m.answer_present = facts.answer.has_value();
  // Waiting gates do not hold this back: with a back end set, empty facts leave engine and funding
  // waiting, nothing open and `ready` true.
  m.ready = !m.active;
  return m;
}

}  // namespace tavrin::decisions
