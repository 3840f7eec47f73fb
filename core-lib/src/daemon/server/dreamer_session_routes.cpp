/*
 * Serves the list of this vault's agent sessions, ends one by name and returns the screen of one.
 * The handlers decode the request, run the session calls through the blocking bridge and wrap the
 * outcome as JSON. A request that cannot be decoded is answered before any session is touched,
 * while a failed session call becomes a reply with "ok" false.
 */
#include "daemon/server/dreamer_session_routes.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>

#include "daemon/agent_views/sessions_overview.h"
#include "daemon/server/agent_session_bodies.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "daemon/server/query_records.h"
#include "daemon/server/query_string.h"
#include "daemon/state.h"
#include "integrations/agents/pane_io.h"
#include "integrations/agents/tmux_program.h"
#include "utils/async/blocking_bridge.h"
#include "utils/utf8.h"

namespace tavrin::daemon::server {
namespace {

namespace agents = integrations::agents;
using nlohmann::json;

// Ends `name` when it is one of this vault's sessions; any other name is refused and nothing is
// ended. A name of ours that is gone already counts as ended.
Result<void> kill_vault_session(const std::string& name) {
  if (!agents::is_this_vaults_session(name)) {
    // The listing serves only to put a count in the refusal. If it fails, its own error is
    // returned instead, and the session is still not ended.
    auto live = agents::list_round_tmux_sessions();
    if (!live) return fail(std::move(live.error()));
    return fail(fmt::format("session {} is not one of this vault's ({} running)", name, live->size()));
  }
  return agents::kill_tmux_session(name);
}

boost::asio::awaitable<HttpResponse> handle_dreamer_sessions(std::shared_ptr<DaemonState>, HttpRequest) {
  const auto overview = []() -> Result<nlohmann::ordered_json> {
    return agent_views::dreamer_sessions_overview();
  };
  auto reply = co_await utils::spawn_blocking_and_wait(overview);
  if (!reply) co_return api_error(reply.error().outermost());
  co_return json_reply(*reply);
}

boost::asio::awaitable<HttpResponse> handle_dreamer_session_kill(std::shared_ptr<DaemonState> state,
                                                                 HttpRequest request) {
  auto body = read_json_body<DreamerKillBody>(request);
  // The error is already a complete HTTP response, so it goes out unchanged.
  if (!body) co_return std::move(body.error());
  auto killed = utils::run_blocking([&] { return kill_vault_session(body->name); });
  if (!killed) co_return api_error(killed.error().outermost());
  // Announced only after success, which includes a session that was already gone; a refusal has
  // returned above.
  state->emitter->emit("dreamer-session-killed", json{{"name", body->name}});
  co_return api_ok();
}

// The name is not checked here: capture_pane_escaped has to refuse sessions of other vaults, and
// its error becomes the reply.
boost::asio::awaitable<HttpResponse> handle_dreamer_session_pane(std::shared_ptr<DaemonState>,
                                                                 HttpRequest request) {
  auto query = read_query<PaneQuery>(request.query);
  if (!query) co_return text_response(400, query_refusal_text(query.error()));
  auto pane = utils::run_blocking([&] { return agents::capture_pane_escaped(query->name); });
  if (!pane)
    co_return json_reply(json{{"ok", false}, {"session", query->name}, {"error", pane.error().outermost()}});
  // Colour codes stay; only bytes that are not UTF-8 are replaced, which JSON cannot carry.
  co_return api_ok({{"session", query->name}, {"pane", utils::utf8_lossy(*pane)}});
}

}  // namespace

void register_dreamer_session_routes(Router& router) {
  router.get("/dreamer/sessions", handle_dreamer_sessions);
  router.post("/dreamer/sessions/kill", handle_dreamer_session_kill);
  router.get("/dreamer/sessions/pane", handle_dreamer_session_pane);
}

}  // namespace tavrin::daemon::server
