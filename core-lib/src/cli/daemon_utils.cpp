/*
 * Gathers small start-up helpers, several of which pass straight through to the utils, platform
 * and daemon modules. The media folder list is the one real computation: it picks a source list,
 * sorts it, drops equal entries and then drops nested ones.
 */
#include "cli/daemon_utils.h"

#include <algorithm>
#include <system_error>

#include "daemon/runtime_watch.h"
#include "platform/host.h"
#include "services/config_service.h"
#include "utils/app_names.h"
#include "utils/paths.h"

namespace tavrin::cli {
namespace {

// True when `inner` lies below `outer`, compared component by component (not as text, so
// "/a/bc" is not inside "/a/b").
bool lies_inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // The mismatch stops at the first differing component or at the end of either path. `inner` lies
  // below only if `outer` ran out and `inner` still has components left, so equal paths give
  // false.
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end() && i != inner.end();
}

}  // namespace

std::filesystem::path agent_cwd_dir() {
  auto dir = utils::vault_cache_dir() / "agent-cwd";
  std::error_code ec;
  // The error_code overload keeps a file system failure from being thrown at the caller.
  std::filesystem::create_directories(dir, ec);
  return dir;
}

std::optional<std::string> load_active_identity_id() {
  auto config = services::load_app_config();
  if (!config) return std::nullopt;
  return config->active_identity_id;
}

std::vector<std::filesystem::path> resolve_media_folders(const models::AppConfig& config,
                                                         const std::vector<std::filesystem::path>& defaults) {
  std::vector<std::filesystem::path> folders;
  if (config.media_folders)
    folders.assign(config.media_folders->begin(), config.media_folders->end());
  else
    folders = defaults;
  // std::unique removes only neighbouring duplicates, so equal paths must be sorted together
  // first.
  std::stable_sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  std::vector<std::filesystem::path> kept;
  for (const auto& folder : folders) {
    // Each folder is tested against the whole list, itself included, which does no harm because a
    // path is not inside itself. With /x/y and /x/y/z/w listed, the second is dropped.
    bool nested = std::any_of(folders.begin(), folders.end(),
                              [&](const std::filesystem::path& other) { return lies_inside(folder, other); });
    if (!nested) kept.push_back(folder);
  }
  return kept;
}

const std::string& app_folder_name() { return utils::bundle_id(); }

std::uint32_t total_ram_gb() { return platform::total_memory_gb(); }

void set_runtime_watch_port(std::uint16_t port) { daemon::set_runtime_watch_port(port); }

}  // namespace tavrin::cli
