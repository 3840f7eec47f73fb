/*
 * Implements the account page's commands as a table of handlers over a few functions that change
 * local state or talk to the vault's daemon. Handlers pull arguments out, call one function and
 * return JSON text or a page error. Signing out and choosing a team take the hand-over as a
 * callback and run it last, so it starts from the state already changed; the handlers pass
 * `start_hand_over`, while other callers can pass their own.
 */
#include "desktop/account/account_commands.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>

#include "codec/json_read.h"
#include "desktop/account/account_view.h"
#include "desktop/account/credential.h"
#include "desktop/account/data_session.h"
#include "desktop/account/sign_in.h"
#include "desktop/account/tokens.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/first_run_files.h"
#include "desktop/screen_locale.h"
#include "text/trim.h"

namespace tavrin::desktop::account {

namespace {

constexpr std::chrono::milliseconds kFavourSaveLimit{20'000};
// Counted in bytes, so non-ASCII UTF-8 letters use up more than one each; 200 bytes pass and 201
// do not.
constexpr std::size_t kTeamIdMaxBytes = 200;

// The id ends up in a line-based log, where a newline inside it would start a second, made-up
// entry. Trimming only tests for blankness; the id is stored with its outer spaces.
bool usable_team_id(std::string_view id) {
  if (text::trim(id).empty() || id.size() > kTeamIdMaxBytes) return false;
  // Unsigned, because where `char` is signed the bytes of non-ASCII UTF-8 text are negative and
  // would fall below 0x20.
  for (unsigned char c : id)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

void sign_out(const std::function<void()>& hand_over) {
  delete_account_credential();
  clear_access_token_cache();
  forget_team();
  append_app_log("account", "signed out");
  hand_over();
}

Result<void> set_favour_asking(bool asking) {
  const auto port = read_vault_daemon_port(current_vault_dir());
  if (!port) return fail(ErrorKind::unavailable, "the daemon is not running, so that could not be saved");
  // The daemon stores the opposite sense: asking true is sent as `silenced` false.
  const std::string body = nlohmann::json{{"reason", "user"}, {"silenced", !asking}}.dump();
  auto reply =
      daemon_http_post_bytes(*port, "/kovrix/asks/silence", body, "application/json", kFavourSaveLimit);
  if (!reply) return fail(std::move(reply.error()));
  auto parsed = codec::parse_json(*reply);
  if (!parsed) return fail(std::move(parsed.error()));
  if (parsed->is_object()) {
    // Only a boolean true counts as saved. The type check comes before `get<bool>()`, which throws
    // on another type, so `"ok":"yes"` falls through to the error text.
    if (auto ok = parsed->find("ok"); ok != parsed->end() && ok->is_boolean() && ok->get<bool>()) return {};
    if (auto error = parsed->find("error"); error != parsed->end() && error->is_string())
      return fail(ErrorKind::refused, error->get<std::string>());
  }
  // Reached by JSON that is not an object, and by an object with neither a true `ok` nor a text
  // `error`, such as `{"ok":false}`.
  return fail(ErrorKind::refused, "not saved");
}

Result<void> choose_account_team(std::string_view workspace_id, const std::function<void()>& hand_over) {
  // Checked before anything changes, so a refused id leaves the chosen team, the log and the
  // hand-over untouched.
  if (!usable_team_id(workspace_id))
    return fail(ErrorKind::invalid_input, "that is not a team's workspace id");
  choose_team(std::string(workspace_id));
  // The log line is best effort: when the file cannot be opened, the choice still stands and the
  // call succeeds.
  if (std::FILE* f = open_log_for_append(gui_logs_dir() / "plan-chosen-team.txt")) {
    const std::string line = fmt::format("{} {}\n", utc_now_civil(), workspace_id);
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
  hand_over();
  return {};
}

CommandTable account_command_table() {
  return {
      {"account",
       {Runs::task,
        [](const CommandArgs& args, Shell&) -> CommandResult {
          const auto locale = resolve_ui_locale(args.text_opt("locale"));
          // The `replace` handler swaps invalid UTF-8 for U+FFFD; the default one would throw, and
          // one bad byte would cost the whole view.
          return account_view(gather_account_facts(this_auth_project()), locale)
              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }}},
      {"account_send_code",
       {Runs::task,
        [](const CommandArgs& args, Shell&) -> CommandResult {
          if (auto sent = send_sign_in_code(this_auth_project(), args.text("email")); !sent)
            return page_error(sent.error());
          // The JSON text for null, as the command has nothing to report beyond success.
          return "null";
        }}},
      {"account_verify",
       {Runs::task,
        [](const CommandArgs& args, Shell&) -> CommandResult {
          const std::string email = args.text("email");
          const std::string code = args.text("code");
          if (auto verified = verify_sign_in_code(this_auth_project(), email, code, start_hand_over);
              !verified)
            return page_error(verified.error());
          return "null";
        }}},
      {"account_sign_out",
       {Runs::task,
        [](const CommandArgs&, Shell&) -> CommandResult {
          sign_out(start_hand_over);
          return "null";
        }}},
      {"account_set_favour",
       {Runs::task,
        [](const CommandArgs& args, Shell&) -> CommandResult {
          if (auto saved = set_favour_asking(args.boolean("asking")); !saved)
            return page_error(saved.error());
          return "null";
        }}},
      {"account_choose_team",
       {Runs::task,
        [](const CommandArgs& args, Shell&) -> CommandResult {
          if (auto chosen = choose_account_team(args.text("workspaceId"), start_hand_over); !chosen)
            return page_error(chosen.error());
          return "null";
        }}},
  };
}

}  // namespace tavrin::desktop::account
