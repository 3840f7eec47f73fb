// Whether the agent engine can work: installed, set up and signed in, from the service's tool
// list (GET /prerequisites) and the agent's own files (GET /agent/setup-state). First run's
// engine step polls the whole step view; the home screens poll the gate, one sentence that says
// why a close cannot start. Without a service nothing is known; a service that refuses fails them.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "decisions/i18n/catalog_table.h"
#include "decisions/i18n/locale.h"

namespace tavrin::desktop {

// One entry of the tool list: each field the entry's string of that key, else empty.
struct Tool {
  std::string id;
  std::string label;
  std::string status;  // "missing" and "installed" are the words looked for
  std::string install_hint;
};

// The agent's files; known only when the reply holds all three booleans.
struct SetupState {
  bool file_present = false;
  bool onboarding_complete = false;
  bool oauth_present = false;
};

struct PlanInstall {
  std::vector<std::string> labels;
  std::string command;  // the trimmed hints joined with "; "
};
struct PlanDamaged {
  std::vector<std::string> labels;
};
struct PlanUnknown {};
struct PlanReady {};
struct PlanSignin {};
using InstallPlan = std::variant<PlanInstall, PlanDamaged, PlanUnknown, PlanReady, PlanSignin>;

// The tools of a GET /prerequisites reply (an object whose `tools` is an array; an element that
// is no object is a tool with empty fields); none for a failed request or any other reply.
std::optional<std::vector<Tool>> read_tool_list(const Result<std::string>& reply);
// The state of a GET /agent/setup-state reply; none unless all three flags are booleans.
std::optional<SetupState> read_setup_state(const Result<std::string>& reply);

// Missing tools (status exactly "missing") with a non-blank hint make `install` (the others are
// left out); missing tools without any hint make `damaged`. Nothing missing: unknown state (or
// no tool list at all) `unknown`, onboarding and sign-in both done `ready`, else `signin`.
InstallPlan install_plan(const std::optional<std::vector<Tool>>& tools,
                         const std::optional<SetupState>& state);

// How the last install step ended: its exit status and the last lines it showed.
struct InstallEnded {
  std::optional<int> exit_status;  // none when it is not known
  std::vector<std::string> last_lines;
  bool offline = false;  // it failed for want of a network (sessions::step_failed_offline)
};

// The engine step's view: `kind`, `line`, `command`, `lead` (while the install runs),
// `lead_ahead` (what it will install, until it runs), `expect_silence`, `still_missing`,
// `done`, `may_skip`, `claude_installed` (null without a tool list), `login_command` and
// `install_failed`: null, or, while the engine is still to install after an install step ended,
// {`line` (why it is still missing), `exit_status` (null when not known), `lines` (the step's own,
// as it printed them), `offline` (the plain words for a machine with no connection, or null)}.
// Its texts, not its command lines nor the step's lines, worded for the harness (`codex`).
nlohmann::json engine_step_view(const std::optional<std::vector<Tool>>& tools,
                                const std::optional<SetupState>& state, bool codex,
                                const decisions::UiLocale& locale,
                                const std::optional<InstallEnded>& install_ended = std::nullopt);

// The gate: `can_run`, `line` (one fixed English sentence, worded for the harness, or null),
// `needs_signin`, and `install_command` when the engine is not installed; then, when an install
// step already ended, `install_failed`: {`line` (why it is still missing, fixed English),
// `exit_status` (null when not known), `lines`, `offline` (as in the step's view, in English)}.
nlohmann::json engine_gate_view(const std::optional<std::vector<Tool>>& tools,
                                const std::optional<SetupState>& state, bool codex,
                                const std::optional<InstallEnded>& install_ended = std::nullopt);

// The two views for the current vault, asked of its service (each request within 5 s). Without
// the service's port file nothing is asked and nothing is known; a request that fails (no answer,
// an error status, a refusal) fails the view with the service's words, so a page never shows a
// refused answer as an ordinary state.
Result<nlohmann::json> engine_step(const std::optional<std::string>& page_locale);
Result<nlohmann::json> engine_gate();

}  // namespace tavrin::desktop
