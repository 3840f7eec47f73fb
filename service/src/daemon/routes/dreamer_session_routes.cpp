#include "daemon/routes/dreamer_session_routes.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>

#include "daemon/agent_views/sessions_overview.h"
#include "daemon/routes/agent_session_bodies.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "daemon/server/person_routes.h"
#include "daemon/server/query_records.h"
#include "daemon/server/query_string.h"
#include "daemon/state.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/pane_io.h"
#include "integrations/agents/session_tasks.h"
#include "integrations/agents/tmux_program.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/consent_gate/consent_gate.h"
#include "services/round_take/take_notices.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon::server {
namespace {

namespace agents = integrations::agents;
using nlohmann::json;

// Ends `name` when it is one of this vault's sessions; any other name is refused and nothing is
// ended. A name of ours that is gone already counts as ended.
Result<void> kill_vault_session(const std::string& name) {
  if (!agents::is_this_vaults_session(name)) {
    auto live = agents::list_round_tmux_sessions();
    if (!live) return fail(std::move(live.error()));
    return fail(fmt::format("session {} is not one of this vault's ({} running)", name, live->size()));
  }
  return agents::kill_tmux_session(name);
}

// The folder the person's own session starts in, or the reply that refuses the start: with a
// note, the consent gate's refusal (skipped when the configuration does not load); an
// unreadable configuration; no agent program. Blocking: reads the configuration and looks the
// program up.
std::expected<std::filesystem::path, HttpResponse> own_session_folder(bool with_note) {
  if (with_note) {
    if (auto config = services::load_app_config())
      if (auto refusal = services::consent_refusal_json(models::app_config_vault_dir(*config)))
        return std::unexpected(json_reply(*refusal));
  }
  auto config = services::load_app_config();
  if (!config) return std::unexpected(api_error("could not read the config"));
  if (!agents::find_agent_cli_binary())
    return std::unexpected(api_error(std::string(agents::agent_cli_missing_message())));
  return models::app_config_vault_dir(*config);
}

boost::asio::awaitable<HttpResponse> handle_dreamer_sessions(std::shared_ptr<DaemonState>,
                                                             HttpRequest request) {
  // Open to rounds, which see the person's own sessions by name only.
  const auto reader = carries_person_token(request) ? agent_views::OverviewReader::person
                                                    : agent_views::OverviewReader::round;
  const auto overview = [reader]() -> Result<nlohmann::ordered_json> {
    return agent_views::dreamer_sessions_overview(reader);
  };
  auto reply = co_await utils::spawn_blocking_and_wait(overview);
  if (!reply) co_return api_error(reply.error().outermost());
  co_return json_reply(*reply);
}

boost::asio::awaitable<HttpResponse> handle_dreamer_session_kill(std::shared_ptr<DaemonState> state,
                                                                 HttpRequest request) {
  auto body = read_json_body<DreamerKillBody>(request);
  if (!body) co_return std::move(body.error());
  auto killed = utils::run_blocking([&] { return kill_vault_session(body->name); });
  if (!killed) co_return api_error(killed.error().outermost());
  state->emitter->emit("dreamer-session-killed", json{{"name", body->name}});
  co_return api_ok();
}

boost::asio::awaitable<HttpResponse> handle_dreamer_session_pane(std::shared_ptr<DaemonState>,
                                                                 HttpRequest request) {
  auto query = read_query<PaneQuery>(request.query);
  if (!query) co_return text_response(400, query_refusal_text(query.error()));
  auto pane = utils::run_blocking([&] { return agents::capture_pane_escaped(query->name); });
  if (!pane)
    co_return json_reply(json{{"ok", false}, {"session", query->name}, {"error", pane.error().outermost()}});
  // Colour codes stay; only bytes that are not UTF-8 are replaced, which JSON cannot carry.
  co_return api_ok({{"session", query->name}, {"pane", text::utf8_lossy(*pane)}});
}

boost::asio::awaitable<HttpResponse> handle_own_session_start(std::shared_ptr<DaemonState> state,
                                                              HttpRequest request) {
  // The body is optional: one that does not read starts a session without a note.
  std::optional<std::string> note;
  if (auto body = read_optional_json_body<OwnSessionBody>(request); body && body->note)
    note = text::non_empty_trimmed(*body->note);
  auto folder = utils::run_blocking([&] { return own_session_folder(note.has_value()); });
  if (!folder) co_return std::move(folder.error());
  agents::SessionStartRequest start{"yours", std::move(*folder), std::nullopt};
  // The task is made apart from the await: no argument of it lives in an awaiting statement.
  auto opening = agents::open_person_session(std::move(start), std::move(note));
  auto opened = co_await std::move(opening);
  if (!opened) co_return api_error("join error: " + opened.error().outermost());
  if (!*opened) co_return api_error(opened->error().outermost());
  const std::string& name = **opened;
  state->emitter->emit("own-session-started", json{{"name", name}});
  co_return api_ok({{"session", name}});
}

// What the person is told of rounds' takes: work not taken (or waiting) and why, paths left out,
// kept aside or put back, records set aside (services/round_take/take_notices.h), until seen.
boost::asio::awaitable<HttpResponse> handle_round_takes(std::shared_ptr<DaemonState>, HttpRequest) {
  json takes = json::array();
  const auto notices = utils::run_blocking([] { return services::round_take::take_notices(); });
  for (const services::round_take::TakeNotice& n : notices)
    takes.push_back({{"session", n.session},
                     {"kind", n.kind},
                     {"paths", n.paths},
                     {"count", n.count},
                     {"reason", n.reason},
                     {"at", n.at}});
  co_return api_ok({{"takes", std::move(takes)}});
}

// The person has seen these notices: they are no more shown.
boost::asio::awaitable<HttpResponse> handle_round_takes_seen(std::shared_ptr<DaemonState> state,
                                                             HttpRequest request) {
  auto body = read_json_body<TakesSeenBody>(request);
  if (!body) co_return std::move(body.error());
  std::vector<services::round_take::TakeNotice> seen;
  for (SeenTake& t : body->takes) seen.push_back({std::move(t.session), std::move(t.kind), {}, 0, {}, t.at});
  const std::size_t gone =
      utils::run_blocking([&] { return services::round_take::mark_take_notices_seen(seen); });
  if (gone > 0) state->emitter->emit("dreamer-takes-seen", json{{"seen", gone}});
  co_return api_ok({{"seen", gone}});
}

}  // namespace

void register_dreamer_session_routes(Router& router) {
  router.get("/dreamer/sessions",
             open_to_rounds("lists the rounds, the person's own sessions by name only; changes nothing"),
             handle_dreamer_sessions);
  router.post("/dreamer/sessions/kill", person_only, handle_dreamer_session_kill);
  router.get("/dreamer/sessions/pane", person_only, handle_dreamer_session_pane);
  router.post("/dreamer/sessions/start", person_only, handle_own_session_start);
  router.get("/dreamer/takes", person_only, handle_round_takes);
  router.post("/dreamer/takes/seen", person_only, handle_round_takes_seen);
}

}  // namespace tavrin::daemon::server
