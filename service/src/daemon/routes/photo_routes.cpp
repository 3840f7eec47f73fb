/*
 * Serves photo bytes, folder listings, photo access state and voice memo counts, on a platform
 * that has no photo library. A photo request first looks for a demo identity's fixture, then
 * checks library access, and otherwise ends in a 404 that explains why the photo cannot be read.
 * Disk and database work in the photo, explorer and probe handlers runs as a blocking task that
 * the coroutine awaits, and a failure of that task is reported apart from a failure of the work.
 * The photo and explorer routes answer errors as plain text, the others reply in JSON. A rescan
 * request only raises a shared signal, which the scanning side gets from the same accessor.
 */
#include "daemon/routes/photo_routes.h"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/log.h"
#include "codec/describe.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/query_string.h"
#include "daemon/state.h"
#include "integrations/photos/access_view.h"
#include "integrations/photos/cloud_id_lookup.h"
#include "integrations/photos/photo_access.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/photo_server/folder_explorer.h"
#include "services/photo_server/photo_lookup.h"
#include "services/registry_index/queries/work_queues.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/store/registry_open.h"
#include "services/vault_layout/identity_folder.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/service_folders.h"

namespace tavrin::daemon::server {
namespace {

constexpr std::string_view kLog = "tavrin::daemon::server::photos";
namespace photos = integrations::photos;

// The explorer's query. Path and token must be present, or the request is refused with 400; the
// optional fields get their defaults in the handler, so that an absent value can be told from a
// given one.
struct FdaExploreQuery {
  std::string path;
  std::string token;
  std::optional<std::uint64_t> offset;
  std::optional<bool> compute_sizes;
  std::optional<std::uint64_t> depth;
  std::optional<std::uint64_t> max_tokens;
};
// Binds the query's names to the fields for the reader, so a name changed here changes what
// callers must send.
template <class V>
void describe(V& v, FdaExploreQuery& r) {
  v.record("FdaExploreQuery");
  v(codec::field("path", r.path));
  v(codec::field("token", r.token));
  v(codec::field("offset", r.offset));
  v(codec::field("compute_sizes", r.compute_sizes));
  v(codec::field("depth", r.depth));
  v(codec::field("max_tokens", r.max_tokens));
}

// Selects the variant of serve_photo at compile time, and with it the content type, the error
// wording and whether a fixture may be served.
enum class PhotoRoute { jpeg, original, live };

HttpResponse bytes_response(std::string content_type, std::string body) {
  HttpResponse r;
  r.headers.emplace_back("Content-Type", std::move(content_type));
  r.body = std::move(body);
  return r;
}

std::string_view content_type_of(PhotoRoute route) {
  switch (route) {
    case PhotoRoute::jpeg:
      return "image/jpeg";
    case PhotoRoute::original:
      return "application/octet-stream";
    case PhotoRoute::live:
      return "video/quicktime";
  }
  return "application/octet-stream";
}

// The platform readers: there is no photo library here, so each fails at once.
std::string library_reader_error(PhotoRoute route, const std::string& uuid) {
  // The jpeg wording is built here, while the other two come from the photos integration, so the
  // three texts differ for the same cause. For example, jpeg gives "cannot read NOPE" where
  // original gives "cannot export NOPE".
  switch (route) {
    case PhotoRoute::jpeg:
      return fmt::format("no Photos library on {} — cannot read {}", photos::kPlatformWord, uuid);
    case PhotoRoute::original:
      return photos::photo_export_unavailable_error(uuid).to_string();
    case PhotoRoute::live:
      return photos::live_photo_unavailable_error(uuid).to_string();
  }
  return {};
}

// An empty result means the library may be read and the caller goes on. A missing grant or an
// outdated reader process is a 403, since the user can act on it; a check that could not be
// completed is a 500.
std::optional<HttpResponse> access_refusal() {
  using Kind = photos::PhotoLibraryAccess::Kind;
  auto access = photos::photos_access_cached();
  switch (access.kind) {
    case Kind::authorized:
      return std::nullopt;
    case Kind::stale_reader:
      return text_response(
          403,
          "Photos access is granted, but the process that reads the library started before you "
          "granted it and can no longer see any photos. Restarting the helper fixes it.");
    case Kind::not_authorized:
      return text_response(403, fmt::format("Photos library access not authorized ({})", access.text));
    case Kind::check_failed:
      return text_response(500, fmt::format("Permission check failed: {}", access.text));
  }
  return std::nullopt;
}

// The reader's failure when no cloud identifier resolves to a photo of this machine (it has no
// photo library, so none ever does).
std::string read_failure(PhotoRoute route, const std::string& uuid) {
  // The reader's own error comes first and the advice follows the dash, so the text opens with the
  // cause and the uuid asked for.
  return fmt::format(
      "{} — no cloud_identifier is stored for this asset, so it can't be resolved to this PC's Photos "
      "library (the "
      "photo_uuid came from another computer). Re-index on the PC that owns the library, or run the cloud-id "
      "backfill.",
      library_reader_error(route, uuid));
}

// Either the answer, or the photo's cloud identifier (if any) for the reader's fallback.
struct PhotoStep {
  // When this is set it is final, be it photo bytes or a refusal, and the cloud identifier is not
  // looked at.
  std::optional<HttpResponse> answer;
  std::optional<std::string> cloud_id;
};

template <PhotoRoute Route>
boost::asio::awaitable<HttpResponse> serve_photo(std::shared_ptr<DaemonState>, HttpRequest request) {
  // A copy held in the coroutine frame. The task below captures it by reference, which holds
  // because the frame stays alive while the coroutine waits for the task.
  const std::string uuid = request.captures["uuid"];
  const std::string prefix = Route == PhotoRoute::jpeg ? "Photo not found: " : "";
  auto step = co_await utils::spawn_blocking_and_wait([&]() -> Result<PhotoStep> {
    // Fixtures come before the access check, so a demo identity's photos are shown even where
    // library access would be refused. Live videos have no fixture form, so that route goes
    // straight to the check.
    if constexpr (Route != PhotoRoute::live)
      if (auto bytes = services::indexed_fixture_photo_bytes(uuid))
        return PhotoStep{bytes_response(std::string(content_type_of(Route)), std::move(*bytes)),
                         std::nullopt};
    if (auto refused = access_refusal()) return PhotoStep{std::move(*refused), std::nullopt};
    return PhotoStep{std::nullopt,
                     services::registry_cloud_identifier_for_photo(uuid, services::registry_index_db_path())};
  });
  // The task's function returns no error of its own, so this branch means that the task itself
  // failed to run to its end.
  if (!step)
    co_return text_response(404, prefix + fmt::format("PhotoKit task failed: {}", step.error().to_string()));
  if (step->answer) co_return std::move(*step->answer);
  // The outcome of the lookup does not change the reply: with or without an identifier, the
  // request ends in the 404 below.
  if (step->cloud_id) co_await photos::resolve_photo_cloud_id(*step->cloud_id);
  co_return text_response(404, prefix + read_failure(Route, uuid));
}

boost::asio::awaitable<HttpResponse> serve_fda_explore(std::shared_ptr<DaemonState> state,
                                                       HttpRequest request) {
  auto query = read_query<FdaExploreQuery>(request.query);
  if (!query) co_return text_response(400, query_refusal_text(query.error()));
  // Checked before anything on disk is touched.
  if (!token_matches(query->token, state->fda_token)) co_return text_response(403, "Invalid FDA token");
  // The order here is that of ExploreRequest and not of the query record: path, token limit,
  // depth, sizes, offset. A request with only path and token therefore asks for 4000 tokens, two
  // levels, no computed sizes and the start of the listing.
  services::ExploreRequest explore{query->path, query->max_tokens.value_or(4000), query->depth.value_or(2),
                                   query->compute_sizes.value_or(false), query->offset.value_or(0)};
  // The two nested results keep two failures apart. The outer one is the task's and is answered
  // with the prefix "Task failed", the inner one is the explorer's, such as for a relative path;
  // both are a 500.
  auto page = co_await utils::spawn_blocking_and_wait([&]() -> Result<Result<std::string>> {
    return services::explore_folder(explore, utils::brand_scratch_dir());
  });
  if (!page) co_return text_response(500, fmt::format("Task failed: {}", page.error().to_string()));
  if (!*page) co_return text_response(500, page->error().to_string());
  HttpResponse r = bytes_response("text/plain; charset=utf-8", std::move(**page));
  co_return r;
}

boost::asio::awaitable<HttpResponse> handle_photos_rescan(std::shared_ptr<DaemonState>, HttpRequest) {
  // Only the signal is given here. The reply does not wait for a scan, so started says nothing
  // about the scan's result.
  photo_rescan_signal().notify_waiters();
  TV_INFO(kLog, "Photo rescan requested via /photos/rescan");
  co_return api_ok({{"started", true}});
}

boost::asio::awaitable<HttpResponse> handle_photos_probe(std::shared_ptr<DaemonState>, HttpRequest request) {
  bool with_data = false;
  // Only "true" and "1" turn the option on, and the last data pair decides: data=1&data=no leaves
  // it off.
  for (const auto& [key, value] : decode_query_pairs(request.query))
    if (key == "data") with_data = value == "true" || value == "1";
  auto probe = co_await utils::spawn_blocking_and_wait(
      [&]() -> Result<photos::GrantProbe> { return photos::photos_grant_probe(with_data); });
  if (!probe) co_return api_error(probe.error().to_string());
  co_return json_reply(nlohmann::json{{"ok", true}, {"probe", photos::serialize_grant_probe(*probe)}});
}

struct VoiceMemoCounts {
  std::uint64_t pending = 0;
  std::uint64_t failed = 0;
};

boost::asio::awaitable<HttpResponse> handle_fda_status(std::shared_ptr<DaemonState> state, HttpRequest) {
  // No Voice Memos app here: its folder is never reachable.
  VoiceMemoCounts counts;
  {
    // The slot is held for the whole block, because the counting uses the index by reference, and
    // is released before the reply is built.
    auto slot = co_await state->registry_index->read();
    // Without an index in the slot the block is skipped and both counts stay 0, so the route still
    // answers with success.
    if (*slot && **slot) {
      const services::RegistryIndex& index = ***slot;
      counts = utils::run_blocking([&] {
        VoiceMemoCounts c;
        auto config = services::load_app_config();
        // If the config cannot be loaded the base is an empty path, and the count goes on with
        // that instead of failing the request.
        const std::filesystem::path base =
            config ? models::app_config_registry_dir(*config) : std::filesystem::path();
        // The queues may hold other kinds of audio and other identities' items, so both the type
        // and the folder are tested. The result is a bool, which the sums below add as 0 or 1.
        auto mine = [&](const std::string& type, const std::string& path) {
          return type == "voice_memo" && services::path_in_current_identity_folder(path, base);
        };
        // Each queue is read on its own: a query that fails leaves its own count at 0 and does not
        // affect the other.
        if (auto pending = services::registry_pending_audio_items(index, false))
          for (const auto& item : *pending) c.pending += mine(item.item_type, item.file_path);
        if (auto failed = services::registry_failed_audio_items(index))
          for (const auto& item : *failed) c.failed += mine(item.item_type, item.file_path);
        return c;
      });
    }
  }
  co_return api_ok({{"has_access", false},
                    {"directory_exists", false},
                    {"message", "Voice memos only available on macOS"},
                    {"voice_memo_pending", counts.pending},
                    {"voice_memo_failed", counts.failed}});
}

}  // namespace

utils::AsyncNotify& photo_rescan_signal() {
  // A local static is initialised once even when several threads make the first call, so the route
  // and whoever waits for it share one signal.
  static utils::AsyncNotify signal;
  return signal;
}

bool token_matches(std::string_view given, std::string_view expected) {
  return crypto::equal_in_constant_time(given, expected);
}

void register_photo_routes(Router& router) {
  // Only the three photo routes get this option; the explorer, rescan, probe and status routes are
  // registered without it.
  RouteOptions plugin;
  plugin.plugin_origin = true;
  router.get("/photos/:uuid",
             open_to_rounds("reads a photo the vault's notes show, beneath its library; changes nothing"),
             serve_photo<PhotoRoute::jpeg>, plugin);
  router.get(
      "/photos/:uuid/original",
      open_to_rounds("reads a photo's original the vault's notes name, beneath its library; changes nothing"),
      serve_photo<PhotoRoute::original>, plugin);
  router.get("/photos/:uuid/live",
             open_to_rounds("reads a live photo's video the vault's notes name; changes nothing"),
             serve_photo<PhotoRoute::live>, plugin);
  router.get(
      "/fda/explore",
      open_to_rounds(
          "the file-explore tool's listing, behind its own token, never of a closed folder; changes nothing"),
      serve_fda_explore);
  router.post(
      "/photos/rescan",
      open_to_rounds("asks the photo watcher for the scan it makes anyway; nothing of a round's is written"),
      handle_photos_rescan);
  router.get("/photos/probe", open_to_rounds("reads the service's state and changes nothing"),
             handle_photos_probe);
  router.get("/fda/status", open_to_rounds("reads the service's state and changes nothing"),
             handle_fda_status);
}

}  // namespace tavrin::daemon::server
