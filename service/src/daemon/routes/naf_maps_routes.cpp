#include "daemon/routes/naf_maps_routes.h"

#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_write.h"
#include "daemon/dreamer_trigger/dreamer_trigger.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "decisions/using_the_app/edition.h"
#include "integrations/agents/map_round_sessions.h"
#include "integrations/agents/session_host.h"
#include "services/config_service.h"
#include "services/map_folders.h"
#include "services/other_editions/naf_maps/map_archive.h"
#include "services/other_editions/naf_maps/map_listing.h"
#include "utils/async/blocking_bridge.h"
#include "utils/kebab_slug.h"

namespace tavrin::daemon::server {
namespace {

namespace fs = std::filesystem;
namespace dt = dreamer_trigger;
using nlohmann::json;

// A member of the body when it is an object and the member has that type; none otherwise.
const json* body_member(const json& body, const char* key, json::value_t type) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(key);
  return it != body.end() && it->type() == type ? &*it : nullptr;
}

std::string body_text(const json& body, const char* key) {
  const json* value = body_member(body, key, json::value_t::string);
  return value ? value->get<std::string>() : std::string();
}

json failure(std::string error) {
  return json{{"error", std::move(error)}, {"ok", false}};
}
json failure(const Error& error) {
  return failure(error.to_string());
}

json map_entries(const std::vector<services::ListedMap>& maps) {
  json out = json::array();
  for (const auto& map : maps) out.push_back({{"name", map.name}, {"slug", map.slug}});
  return out;
}

// The slug as folder names and session names may carry it; a text such as "../x" would
// otherwise reach a folder outside the maps or another map's sessions.
Result<std::string> checked_slug(const std::string& map) {
  auto slug = utils::parse_kebab_slug(map);
  if (!slug) return fail(ErrorKind::invalid_input, fmt::format("invalid map slug `{}`", map));
  return std::move(*slug);
}

// The map's growth round, exactly as POST /dreamer/trigger would start it; its reply unchanged,
// or the trigger body reader's text.
boost::asio::awaitable<Result<json>> growth_round(std::shared_ptr<DaemonState> state,
                                                  const std::string& slug) {
  const json request = {{"cadence", "growth-round"}};
  auto body = dt::read_dreamer_trigger_body_value(request);
  if (!body) co_return fail(body.error().kind(), body.error().outermost());
  dt::TriggerEnv env = dt::service_trigger_env();
  // No note: who asked does not show in the round. The map is handed over as the round's own:
  // the trigger reads none from a request body.
  json reply = co_await dt::run_dreamer_trigger(std::move(state), std::move(*body), std::move(env),
                                                dt::NoteAuthor::round, slug);
  co_return reply;
}

boost::asio::awaitable<json> scan_map(std::shared_ptr<DaemonState> state, const fs::path& vault,
                                      const json& body) {
  const std::string map = body_text(body, "map");
  const auto live = utils::run_blocking([&] { return services::list_live_maps(vault); });
  bool found = false;
  for (const auto& entry : live) found = found || entry.slug == map;
  if (!found) co_return failure(fmt::format("no map `{}` to scan", map));
  auto round = co_await growth_round(std::move(state), map);
  if (!round) co_return failure(std::move(round.error()));
  co_return json{{"ok", true}, {"round", std::move(*round)}};
}

boost::asio::awaitable<json> create_map(std::shared_ptr<DaemonState> state, const fs::path& vault,
                                        const json& body) {
  services::MapFolderRequest request;
  request.vault = vault;
  request.edition = decisions::kThisEdition;
  request.name = body_text(body, "name");
  request.now = static_cast<std::int64_t>(std::time(nullptr));
  request.command_name = std::string(decisions::edition_info(decisions::kThisEdition).service_program);
  auto created = utils::run_blocking([&] { return services::create_map_folder(request); });
  if (!created) co_return failure(std::move(created.error()));
  json reply = {{"map", codec::to_json_value(*created)}, {"ok", true}};
  const json* scan = body_member(body, "scan", json::value_t::boolean);
  if (scan && !scan->get<bool>()) co_return reply;
  auto round = co_await growth_round(std::move(state), created->slug);
  // The new map stays where it was made.
  if (!round) co_return failure(std::move(round.error()));
  reply["round"] = std::move(*round);
  co_return reply;
}

json archive_map(const fs::path& vault, const json& body) {
  auto slug = checked_slug(naf_maps_body_map(body));
  if (!slug) return {{"error", slug.error().to_string()}, {"ok", false}, {"stopped", json::array()}};
  // The rounds end first, so none of them writes into the folder while it moves.
  auto host = integrations::agents::new_session_host();
  const std::vector<std::string> stopped = integrations::agents::stop_map_round_sessions(*host, *slug);
  auto moved = services::archive_map_folder(vault, *slug);
  if (!moved) return {{"error", moved.error().to_string()}, {"ok", false}, {"stopped", stopped}};
  return {{"map", codec::to_json_value(*moved)}, {"ok", true}, {"stopped", stopped}};
}

json restore_map(const fs::path& vault, const json& body) {
  auto slug = checked_slug(naf_maps_body_map(body));
  if (!slug) return failure(std::move(slug.error()));
  auto moved = services::restore_archived_map(vault, *slug);
  if (!moved) return failure(std::move(moved.error()));
  return {{"map", codec::to_json_value(*moved)}, {"ok", true}};
}

boost::asio::awaitable<HttpResponse> handle_naf_maps_route(std::shared_ptr<DaemonState> state,
                                                           HttpRequest request) {
  auto read = read_json_body<json>(request);
  if (!read) co_return std::move(read.error());
  json body = std::move(*read);
  const json reply = co_await handle_naf_maps(std::move(state), std::move(body));
  co_return json_reply(reply);
}

}  // namespace

std::string naf_maps_body_map(const json& body) {
  return body_text(body, "map");
}

boost::asio::awaitable<json> handle_naf_maps(std::shared_ptr<DaemonState> state, json body) {
  const auto config = utils::run_blocking([] { return services::load_app_config(); });
  if (!config) co_return failure("could not read the config");
  const fs::path vault(config->tavrin_path);
  const std::string action = body_text(body, "action");
  if (action == "list") {
    const auto lists = utils::run_blocking([&] {
      return std::pair(map_entries(services::list_live_maps(vault)),
                       map_entries(services::list_archived_maps(vault)));
    });
    co_return json{{"archived", lists.second}, {"maps", lists.first}, {"ok", true}};
  }
  if (action == "scan") co_return co_await scan_map(std::move(state), vault, body);
  if (action == "create") co_return co_await create_map(std::move(state), vault, body);
  // Session stops and folder moves block: the runtime is told so, and the stop runs in place.
  if (action == "archive") co_return utils::run_blocking([&] { return archive_map(vault, body); });
  if (action == "restore") co_return utils::run_blocking([&] { return restore_map(vault, body); });
  co_return failure(fmt::format("unknown action `{}`: list, create, scan, archive or restore", action));
}

void register_naf_maps_routes(Router& router) {
  router.post("/naf/maps", person_only, handle_naf_maps_route);
}

}  // namespace tavrin::daemon::server
