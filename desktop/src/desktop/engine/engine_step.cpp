/*
 * The service's tool list and setup state are read into optionals, where none means unknown, and
 * install_plan turns them into one of five plans. The step view and the gate view each render such
 * a plan as JSON for the page, adding how the last install ended while a tool can still be
 * installed. The view functions take all they need as arguments; engine_step and engine_gate at
 * the end do the fetching. A failed request ends those two with an error, while a missing port or
 * an unreadable reply just leaves the facts unknown.
 */
#include "desktop/engine/engine_step.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_members.h"
#include "codec/json_read.h"
#include "decisions/i18n/screen_text.h"
#include "decisions/setup_checklist/checklist_texts.h"
#include "decisions/wording/small_texts.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/engine/engine_account.h"
#include "desktop/first_run_files.h"
#include "desktop/sessions/step_outcome.h"
#include "text/trim.h"

namespace tavrin::desktop {

namespace {

using decisions::UiLocale;
using json = nlohmann::json;

// A first-run line: the catalog's text worded for a PC and filled; empty without a text.
std::string firstrun_line(std::string_view key, const std::vector<decisions::PlaceholderPair>& args,
                          const UiLocale& locale) {
  // A missing text gives an empty line here, while the texts fetched with i18n_text_or_marker get
  // a marker instead.
  auto text = decisions::i18n_text_for_pc("firstrun", key, locale);
  return text ? decisions::fill_placeholders(*text, args) : std::string();
}

// The separators come from the catalog with English fallbacks: one between items, one for a list
// of exactly two and one before the last item of a longer list.
std::string install_list_text(const std::vector<std::string>& labels, const UiLocale& locale) {
  const auto& table = decisions::build_i18n_catalog_table();
  return decisions::list_in_words(
      labels, decisions::find_text_or(table, "sessions", "install_list_separator", locale, ", "),
      decisions::find_text_or(table, "sessions", "install_list_two", locale, " and "),
      decisions::find_text_or(table, "sessions", "install_list_end", locale, " and "));
}

// The install session's lead-in: what it installs, then that it can be watched. Before the
// install runs (`ahead`), what is about to be installed, and that nothing has started.
std::string install_lead(const std::vector<std::string>& labels, const UiLocale& locale, bool ahead = false) {
  // The texts for one and for many use different placeholders, `tool` and `list`. An empty list
  // would take the text for many, but the callers pass the labels of a PlanInstall, which has at
  // least one.
  const char* one = ahead ? "install_ahead_one" : "install_lead_one";
  const char* many = ahead ? "install_ahead_many" : "install_lead_many";
  const std::string what =
      labels.size() == 1 ? decisions::i18n_text_or_marker("sessions", one, {{"tool", labels.front()}}, locale)
                         : decisions::i18n_text_or_marker(
                               "sessions", many, {{"list", install_list_text(labels, locale)}}, locale);
  // The suffix about watching is left out before the install, when there is no session to watch
  // yet.
  if (ahead) return what;
  return what + decisions::i18n_text_or_marker("firstrun", "engine_watch_suffix", {}, locale);
}

// The gate's sentences are fixed English, as the home screens show them.
constexpr std::string_view kNotInstalled =
    "Claude Code is not installed on this PC, so a close cannot start.";
// These sentences name Claude Code even when Codex is the engine; engine_gate_view passes them
// through text_for_agent_harness before they reach the page.
constexpr std::string_view kNeverRun = "Claude Code has not run on this PC yet, so a close cannot start.";
constexpr std::string_view kSetupUnfinished =
    "Claude Code has not finished its own setup, so a close cannot start.";
constexpr std::string_view kNotSignedIn = "Claude Code is not signed in, so a close cannot start.";

}  // namespace

// None means the list is unknown, which differs from an empty list: install_plan can go on to the
// setup state with an empty list but not without one.
std::optional<std::vector<Tool>> read_tool_list(const Result<std::string>& reply) {
  auto object = daemon_reply_object(reply);
  if (!object) return std::nullopt;
  auto tools = object->find("tools");
  if (tools == object->end() || !tools->is_array()) return std::nullopt;
  std::vector<Tool> out;
  // An entry lacking a member is kept with an empty string in its place. An empty status does not
  // equal "missing", so such an entry asks for no install.
  for (const json& entry : *tools)
    out.push_back({codec::text_member(entry, "id").value_or(""),
                   codec::text_member(entry, "label").value_or(""),
                   codec::text_member(entry, "status").value_or(""),
                   codec::text_member(entry, "install_hint").value_or("")});
  return out;
}

// All three flags must be present and boolean. One bad member makes the whole state unknown,
// rather than passing for a false that would send the person to sign in.
std::optional<SetupState> read_setup_state(const Result<std::string>& reply) {
  auto object = daemon_reply_object(reply);
  if (!object) return std::nullopt;
  bool flags[3];
  const char* keys[3] = {"file_present", "onboarding_complete", "oauth_present"};
  for (int i = 0; i < 3; ++i) {
    auto it = object->find(keys[i]);
    if (it == object->end() || !it->is_boolean()) return std::nullopt;
    flags[i] = it->get<bool>();
  }
  // The values are placed by position, so the key order above must match the order of the fields
  // in SetupState.
  return SetupState{flags[0], flags[1], flags[2]};
}

// The first match wins: unknown tools, something installable, something missing without a hint,
// unknown state, ready, and last sign-in. Missing tools thus come before any question of signing
// in.
InstallPlan install_plan(const std::optional<std::vector<Tool>>& tools,
                         const std::optional<SetupState>& state) {
  if (!tools) return PlanUnknown{};
  PlanInstall install;
  PlanDamaged damaged;
  std::vector<std::string> hints;
  for (const Tool& tool : *tools) {
    if (tool.status != "missing") continue;
    // Every missing tool is noted here, with or without a hint, but the list is used only if none
    // of them can be installed.
    damaged.labels.push_back(tool.label);
    const std::string_view hint = text::trim(tool.install_hint);
    // A hint of blanks alone counts as none, so it cannot put an empty command into the joined
    // line.
    if (hint.empty()) continue;
    install.labels.push_back(tool.label);
    hints.emplace_back(hint);
  }
  if (!install.labels.empty()) {
    // Hints `a` and `b` become `a; b`. With the semicolon a shell runs the second command even if
    // the first one fails. A missing tool without a hint is left out of both the labels and the
    // command.
    install.command = fmt::format("{}", fmt::join(hints, "; "));
    return install;
  }
  if (!damaged.labels.empty()) return damaged;
  if (!state) return PlanUnknown{};
  // A sign-in without finished onboarding, or the reverse, is not ready; both flags are needed.
  // Whether the file is present plays no part here.
  if (state->onboarding_complete && state->oauth_present) return PlanReady{};
  return PlanSignin{};
}

// The plain words for an install that could not reach the internet; null otherwise.
json offline_words(const InstallEnded& ended, bool codex, const UiLocale& locale) {
  // The null goes straight into the view, so the page finds the `offline` member either way.
  if (!ended.offline) return nullptr;
  return decisions::text_for_agent_harness(
      codex, decisions::i18n_text_or_marker("firstrun", "engine_install_offline",
                                            {{"why", std::string(decisions::kNoInternetWords)}}, locale));
}

json engine_step_view(const std::optional<std::vector<Tool>>& tools, const std::optional<SetupState>& state,
                      bool codex, const UiLocale& locale, const std::optional<InstallEnded>& install_ended) {
  const InstallPlan plan = install_plan(tools, state);
  // Indexed by the plan's position in the InstallPlan variant, so the names must stay in the order
  // of its alternatives; reordering one alone would mislabel plans without a compile error.
  static constexpr const char* kKinds[] = {"install", "damaged", "unknown", "ready", "signin"};
  json view;
  view["kind"] = kKinds[plan.index()];
  // The members start as null so that every kind of plan yields the same set of keys; the branches
  // below fill in those that apply.
  view["line"] = nullptr;
  view["command"] = nullptr;
  view["lead"] = nullptr;
  view["lead_ahead"] = nullptr;
  view["still_missing"] = nullptr;
  if (const auto* install = std::get_if<PlanInstall>(&plan)) {
    view["line"] =
        firstrun_line(install->labels.size() == 1 ? "win_engine_install_one" : "win_engine_install_many",
                      {{"tools", decisions::settled_list_text(install->labels, locale)}}, locale);
    view["lead"] = install_lead(install->labels, locale);
    // Both leads are sent at once, so the page can show the one for before the install and then
    // the other without asking again.
    view["lead_ahead"] = install_lead(install->labels, locale, true);
    view["still_missing"] = decisions::i18n_text_or_marker(
        "firstrun", "engine_still_missing", {{"list", fmt::format("{}", fmt::join(install->labels, ", "))}},
        locale);
  } else if (const auto* damaged = std::get_if<PlanDamaged>(&plan)) {
    view["line"] = firstrun_line(
        "win_engine_damaged",
        {{"tools", decisions::settled_list_text(damaged->labels, locale)}, {"app", "Quobel"}}, locale);
  } else if (std::holds_alternative<PlanSignin>(plan)) {
    view["line"] = firstrun_line("win_engine_signin", {}, locale);
  }
  view["expect_silence"] = decisions::i18n_text_or_marker("sessions", "install_expect_silence", {}, locale);
  view["done"] = std::holds_alternative<PlanReady>(plan);
  // Skipping is refused only where the person has something to do, an install or a sign-in.
  // Damaged, unknown and ready may be skipped.
  view["may_skip"] = !std::holds_alternative<PlanInstall>(plan) && !std::holds_alternative<PlanSignin>(plan);
  // There are three answers: null when the tool list is unknown, otherwise true or false.
  json installed = nullptr;
  if (tools) {
    // Despite its name, `claude_installed` follows the engine in use: with Codex the entry looked
    // for is `codex`.
    const std::string_view engine = codex ? "codex" : "claude";
    bool found = false;
    for (const Tool& tool : *tools) found = found || (tool.id == engine && tool.status == "installed");
    installed = found;
  }
  view["claude_installed"] = installed;
  // This rewords what the view holds so far, so its place matters: members set below must be
  // worded for the engine on their own.
  decisions::adapt_view_to_agent_harness(view, std::nullopt, codex);
  // Command lines are set after the rewording: a folder named "Claude" in a hint stays a folder.
  if (const auto* install = std::get_if<PlanInstall>(&plan)) view["command"] = install->command;
  view["login_command"] = agent_signin_line(codex);
  // The install that already ran says why the engine is still missing, in the step's own words,
  // until the next try (which forgets the outcome) or a reload of the page.
  view["install_failed"] = nullptr;
  // The last outcome is shown only while something is still to be installed; once the tools are
  // there, an old failure no longer appears.
  if (const auto* install = std::get_if<PlanInstall>(&plan); install && install_ended) {
    const auto& status = install_ended->exit_status;
    // Status 1 gives the line that quotes the number. Status 0 or no status gives the line that
    // says the install ended, since the tools are missing even so.
    const std::string line =
        status && *status != 0
            ? firstrun_line("engine_install_failed_status", {{"status", std::to_string(*status)}}, locale)
            : firstrun_line("engine_install_failed_ended",
                            {{"tools", decisions::settled_list_text(install->labels, locale)}}, locale);
    // The sentence is reworded for the engine, but the install's own last lines go through as they
    // were printed.
    view["install_failed"] = {{"line", decisions::text_for_agent_harness(codex, line)},
                              {"exit_status", status ? json(*status) : json(nullptr)},
                              {"lines", install_ended->last_lines},
                              {"offline", offline_words(*install_ended, codex, locale)}};
  }
  return view;
}

// The gate starts closed and opens only when every check passes. `install_command` and
// `install_failed` are added just when they apply, unlike in the step view, where the keys are
// always there.
json engine_gate_view(const std::optional<std::vector<Tool>>& tools, const std::optional<SetupState>& state,
                      bool codex, const std::optional<InstallEnded>& install_ended) {
  json gate{{"can_run", false}, {"line", nullptr}, {"needs_signin", false}};
  // Sets the sentence and the sign-in flag together, so one cannot be changed without the other.
  auto say = [&](std::string_view sentence, bool needs_signin) {
    gate["line"] = decisions::text_for_agent_harness(codex, sentence);
    gate["needs_signin"] = needs_signin;
  };
  // Installing comes first: no state of the agent's files matters before the program is there.
  const InstallPlan plan = install_plan(tools, std::nullopt);
  // With no state passed in, the plan can only be install, damaged or unknown. The last two fall
  // through, so a damaged or unlisted tool does not close the gate by itself; the state below
  // decides.
  if (const auto* install = std::get_if<PlanInstall>(&plan)) {
    say(kNotInstalled, false);
    gate["install_command"] = install->command;
    // An install that already ran and left the engine missing says why, in its own words.
    if (install_ended) {
      const auto& status = install_ended->exit_status;
      const std::string why =
          status && *status != 0
              ? fmt::format("The install stopped with exit status {}. What it said last:", *status)
              : std::string("The install ended, but Claude Code is still not installed. What it said last:");
      // The locale is fixed to English here to match the gate's other sentences, which take no
      // page language.
      gate["install_failed"] = {
          {"line", decisions::text_for_agent_harness(codex, why)},
          {"exit_status", status ? json(*status) : json(nullptr)},
          {"lines", install_ended->last_lines},
          {"offline", offline_words(*install_ended, codex, decisions::parse_locale("en"))}};
    }
    return gate;
  }
  // The service could not be asked: no sentence, rather than a wrong one.
  if (!state) return gate;
  // The checks follow the order of setting up, so the sentence names the first step not yet done.
  // If the file is absent, the other two flags are not looked at.
  if (!state->file_present)
    say(kNeverRun, true);
  else if (!state->onboarding_complete)
    say(kSetupUnfinished, true);
  else if (!state->oauth_present)
    say(kNotSignedIn, true);
  else
    gate["can_run"] = true;
  return gate;
}

namespace {

// How this process's last install step ended, kept until the next one starts.
std::optional<InstallEnded> last_install() {
  // None means there is no install outcome to report, and the views then leave out the failure.
  auto outcome = sessions::step_outcome(step_session_name(StepSessionKind::install));
  if (!outcome) return std::nullopt;
  // The offline check reads the outcome before its last lines are moved out in the return below;
  // the other way round it could see them emptied.
  const bool offline = sessions::step_failed_offline(*outcome);
  return InstallEnded{outcome->exit_status, std::move(outcome->last_lines), offline};
}

}  // namespace

Result<json> engine_step(const std::optional<std::string>& page_locale) {
  // Without a page locale the step is in English.
  const UiLocale locale = decisions::parse_locale(page_locale.value_or("en"));
  std::optional<std::vector<Tool>> tools;
  std::optional<SetupState> state;
  // Without a port neither route is asked: nothing is known.
  if (auto port = read_vault_daemon_port(current_vault_dir())) {
    auto listed = daemon_http_get(*port, "/prerequisites");
    // Either failed request fails the whole command, so the page gets an error instead of a view
    // built from half the facts.
    if (!listed) return fail(std::move(listed.error()));
    auto agent = daemon_http_get(*port, "/agent/setup-state");
    if (!agent) return fail(std::move(agent.error()));
    // Both requests have succeeded by now, so none from these readers means a reply of the wrong
    // shape, which the view shows as unknown.
    tools = read_tool_list(listed);
    state = read_setup_state(agent);
  }
  return engine_step_view(tools, state, agent_harness_is_codex(), locale, last_install());
}

Result<json> engine_gate() {
  std::optional<SetupState> state;
  std::optional<std::vector<Tool>> tools;
  if (auto port = read_vault_daemon_port(current_vault_dir())) {
    // The setup state is asked first here, the reverse of engine_step, so if both requests would
    // fail this is the error the page sees.
    auto agent = daemon_http_get(*port, "/agent/setup-state");
    if (!agent) return fail(std::move(agent.error()));
    auto listed = daemon_http_get(*port, "/prerequisites");
    if (!listed) return fail(std::move(listed.error()));
    state = read_setup_state(agent);
    tools = read_tool_list(listed);
  }
  // Without a port both values are none, and the gate stays closed with no sentence.
  return engine_gate_view(tools, state, agent_harness_is_codex(), last_install());
}

}  // namespace tavrin::desktop
