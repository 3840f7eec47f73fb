// The set-up screen's rules. From the page's facts and the configured Claude back end: which
// gates are settled, which ask the person and which are still being found out, what the funding
// step needs, how the self-checks stand, each row's step and clock, and which phase comes next.
// Pure and stateless: every redraw recomputes it all (checklist_view.h builds the screen from it).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "decisions/setup_checklist/checklist_names.h"
#include "decisions/setup_checklist/setup_facts.h"
#include "decisions/using_the_app/edition.h"

namespace tavrin::decisions {

enum class EnginePresence { present, absent, unknown };
enum class CheckOutcome { passed, failed, unknown };

// What the rules read of the facts and the back end.
struct SetupDerived {
  // present for `engine_kind` "ready" and "signin", absent for "install" and "damaged".
  EnginePresence engine = EnginePresence::unknown;
  // From a check fact's `ok`; a missing fact is unknown.
  CheckOutcome engine_check = CheckOutcome::unknown;
  CheckOutcome browser_check = CheckOutcome::unknown;
  // The engine check's fact says the service never answered (`reached_daemon` false).
  bool engine_unanswered = false;
  bool backend_set = false;  // the back end is not blank
  bool local_model = false;  // the back end is exactly "ollama_local"
  bool engine_choice_pressed = false;
  bool browser_withheld = false;
  bool engine_check_running = false;
  bool browser_check_running = false;
  bool acceptance_owed = false;
};

SetupDerived derive_setup_facts(const Facts& facts, std::string_view backend);

// The edition's self-checks in order: none for Sorvel; engine, then browser unless withheld, for
// the others; Tavrin and Kovrix add photos when asked for.
std::vector<CheckKind> edition_checks(Edition edition, bool browser_withheld, bool photos);

// The gate's state. The microphone and Full Disk Access never block this screen: settled.
GateState gate_state(Gate gate, const SetupDerived& derived, Edition edition = kThisEdition);

// The step of a gate row as the view draws it: its state, its clock in seconds (a
// missing clock is 0) and, for the engine, how long the installer has been quiet.
struct RowStep {
  StepState state = StepState::idle;
  double clock = 0;
  std::optional<double> quiet_clock;
  bool waits_on_engine = false;  // the funding row, until the engine is here
};

struct SetupModel {
  SetupDerived derived;
  // The edition's checks as the rows, counts and checks gate take them (browser_withheld, no
  // photos).
  std::vector<CheckKind> checks;
  // Each in gate order over engine, funding, checks; the checks gate only when the edition runs
  // a self-check.
  std::vector<Gate> settled, open, waiting;
  std::optional<Gate> active;    // the first open gate
  std::optional<Gate> expanded;  // may name a gate without a row, which then expands nothing
  Remedy remedy = Remedy::none;
  int checks_total = 0;
  int checks_done = 0;
  int checks_failed = 0;  // failed, and neither skipped nor running
  BrowserVerdict browser = BrowserVerdict::unknown;
  RowStep engine_row, funding_row, checks_row;
  bool engine_stalled = false;
  NextPhase next_phase = NextPhase::question;
  bool answer_present = false;
  bool ready = false;  // no active gate
};

// The quiet time from which a running install counts as stalled.
inline constexpr double kInstallStallSeconds = 180;

SetupModel setup_checklist_model(const Facts& facts, std::string_view backend,
                                 Edition edition = kThisEdition);

}  // namespace tavrin::decisions
