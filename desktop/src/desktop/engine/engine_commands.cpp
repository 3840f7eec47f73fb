/*
 * Each handler reads its arguments from the page's call, passes them to an engine function and
 * turns the outcome into a CommandResult; the table at the end binds command names to handlers.
 * Failures mostly pass through page_error, while a bad argument to the engine check is refused
 * with plain text. The handlers hold no state of their own, so each call asks for the configured
 * engine, the vault or the service afresh.
 */
#include "desktop/engine/engine_commands.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/engine/agent_engine.h"
#include "desktop/engine/engine_account.h"
#include "desktop/engine/engine_change.h"
#include "desktop/engine/engine_sign_out.h"
#include "desktop/engine/engine_step.h"
#include "desktop/first_run_files.h"
#include "desktop/page_json.h"
#include "desktop/screen_locale.h"

namespace tavrin::desktop {

namespace {

// The error is handled first because dereferencing a failed Result is undefined. Being a template,
// it takes whichever JSON type the engine function returns.
template <class Json>
CommandResult page_result(Result<Json> result) {
  if (!result) return page_error(result.error());
  return page_json(*result);
}

// A missing `picked` and a word that names no engine both become nullopt, so the sheet is still
// built, just without a pick.
CommandResult change_sheet(const CommandArgs& args, Shell&) {
  const auto picked_word = args.text_opt("picked");
  const auto locale = args.text_opt("locale");
  const std::optional<AgentEngine> picked = picked_word ? agent_engine_from_str(*picked_word) : std::nullopt;
  return page_json(engine_change_sheet(configured_agent_engine(), picked, resolve_ui_locale(locale)));
}

CommandResult change_apply(const CommandArgs& args, Shell&) {
  const std::string backend = args.text("backend");
  const auto locale = args.text_opt("locale");
  // The locale goes on unresolved here, unlike in the handlers that call resolve_ui_locale
  // themselves.
  return page_result(engine_change_apply(backend, locale));
}

CommandResult check(const CommandArgs& args, Shell&) {
  const std::string previous = args.text("previous");
  const auto locale = args.text_opt("locale");
  auto engine = agent_engine_from_str(previous);
  // Here an unknown word is refused, unlike in the change sheet, because the outcome needs a
  // definite previous engine.
  if (!engine) return std::unexpected(fmt::format("not an engine: {}", previous));
  return page_result(engine_check_outcome(*engine, resolve_ui_locale(locale)));
}

CommandResult choose(const CommandArgs& args, Shell&) {
  return page_result(agent_engine_choose(args.text("engine")));
}

CommandResult account(const CommandArgs& args, Shell&) {
  const auto locale = args.text_opt("locale");
  // Without a service the section says nobody is known; a service that refuses or fails the
  // request is the page's failure, not an account that says nothing.
  const bool service = read_vault_daemon_port(current_vault_dir()).has_value();
  auto reply = daemon_get_json("/agent/account");
  if (!reply && service) return page_error(reply.error());
  return page_json(claude_account_section(reply, agent_harness_is_codex(), resolve_ui_locale(locale)));
}

CommandResult choice(const CommandArgs&, Shell&) {
  // The reply goes in as a Result, failure included, so agent_engine_choice decides what an
  // unreachable service means.
  return page_result(agent_engine_choice(daemon_get_json("/agent/engines"), agent_harness_is_codex()));
}

CommandResult sign_out(const CommandArgs&, Shell&) {
  // A refused sign-out is an ordinary JSON value with `ok` false, so there is no error to map
  // here.
  return page_json(claude_sign_out(app_sign_out_steps()));
}

CommandResult step(const CommandArgs& args, Shell&) {
  return page_result(engine_step(args.text_opt("locale")));
}

CommandResult gate(const CommandArgs&, Shell&) {
  return page_result(engine_gate());
}

}  // namespace

CommandTable engine_command_table() {
  return {
      {"agent_engine_choice", {Runs::task, choice}},
      {"agent_engine_choose", {Runs::task, choose}},
      {"claude_account", {Runs::task, account}},
      {"claude_sign_out", {Runs::task, sign_out}},
      {"engine_change_apply", {Runs::task, change_apply}},
      {"engine_change_sheet", {Runs::task, change_sheet}},
      {"engine_check", {Runs::task, check}},
      {"engine_gate", {Runs::task, gate}},
      {"engine_step", {Runs::task, step}},
  };
}

}  // namespace tavrin::desktop
