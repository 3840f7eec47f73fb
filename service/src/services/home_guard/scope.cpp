#include "services/home_guard/scope.h"

#include <algorithm>

#include "base/log.h"
#include "client/closed_folders.h"
#include "client/person_stamp.h"
#include "services/config_service.h"
#include "services/path_guard.h"
#include "utils/files/file_io.h"
#include "utils/files/paths.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kLog = "tavrin::services::home_guard";

// The configuration store's folder. An empty TV_CONFIG_DIR counts as unset: as a relative path
// it would let the agent's working folder supply the list.
fs::path config_dir() {
  const auto folders = utils::service_folders();
  if (!folders.config_dir_overridden() || folders.nonempty_config_dir_override()) {
    if (auto file = app_config_file_path()) return file->parent_path();
  }
  return folders.product_config_dir();
}

void add_once(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// Regular files only, opened without blocking, so a FIFO put in a map's place never hangs the
// guard; no map file comes near the limit.
constexpr size_t kGuardFileLimit = size_t{16} << 20;

}  // namespace

std::string home_folder_text() {
  auto home = utils::daemon_home_dir();
  return home ? home->string() : std::string();
}

const std::vector<std::string>& default_closed_folders() {
  return client::default_closed_folders();
}

fs::path former_closed_folders_file() {
  return config_dir() / "closed-folders.json";
}

fs::path closed_folders_file() {
  return client::settled_closed_folders_file(former_closed_folders_file());
}

std::vector<decisions::ProtectedFolder> load_closed_folders(const fs::path& list_file,
                                                            std::string_view home) {
  const auto entries = client::closed_folder_entries(list_file);
  std::vector<decisions::ProtectedFolder> folders;
  auto add = [&](std::string path, const std::string& label) {
    for (const auto& f : folders)
      if (f.path == path) return;
    folders.push_back({std::move(path), label});
  };
  for (const auto& entry : entries) {
    const std::string text = client::expand_home_entry(entry, home);
    if (text.empty()) continue;  // "~" with nothing to anchor it to
    auto canonical = normalize_path_lexically(text, false);
    if (!canonical || *canonical == "/") {
      TV_WARN(kLog, "home guard: skipping closed folder {:?}: it must be an absolute folder below the root",
              entry);
      continue;
    }
    add(*canonical, entry);
    if (auto real = resolve_path_links(*canonical); real && *real != *canonical && *real != "/")
      add(*real, entry);
  }
  return folders;
}

GuardScope guard_scope(const fs::path& root) {
  const std::string home = home_folder_text();
  GuardScope scope;
  scope.closed_folders = load_closed_folders(closed_folders_file(), home);
  // The person's stamp key stays closed whatever the list says: an agent that read it could
  // stamp its own OK on a bill.
  const std::string stamp_folder = client::person_stamp_key_path().parent_path().string();
  if (std::none_of(scope.closed_folders.begin(), scope.closed_folders.end(),
                   [&](const auto& f) { return f.path == stamp_folder; }))
    scope.closed_folders.push_back({stamp_folder, stamp_folder});
  // So are the login keyring's files.
  if (!home.empty()) {
    const std::string keyrings = home + "/.local/share/keyrings";
    if (std::none_of(scope.closed_folders.begin(), scope.closed_folders.end(),
                     [&](const auto& f) { return f.path == keyrings; }))
      scope.closed_folders.push_back({keyrings, "~/.local/share/keyrings"});
  }

  std::string root_text = root.string();
  while (!root_text.empty() && root_text.back() == '/') root_text.pop_back();
  add_once(scope.allowed_roots, root_text);
  add_once(scope.allowed_roots, home + "/.browser-automation/downloads");
  add_once(scope.allowed_roots, utils::app_logs_dir().string());

  if (root_text.empty()) return scope;  // no root: no maps to read, and never the process's own folder
  std::error_code ec;
  std::vector<fs::path> maps;
  for (fs::directory_iterator it(root / "Notes" / "brimlo" / "maps", ec), end; !ec && it != end;
       it.increment(ec))
    maps.push_back(it->path());
  std::sort(maps.begin(), maps.end());
  for (const auto& map : maps) {
    // Beneath the vault: a map folder linked elsewhere must not widen what agents may reach.
    auto text = utils::file_io::read_text_beneath(
        root, fs::path("Notes") / "brimlo" / "maps" / map.filename() / "map.md", kGuardFileLimit);
    if (!text) continue;
    for (auto& folder : decisions::map_text_roots(false, *text, home))
      add_once(scope.allowed_roots, std::move(folder));
  }
  return scope;
}

}  // namespace tavrin::services
