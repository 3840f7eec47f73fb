/*
 * Lists the media folders and stores a new choice of them. Listing merges the suggested
 * candidates, the stored choice and the folders in use into one array without repeats. Choosing
 * tests every folder before the configuration is written, so a refused request changes nothing,
 * and then runs the local AI correction on what was saved. Both handlers do this work inside
 * run_blocking.
 */
#include "daemon/media_folders/media_folder_routes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <system_error>

#include "base/log.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "services/config_service.h"
#include "services/local_ai_only.h"
#include "services/media_folders.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/path_inside.h"
#include "utils/files/paths.h"

namespace tavrin::daemon::server {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::daemon::media_folders";

struct Choice {
  std::vector<std::string> folders;
};
template <class V>
void describe(V& v, Choice& r) {
  v.record("Choice");
  v(codec::field("folders", r.folders));
}

// A folder with offered false is known from the configuration or from the folders in use, and is
// not among the suggested candidates.
nlohmann::json entry(const std::string& path, bool chosen, bool offered) {
  return {{"path", path}, {"chosen", chosen}, {"offered", offered}};
}

HttpResponse list_media_folders() {
  auto config = services::load_app_config();
  if (!config) return api_error(config.error().to_string());
  const auto candidates = services::suggest_media_folders();
  std::vector<std::string> effective;
  for (const auto& f : services::resolve_media_folders(*config, candidates))
    effective.push_back(services::path_text(f));
  // No stored choice and an empty one look the same from here on; chosen_by_person in the reply
  // keeps them apart.
  const std::vector<std::string> chosen = config->media_folders.value_or(std::vector<std::string>{});
  const auto holds = [](const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
  };

  nlohmann::json folders = nlohmann::json::array();
  std::vector<std::string> listed;
  for (const auto& candidate : candidates) {
    const std::string text = services::path_text(candidate);
    // A candidate counts as chosen when it is in use or stored, so a stored folder that is not in
    // use still shows as chosen.
    folders.push_back(entry(text, holds(effective, text) || holds(chosen, text), true));
    listed.push_back(text);
  }
  // Adds what the candidates did not cover, the stored choice before the folders in use. Each
  // added text goes into listed at once, so a folder found in both lists appears once.
  for (const auto* list : std::array<const std::vector<std::string>*, 2>{&chosen, &effective})
    for (const auto& text : *list)
      if (!holds(listed, text)) {
        folders.push_back(entry(text, true, false));
        listed.push_back(text);
      }
  return api_ok({{"folders", folders}, {"chosen_by_person", config->media_folders.has_value()}});
}

// The folder as it resolves (links followed, "." and ".." gone), for comparing with the home.
fs::path resolved_folder(const std::string& folder) {
  std::error_code ec;
  auto resolved = fs::weakly_canonical(folder, ec);
  // A path that cannot be resolved is normalised by its text alone: "/a/../b" becomes "/b", with
  // no link followed.
  return ec ? fs::path(folder).lexically_normal() : resolved;
}

// "/" or a folder above the home: watching it would take in every file of every user's home,
// hidden folders and keys included.
bool holds_the_home(const std::string& folder) {
  const fs::path resolved = resolved_folder(folder);
  // Tested before the home is looked up, so the root is refused even when no home folder is known.
  if (resolved == resolved.root_path()) return true;
  const auto home = utils::daemon_home_dir();
  if (!home) return false;
  const fs::path home_resolved = resolved_folder(home->string());
  // The home itself may be chosen. With the home at /home/u, the folder /home is refused, while
  // /home/u and /home/u/Pictures pass.
  return resolved != home_resolved && utils::path_inside(home_resolved, resolved);
}

HttpResponse choose_media_folders(const Choice& choice) {
  for (const auto& f : choice.folders)
    if (holds_the_home(f)) return api_error("not a media folder: " + f + " holds the home folder");
  // Missing folders are gathered rather than refused one at a time, so a single reply names them
  // all, as in "not a folder: /a, /b". The home test above ends at its first hit.
  std::vector<std::string> missing;
  for (const auto& f : choice.folders) {
    std::error_code ec;
    // The system reads a path only up to a NUL byte: such a name would test one folder and store another.
    if (f.find('\0') != std::string::npos || !fs::is_directory(f, ec)) missing.push_back(f);
  }
  if (!missing.empty()) {
    std::string joined;
    for (const auto& m : missing) joined += (joined.empty() ? "" : ", ") + m;
    return api_error("not a folder: " + joined);
  }
  // Read and written under the writer lock, so a change another writer made meanwhile stays.
  if (auto saved =
          services::update_app_config([&](models::AppConfig& c) { c.media_folders = choice.folders; });
      !saved)
    return api_error(saved.error().to_string());
  // The choice is already saved at this point, so a failed correction is logged and the reply
  // still reports success.
  if (auto corrected = services::correct_local_ai_only(); !corrected)
    TV_WARN(kLog, "media folders: photo reading correction failed: {}", corrected.error().to_string());
  return api_ok();
}

boost::asio::awaitable<HttpResponse> handle_list(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return utils::run_blocking(list_media_folders);
}

boost::asio::awaitable<HttpResponse> handle_choose(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto choice = read_json_body<Choice>(request);
  // A body that does not read as a Choice is answered with the reply that read_json_body made for
  // it.
  if (!choice) co_return std::move(choice.error());
  co_return utils::run_blocking([&] { return choose_media_folders(*choice); });
}

}  // namespace

void register_media_folder_routes(Router& router) {
  router.get("/media-folders", open_to_rounds("lists the media folders the person chose; changes nothing"),
             handle_list);
  // Choosing rewrites the configuration, hence person_only, unlike the listing.
  router.post("/media-folders", person_only, handle_choose);
}

}  // namespace tavrin::daemon::server
