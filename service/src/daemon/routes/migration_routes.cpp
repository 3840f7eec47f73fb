/*
 * Reports how far the data migrations have come and starts the jobs that carry them out. The two
 * GET handlers do their config loading and detection inside run_blocking and share preview_json
 * for the V4 part. Each POST handler ends in start_job, which takes the job's claim, spawns the
 * job detached with the claim moved into it, and replies without waiting. The claim therefore
 * travels with the running job, which is how a later start of the same job comes to be refused.
 * What becomes of a job never reaches the HTTP reply that started it.
 */
#include "daemon/routes/migration_routes.h"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "daemon/jobs/migration_jobs.h"
#include "daemon/routes/migration_bodies.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "daemon/state.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/legacy/v4_migration_preview.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon::server {
namespace {

// Serves two routes: the status reply nests the result under `v4_preview`, the preview reply under
// `preview`, so a renamed key changes both.
nlohmann::json preview_json(const services::V4MigrationPreview& p) {
  // Made an array up front because a default json value is null: with no old folders the reply
  // must carry [] and not null.
  nlohmann::json old_folders = nlohmann::json::array();
  for (const auto& f : p.old_folders)
    old_folders.push_back({{"name", f.name},
                           {"photo_count", f.photo_count},
                           {"voice_count", f.voice_count},
                           {"voice_transcribed_pct", f.voice_transcribed_pct},
                           {"captioned_pct", f.captioned_pct},
                           {"triaged_pct", f.triaged_pct},
                           {"processed_pct", f.processed_pct},
                           {"enrichment_score", f.enrichment_score}});
  nlohmann::json legacy_dirs = nlohmann::json::array();
  for (const auto& d : p.legacy_dirs) legacy_dirs.push_back({{"name", d.name}, {"file_count", d.file_count}});
  return {{"needs_migration", p.needs_migration},  {"old_folders", std::move(old_folders)},
          {"legacy_dirs", std::move(legacy_dirs)}, {"recommended_primary_idx", p.recommended_primary_idx},
          {"identity_id", p.identity_id},          {"identity_display_name", p.identity_display_name},
          {"identity_exists", p.identity_exists}};
}

// Two failures are treated differently here. A config that cannot be loaded ends the answer with
// ok false, since every flag below is read from it; a failed detection only fills `v4_preview`
// with an error.
nlohmann::json migrations_status() {
  auto config = services::load_app_config();
  if (!config) return nlohmann::json{{"ok", false}, {"error", config.error().to_string()}};
  auto preview = services::detect_pending_migrations();
  // The explicit json type gives both branches of the conditional one type. On failure the client
  // finds {"error": ...} in place of the preview, while `ok` stays true.
  nlohmann::json v4 =
      preview ? preview_json(*preview) : nlohmann::json{{"error", preview.error().to_string()}};
  // The flags point in opposite directions: `v3_needed` is true while work is due, the `_done`
  // flags are true once it is finished.
  return {{"ok", true},
          {"v3_needed", models::config_lacks_v3_folder_marker(*config)},
          {"v4_preview", std::move(v4)},
          {"v5_cloud_id_done", models::app_config_has_migration(*config, "v5_cloud_id_filenames")},
          {"photo_url_v1_done", models::app_config_has_migration(*config, "photo_url_v1")},
          {"photo_url_v2_done", models::app_config_has_migration(*config, "photo_url_v2")},
          {"completed_migrations", config->completed_migrations}};
}

boost::asio::awaitable<HttpResponse> handle_migrations_status(std::shared_ptr<DaemonState>, HttpRequest) {
  // Sent with json_reply as it stands, because migrations_status has already set `ok` for either
  // outcome.
  co_return json_reply(utils::run_blocking(migrations_status));
}

boost::asio::awaitable<HttpResponse> handle_v4_migration_preview(std::shared_ptr<DaemonState>, HttpRequest) {
  auto preview = utils::run_blocking([] { return services::detect_pending_migrations(); });
  // Here the preview is the whole answer, so a failed detection fails the request, unlike in the
  // status route.
  if (!preview) co_return api_error(preview.error().to_string());
  co_return api_ok({{"preview", preview_json(*preview)}});
}

// Starts `job(state, claim)` detached and answers `started`; refuses while the job runs.
template <class Job>
boost::asio::awaitable<HttpResponse> start_job(std::shared_ptr<DaemonState> state, MigrationJob which,
                                               std::string_view started, Job job) {
  // Taken before the spawn, so of two requests close together only one gets the claim. It is moved
  // into the job because a claim left in this coroutine would end with the reply, while the job
  // still runs.
  auto claim = MigrationJobClaim::take(which);
  if (!claim) co_return api_error(fmt::format("{} is already running", migration_job_name(which)));
  auto executor = co_await boost::asio::this_coro::executor;
  // `detached` discards how the job ends, an escaping exception included, so a job has to report
  // its own outcome.
  boost::asio::co_spawn(executor, job(std::move(state), std::move(*claim)), boost::asio::detached);
  co_return api_ok({{"message", started}});
}

boost::asio::awaitable<HttpResponse> handle_v4_migration_run(std::shared_ptr<DaemonState> state,
                                                             HttpRequest request) {
  // Read before start_job takes the claim: a body that cannot be read is answered with the reply
  // in body.error() and leaves the job free to start.
  auto body = read_json_body<V4RunBody>(request);
  if (!body) co_return std::move(body.error());
  // Not a coroutine itself: start_job calls it once and it returns the job's awaitable, passing on
  // the body's fields in that call.
  auto job = [body = std::move(*body)](std::shared_ptr<DaemonState> s, MigrationJobClaim claim) {
    return v4_migration_job(std::move(s), std::move(claim), body.identity_id, body.display_name,
                            body.primary_folder);
  };
  co_return co_await start_job(std::move(state), MigrationJob::v4, "v4 migration started", job);
}

// The job and its function are template arguments, so each instantiation is a plain function that
// can be registered as a handler. The request is ignored: these jobs take no parameters.
template <MigrationJob Which,
          boost::asio::awaitable<void> (*Job)(std::shared_ptr<DaemonState>, MigrationJobClaim)>
boost::asio::awaitable<HttpResponse> job_route(std::shared_ptr<DaemonState> state, HttpRequest) {
  // start_job keeps only a string_view of this formatted text. The temporary lives until the full
  // expression ends, which includes the co_await, so the start has to be awaited right here.
  co_return co_await start_job(std::move(state), Which, fmt::format("{} started", migration_job_name(Which)),
                               Job);
}

}  // namespace

// Reading routes are open to rounds and state why; every route that starts a job is person_only.
void register_migration_routes(Router& router) {
  router.get("/migrations/status", open_to_rounds("reads the service's state and changes nothing"),
             handle_migrations_status);
  router.get("/migrations/v4/preview", open_to_rounds("reads what the migration would do; changes nothing"),
             handle_v4_migration_preview);
  router.post("/migrations/v4/run", person_only, handle_v4_migration_run);
  router.post("/migrations/cloud-id/backfill", person_only,
              job_route<MigrationJob::cloud_id_backfill, &cloud_id_backfill_job>);
  router.post("/migrations/cloud-id/rename", person_only,
              job_route<MigrationJob::cloud_id_rename, &cloud_id_rename_job>);
  router.post("/migrations/cloud-id/dedup", person_only,
              job_route<MigrationJob::cloud_id_dedup, &cloud_id_dedup_job>);
  router.post("/migrations/voice-memo/title-backfill", person_only,
              job_route<MigrationJob::voice_memo_title_backfill, &voice_memo_title_backfill_job>);
  router.post("/migrations/voice-memo/dedup", person_only,
              job_route<MigrationJob::voice_memo_dedup, &voice_memo_dedup_job>);
}

}  // namespace tavrin::daemon::server
