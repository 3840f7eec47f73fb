/*
 * Reports which AI engine is configured and signed in, and carries out the changes: preparing
 * Claude Code's files, switching the engine and signing out. Plain functions do the work, the
 * handle_ coroutines run them in run_blocking, and the registration at the end ties them to paths.
 * Setup state, account, engines and sign-out call settle_engine_sign_in before they read any
 * sign-in, and that order has to stay. Setup state and engines judge the sign-in the app holds,
 * while account also asks whether it has reached the sessions' homes.
 */
#include "daemon/routes/agent_engine_routes.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

#include "base/log.h"
#include "client/engine_homes.h"
#include "codec/json_read.h"
#include "daemon/run/run_context.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/claude_files.h"
#include "integrations/agents/claude_user_file.h"
#include "integrations/agents/codex_account.h"
#include "integrations/agents/session_tasks.h"
#include "integrations/agents/tmux_program.h"
#include "services/agent_files/browser_handover.h"
#include "services/config_service.h"
#include "services/home_guard/engine_homes.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"

namespace tavrin::daemon::server {
namespace {

namespace fs = std::filesystem;
namespace agents = integrations::agents;
using models::AgentHarnessKind;
using nlohmann::json;

constexpr std::string_view kLog = "tavrin::daemon::server::agent_engine_routes";
// The engines' account files hold a few tokens (Claude Code's also its project history); a file
// far beyond this is not theirs.
constexpr std::size_t kAccountFileLimit = std::size_t{256} << 20;
constexpr std::string_view kSessionsRunning = "End this vault's running sessions before changing AI engine";

std::string_view engine_word(AgentHarnessKind kind) {
  return kind == AgentHarnessKind::codex ? "codex" : "claude";
}

// The parsed file, none when it cannot be read or is not JSON. Through no link: the sign-in step
// writes the held sign-in, rounds the homes.
std::optional<json> read_account_json(const fs::path& file) {
  // An unreadable file and broken JSON both end as none, so a caller that must tell a missing file
  // apart has to test for it first, as engine_state does.
  auto text = client::read_engine_file(file.parent_path(), file.filename().string(), kAccountFileLimit);
  if (!text) return std::nullopt;
  auto root = codec::parse_json(*text);
  if (!root) return std::nullopt;
  return std::move(*root);
}

// The first run as the rounds' Claude Code home records it; the sign-in as the app holds it.
json setup_state() {
  services::settle_engine_sign_in();
  // These stay false when no account file can be found or read, so the reply has the same four
  // fields in every case.
  bool present = false, onboarded = false, oauth = false;
  AgentHarnessKind engine = agents::configured_harness_driver();
  if (engine == AgentHarnessKind::codex) {
    if (auto file = agents::codex_held_auth_file()) {
      present = utils::file_io::entry_exists(*file);
      // No separate onboarding flag is read for Codex: being signed in answers both questions.
      onboarded = oauth = agents::codex_auth_signed_in(*file);
    }
  } else if (auto file = agents::claude_user_file(client::EngineHomeKind::steps)) {
    if (auto root = read_account_json(*file)) {
      // Present here means read and parsed, so a damaged file is reported as absent; the Codex
      // branch asks only whether the entry exists.
      present = true;
      if (root->is_object()) {
        auto flag = root->find("hasCompletedOnboarding");
        // The type is tested before the value is taken, because get<bool> throws on anything but a
        // boolean. A flag written as the text "true" counts as not onboarded.
        onboarded = flag != root->end() && flag->is_boolean() && flag->get<bool>();
      }
    }
    // Asked outside the block above, so a sign-in is reported even when the user file is missing.
    oauth = agents::read_claude_json().has_value();
  }
  return {{"engine", engine_word(engine)},
          {"file_present", present},
          {"onboarding_complete", onboarded},
          {"oauth_present", oauth}};
}

// Prepares the agents' working folder first and then the configured tavrin_path; when the
// configuration cannot be loaded, only the first is done.
void prepare_claude() {
  agents::prepare_claude_json_for_session(agent_cwd_dir());
  if (auto config = services::load_app_config())
    agents::prepare_claude_json_for_session(fs::path(config->tavrin_path));
}

json account() {
  services::settle_engine_sign_in();
  json out;
  if (agents::configured_harness_driver() == AgentHarnessKind::codex) {
    out["engine"] = "codex";
    // Signed in is what the rounds get: the held sign-in, once it stands in the sessions' homes.
    const bool copied = services::engine_sign_in_in_homes(client::Engine::codex);
    auto claims = agents::read_codex_auth_claims();
    // Either gap leaves the email and plan fields out of the reply. Signed in can still be true:
    // with the sign-in copied but no readable claims, the plan state decides. Without the copy it
    // is false whatever the claims say.
    if (!claims || !copied) {
      out["signed_in"] = copied && agents::codex_plan_state() == agents::CodexPlanState::signed_in;
      return out;
    }
    out["signed_in"] = true;
    // Signed in with no known email sends null, whereas the early return above sends no such field
    // at all.
    out["account_email"] = claims->email ? json(*claims->email) : json();
    auto plan = agents::codex_plan_label(*claims);
    out["account_plan"] = plan ? json(std::string(*plan)) : json();
    return out;
  }
  out["engine"] = "claude";
  auto claude = agents::read_claude_json();
  // A sign-in that has not reached the homes is treated as none, so the reply below says signed
  // out and gives no email or plan.
  if (!services::engine_sign_in_in_homes(client::Engine::claude)) claude.reset();
  out["signed_in"] = claude.has_value();
  if (!claude) return out;
  out["account_email"] = claude->email ? json(*claude->email) : json();
  // Two results are easily confused: the kind other goes out as the text "none", and the kind none
  // goes out as JSON null.
  switch (claude->plan) {
    case agents::ClaudePlanKind::paid:
      out["account_plan"] = "paid";
      break;
    case agents::ClaudePlanKind::other:
      out["account_plan"] = "none";
      break;
    case agents::ClaudePlanKind::none:
      out["account_plan"] = nullptr;
      break;
  }
  return out;
}

// One engine's account file read three ways: signed in (true), not (false, also for a missing
// file), or unknown (null) when it cannot be judged.
template <class SignedIn>
json engine_state(const std::optional<fs::path>& file, SignedIn signed_in) {
  if (!file) return nullptr;
  // Existence is tested apart from reading, since read_account_json gives none for a missing file
  // and for a damaged one, and here the first means false and the second unknown.
  if (!utils::file_io::entry_exists(*file)) return false;
  auto root = read_account_json(*file);
  if (!root || !root->is_object()) return nullptr;
  return signed_in(*root);
}

json engines() {
  services::settle_engine_sign_in();
  json claude = engine_state(agents::claude_held_file(), [](const json& root) {
    return agents::claude_oauth_account_from_json(root).has_value();
  });
  json codex = engine_state(agents::codex_held_auth_file(),
                            [](const json& root) { return agents::auth_json_has_credentials(root); });
  std::string_view choice = "ask";
  // The null test must come first, as get<bool> throws on null. After it, true and false give
  // "claude", false and true give "codex", and two equal answers leave "ask".
  if (claude.is_null() || codex.is_null()) {
    choice = "waiting";
  } else if (claude.get<bool>() != codex.get<bool>()) {
    choice = claude.get<bool>() ? "claude" : "codex";
  }
  json out{{"claude_signed_in", claude},
           {"codex_signed_in", codex},
           {"choice", choice},
           {"engine", nullptr},
           {"chosen", nullptr}};
  // When the configuration cannot be loaded, engine and chosen stay null and the sign-in answers
  // are still sent.
  if (auto config = services::load_app_config()) {
    out["engine"] = engine_word(config->agent_harness);
    out["chosen"] = config->agent_harness_chosen;
  }
  return out;
}

HttpResponse set_engine(AgentHarnessKind wanted) {
  auto config = services::load_app_config();
  if (!config) return api_error(config.error().outermost());
  // Asking for the engine already in use skips the session check, as nothing changes for a running
  // round, but still goes on to the save.
  if (config->agent_harness != wanted) {
    // Without a multiplexer no round session can be running.
    if (auto tmux = agents::resolve_tmux_program()) {
      auto sessions = agents::list_round_tmux_sessions();
      // When the sessions cannot be listed the change is refused, because running ones cannot be
      // ruled out.
      if (!sessions) return api_error(sessions.error().outermost());
      if (!sessions->empty()) return api_error(std::string(kSessionsRunning));
    }
  }
  // Both fields are set in one update. Confirming the current engine therefore also records that
  // it was chosen.
  auto saved = services::update_app_config([wanted](models::AppConfig& c) {
    c.agent_harness = wanted;
    c.agent_harness_chosen = true;
  });
  if (!saved) return api_error(saved.error().outermost());
  return api_ok({{"engine", engine_word(wanted)}});
}

// A configuration that cannot be loaded counts as not answered.
bool consent_answered() {
  auto config = services::load_app_config();
  return config && services::browser_handover_accepted(fs::path(config->tavrin_path));
}

// Whether the held sign-in's credentials are gone, read again after the engine's logout.
bool engine_signed_out(AgentHarnessKind engine) {
  // Any plan state other than signed_in counts as signed out.
  if (engine == AgentHarnessKind::codex)
    return agents::codex_plan_state() != agents::CodexPlanState::signed_in;
  return !agents::read_claude_json().has_value();
}

boost::asio::awaitable<HttpResponse> handle_agent_setup_state(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return api_ok(utils::run_blocking(setup_state));
}

boost::asio::awaitable<HttpResponse> handle_claude_prepare(std::shared_ptr<DaemonState>, HttpRequest) {
  utils::run_blocking(prepare_claude);
  co_return api_ok();
}

boost::asio::awaitable<HttpResponse> handle_agent_account(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return json_reply(utils::run_blocking(account));
}

boost::asio::awaitable<HttpResponse> handle_agent_engine_set(std::shared_ptr<DaemonState>,
                                                             HttpRequest request) {
  auto wanted = read_json_body<AgentHarnessKind>(request);
  if (!wanted) co_return std::move(wanted.error());
  // The lambda borrows wanted from the coroutine, which holds it until run_blocking has returned
  // the reply.
  co_return utils::run_blocking([&] { return set_engine(*wanted); });
}

boost::asio::awaitable<HttpResponse> handle_agent_engines(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return json_reply(utils::run_blocking(engines));
}

boost::asio::awaitable<HttpResponse> handle_consent_state(std::shared_ptr<DaemonState>, HttpRequest) {
  // Required is always true; only the answer is looked up.
  co_return api_ok({{"required", true}, {"answered", utils::run_blocking(consent_answered)}});
}

boost::asio::awaitable<HttpResponse> handle_agent_sign_out(std::shared_ptr<DaemonState>, HttpRequest) {
  // Read once and used to the end, so the program that is run, the check afterwards and the
  // messages all concern the same engine, even if the configuration changes during the logout.
  const AgentHarnessKind engine = utils::run_blocking(agents::configured_harness_driver);
  const bool codex = engine == AgentHarnessKind::codex;
  auto program = utils::run_blocking(
      [codex] { return codex ? agents::resolve_agent_cli_executable("codex") : agents::find_claude_cli(); });
  if (!program) co_return api_error(codex ? "Codex is not installed" : "Claude Code is not installed");
  // The logout's limit ends the program with its whole process group, so a hung logout holds no
  // thread.
  auto ran =
      codex ? co_await agents::codex_logout_task(*program) : co_await agents::agent_logout_task(*program);
  // An error here means the logout gave no result to judge; a logout that ran and failed goes on
  // to the checks below.
  if (!ran) co_return api_error(ran.error().outermost());
  if (ran->timed_out) {
    co_return api_error(codex ? "codex logout did not finish in 20 s"
                              : "claude auth logout did not finish in 20 s");
  }
  // The rounds' homes follow the held sign-in at once: signed out in the app, rounds are too.
  const bool signed_out = utils::run_blocking([engine] {
    services::settle_engine_sign_in();
    return engine_signed_out(engine);
  });
  // No exit code means that a signal ended the program, so the signal number is logged instead.
  const std::string status = ran->exit_code ? "exit code: " + std::to_string(*ran->exit_code)
                                            : "signal: " + std::to_string(ran->signal);
  TV_INFO(kLog, "{}: status={} signed_out={}", codex ? "[codex] logout" : "[claude] auth logout", status,
          signed_out ? "true" : "false");
  const bool exited_zero = ran->exit_code && *ran->exit_code == 0;
  // Either sign of success is enough for ok, and signed_out tells the two apart. Exit code 1 with
  // the credentials gone gives ok and signed_out both true; exit code 0 with the credentials still
  // there gives ok true and signed_out false.
  co_return json_reply(json{{"ok", signed_out || exited_zero}, {"signed_out", signed_out}});
}

}  // namespace

void register_agent_engine_routes(Router& router) {
  // Setup state, account and sign-out are each registered under /claude and /agent with the same
  // handler, so the /claude paths also answer for Codex when that is the configured engine.
  router.get("/claude/setup-state", open_to_rounds("reads the service's state and changes nothing"),
             handle_agent_setup_state);
  router.get("/agent/setup-state", open_to_rounds("reads the service's state and changes nothing"),
             handle_agent_setup_state);
  // Prepare, engine change and sign-out alter files or the configuration, so they are person_only;
  // the routes open to rounds are all GET requests.
  router.post("/claude/prepare", person_only, handle_claude_prepare);
  router.get("/claude/account",
             open_to_rounds("which account the engine is signed in to, never its secrets; changes nothing"),
             handle_agent_account);
  router.get("/agent/account",
             open_to_rounds("which account the engine is signed in to, never its secrets; changes nothing"),
             handle_agent_account);
  router.post("/agent/engine", person_only, handle_agent_engine_set);
  router.get("/agent/engines", open_to_rounds("reads the service's state and changes nothing"),
             handle_agent_engines);
  router.get("/consent", open_to_rounds("reads the service's state and changes nothing"),
             handle_consent_state);
  router.post("/claude/sign-out", person_only, handle_agent_sign_out);
  router.post("/agent/sign-out", person_only, handle_agent_sign_out);
}

}  // namespace tavrin::daemon::server
