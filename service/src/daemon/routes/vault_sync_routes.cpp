#include "daemon/routes/vault_sync_routes.h"

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <memory>

#include "codec/json_write.h"
#include "daemon/server/api_reply.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/vault/sync_plan.h"
#include "services/vault/vault_repo.h"
#include "utils/async/blocking_bridge.h"
#include "utils/async/park.h"
#include "workers/vault_sync/sync_now.h"
#include "workers/vault_sync/sync_worker.h"

namespace tavrin::daemon::server {

namespace {

namespace asio = boost::asio;
namespace vs = workers::vault_sync;

// The sync-now route answers plain objects with a status of its own, not the `ok` envelope.
HttpResponse sync_now_unavailable(std::string outcome) {
  HttpResponse r = json_reply(nlohmann::ordered_json{{"outcome", std::move(outcome)}});
  if (r.status == 200) r.status = 503;
  return r;
}

// Ends when the worker answers or drops the request; a cancelled wait throws operation_aborted.
// The hooks handed to park hold a plain pointer: g++ 12 destroys by-value arguments of an
// awaited coroutine call twice, so a captured shared_ptr lost a reference and freed the reply
// while the route still held it. The route's own `reply` outlives this wait.
asio::awaitable<void> settled(vs::SyncNowReply* reply) {
  bool woken = co_await utils::park([&reply](utils::Wakeup wake) { reply->on_settled(std::move(wake)); },
                                    [&reply] { return reply->cancel_wait(); });
  if (!woken) throw boost::system::system_error(asio::error::operation_aborted);
}

// Kept out of the coroutine, whose frame then holds no copy of the report.
HttpResponse answered(vs::SyncNowReply& reply) {
  std::optional<vs::SyncNowReport> report = reply.report();
  if (!report) return sync_now_unavailable("vault sync dropped the request");
  return json_reply(codec::to_json_value(*report));
}

asio::awaitable<HttpResponse> handle_vault_sync_now(std::chrono::milliseconds wait) {
  using namespace asio::experimental::awaitable_operators;
  auto reply = std::make_shared<vs::SyncNowReply>();
  const auto until = std::chrono::steady_clock::now() + wait;
  vs::SyncNowSubmit submitted = vs::submit_sync_now(reply);
  // In the service's first moments its workers are still starting: the request waits for the
  // sync worker within its own time rather than hearing that none runs.
  asio::steady_timer step(co_await asio::this_coro::executor);
  while (submitted == vs::SyncNowSubmit::not_running && vs::sync_worker_starting() &&
         std::chrono::steady_clock::now() < until) {
    step.expires_after(std::chrono::milliseconds(20));
    co_await step.async_wait(asio::use_awaitable);
    submitted = vs::submit_sync_now(reply);
  }
  const std::string no_answer =
      fmt::format("no answer within {}s; the sync may still finish, see /status.vault_sync",
                  std::chrono::duration_cast<std::chrono::seconds>(wait).count());
  switch (submitted) {
    case vs::SyncNowSubmit::not_running:
      if (vs::sync_worker_starting()) co_return sync_now_unavailable(no_answer);
      co_return sync_now_unavailable("vault sync is not running in this daemon");
    case vs::SyncNowSubmit::stopped:
      co_return sync_now_unavailable("vault sync has stopped");
    case vs::SyncNowSubmit::queued:
      break;
  }
  asio::steady_timer deadline(co_await asio::this_coro::executor, until);
  auto first = co_await (settled(reply.get()) || deadline.async_wait(asio::use_awaitable));
  if (first.index() == 1) co_return sync_now_unavailable(no_answer);
  co_return answered(*reply);
}

HttpResponse handle_vault_sync_pull() {
  vs::request_vault_pull();
  auto snapshot = vs::vault_sync_snapshot();
  return json_reply(
      nlohmann::json{{"accepted", true},
                     {"outcome", "read /status.vault_sync.last_pull_at"},
                     {"vault_sync", snapshot ? codec::to_json_value(*snapshot) : nlohmann::json()}});
}

HttpResponse plan_error(unsigned status, std::string error) {
  HttpResponse r = api_error(std::move(error));
  if (r.status == 200) r.status = status;
  return r;
}

asio::awaitable<HttpResponse> handle_vault_sync_plan() {
  auto config = services::load_app_config();
  // The vault the sync worker serves: the data folder, or the vault itself in vault mode.
  const std::string vault = config ? models::app_config_vault_dir(*config).string() : std::string();
  if (vault.empty()) co_return plan_error(409, "no vault configured — nothing to plan for");
  std::filesystem::path root = vault;
  // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
  auto plan = [root]() -> Result<Result<services::vault::SyncPlan>> {
    auto repo = services::vault::open_vault_repo(root);
    if (!repo) return Result<services::vault::SyncPlan>(std::unexpected(std::move(repo.error())));
    return services::vault::plan_sync(*repo);
  };
  auto done = co_await utils::spawn_blocking_and_wait(std::move(plan));
  if (!done) co_return plan_error(500, "plan task failed: " + done.error().to_string());
  if (!*done) co_return plan_error(500, done->error().to_string());
  co_return json_reply(nlohmann::json{{"ok", true}, {"plan", codec::to_json_value(**done)}});
}

}  // namespace

void register_vault_sync_routes(Router& router, std::chrono::milliseconds now_wait) {
  router.post(
      "/vault-sync/now",
      open_to_rounds("commits and syncs the person's work tree as the schedule does; changes none of its "
                     "files, and a round's work reaches it only with its take"),
      [now_wait](std::shared_ptr<DaemonState>, HttpRequest) { return handle_vault_sync_now(now_wait); });
  router.post("/vault-sync/pull", person_only,
              [](std::shared_ptr<DaemonState>, HttpRequest) -> asio::awaitable<HttpResponse> {
                co_return handle_vault_sync_pull();
              });
  router.post("/vault-sync/plan", open_to_rounds("reads what a sync would do and changes nothing"),
              [](std::shared_ptr<DaemonState>, HttpRequest) { return handle_vault_sync_plan(); });
}

}  // namespace tavrin::daemon::server
