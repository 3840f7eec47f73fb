// Building the file tools' path guard from this machine: the configuration, the app's folders,
// the home folder and its private folders, and the maps' shared folders.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "client/person_stamp.h"
#include "decisions/other_editions/naf_records/map_view.h"
#include "services/agent_session_scope.h"
#include "services/config_service.h"
#include "services/home_guard/scope.h"
#include "services/media_folders.h"
#include "services/path_guard.h"
#include "services/vault_cache_dir.h"
#include "text/trim.h"
#include "utils/files/file_io.h"
#include "utils/files/paths.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {

namespace {

namespace fs = std::filesystem;

// Drops blank text, which is what an unset setting or a failed folder lookup gives. The text goes
// in untrimmed and not normalised, because `allowed_roots` and `source_roots` hold roots as
// written.
void add_root(std::vector<std::string>& roots, const std::string& text) {
  if (!text::trim_ascii(text).empty()) roots.push_back(text);
}

// The configuration's own roots: the vault and the sources the person set up.
void add_config_roots(std::vector<std::string>& roots, const models::AppConfig& config) {
  add_root(roots, config.tavrin_path);
  // The list holds pointers to the optionals, so `*value` asks whether an override is set and
  // `**value` is its text.
  for (const auto* value :
       {&config.notes_path_override, &config.registry_path_override, &config.media_path_override})
    if (*value) add_root(roots, **value);
  add_root(roots, config.journal_path);
  for (const auto& device : config.device_sources)
    for (const auto& partition : device.partitions)
      if (partition.mount_point) add_root(roots, *partition.mount_point);
  if (config.media_folders)
    for (const auto& folder : *config.media_folders) add_root(roots, folder);
  // The demo identities' photo libraries are this build's photo sources.
  for (const auto& identity : config.identities)
    if (identity.demo_dataset_root) add_root(roots, *identity.demo_dataset_root);
}

void add_app_roots(std::vector<std::string>& roots) {
  add_root(roots, utils::app_logs_dir().string());
  add_root(roots, utils::brand_cache_dir().string());
  const fs::path vault_cache = vault_cache_dir();
  add_root(roots, vault_cache.string());
  add_root(roots, (vault_cache / "agent-cwd").string());
  // With the error code a failed lookup returns an empty path instead of throwing, and `add_root`
  // then drops it.
  std::error_code ec;
  add_root(roots, fs::temp_directory_path(ec).string());
  // The configuration folder becomes a root here and is also sealed by `sealed_folders`, so
  // `refuse_protected_path` lets it through while the copy and read guards refuse it.
  if (auto file = app_config_file_path(); file && file->has_parent_path())
    add_root(roots, file->parent_path().string());
}

// Pictures and the XDG user folders that lie elsewhere, and the closed folders of the home guard.
std::vector<std::string> linux_private_folders(const std::string& home) {
  std::vector<std::string> out;
  auto add = [&](const fs::path& folder) {
    // A folder that is not absolute is dropped, and so is "/", because every path lies within it
    // and would become private.
    if (auto n = normalize_path_lexically(folder.string(), false); n && *n != "/")
      out.push_back(std::move(*n));
  };
  add(fs::path(home) / "Pictures");
  const auto folders = utils::service_folders();
  const fs::path config_home = folders.config_home_known ? folders.config_home : fs::path(home) / ".config";
  // The file is the person's; a FIFO or a huge file in its place must not hang or fill us.
  if (auto text = utils::file_io::read_text(config_home / "user-dirs.dirs", 64 * 1024)) {
    // A key without an entry adds nothing. With the home "/home/ann", the entry
    // XDG_DOCUMENTS_DIR="$HOME/Dokumente" adds "/home/ann/Dokumente".
    for (std::string_view key : {"DOCUMENTS", "DESKTOP", "DOWNLOAD", "PICTURES"})
      if (auto dir = xdg_user_dir_from(*text, key, home)) add(*dir);
  }
  for (const auto& closed : load_closed_folders(closed_folders_file(), home)) add(closed.path);
  return out;
}

// Needs `home` and `extra_private` filled in already, since `private_home_folders` works from
// both.
void add_shared_roots(PathGuard& guard, const models::AppConfig& config) {
  // With an empty vault path the walk below would look for "Notes/brimlo/maps" under the current
  // working directory.
  if (config.tavrin_path.empty()) return;
  const auto privates = private_home_folders(guard);
  std::error_code ec;
  // A missing maps folder gives the end iterator, so nothing is added. A failure while stepping
  // ends the walk and keeps the roots found so far.
  for (fs::directory_iterator it(fs::path(config.tavrin_path) / "Notes" / "brimlo" / "maps", ec), end;
       !ec && it != end; it.increment(ec)) {
    auto text = utils::file_io::read_text(it->path() / "map.md", 1 << 20);
    if (!text) continue;
    for (std::string value : decisions::map_shared_paths(*text)) {
      // With the home "/home/ann", "~/Projects/site" becomes "/home/ann/Projects/site" and "~"
      // alone becomes the home itself.
      if (value.starts_with('~')) {
        if (!guard.home) continue;
        value = *guard.home + value.substr(1);
      }
      auto normalized = normalize_path_lexically(value, guard.windows_paths);
      if (!normalized) continue;
      bool touches_private = false;
      // Both directions count: "~/Documents/team" lies in a private folder, and "~" holds several,
      // so neither may become a root.
      for (const auto& folder : privates)
        if (path_is_within(*normalized, folder) || path_is_within(folder, *normalized))
          touches_private = true;
      if (!touches_private) guard.allowed_roots.push_back(std::move(value));
    }
  }
}

}  // namespace

std::vector<SealedFolder> sealed_folders(const std::string& home) {
  std::vector<SealedFolder> out;
  auto add = [&](const std::string& folder, std::string what) {
    auto n = normalize_path_lexically(folder, false);
    if (!n || *n == "/") return;
    // The first description of a folder wins when two sources name the same one.
    for (const auto& f : out)
      if (f.path == *n) return;
    out.push_back({*n, what});
    // A folder reached through a link is listed under its target too, so naming the target
    // directly is also caught. `what` is copied in the line above because it is needed again here.
    if (auto real = resolve_path_links(*n); real && *real != *n && *real != "/")
      out.push_back({std::move(*real), std::move(what)});
  };
  // Without a home only the app's two folders are sealed.
  if (!home.empty())
    for (const auto& closed : load_closed_folders(closed_folders_file(), home))
      add(closed.path, "a folder closed to agents (" + closed.label + ")");
  add(client::person_stamp_key_path().parent_path().string(), "the app's private folder");
  if (auto file = app_config_file_path(); file && file->has_parent_path())
    add(file->parent_path().string(), "the app's configuration folder");
  return out;
}

PathGuard load_path_guard() {
  PathGuard guard;
  guard.unattended = agent_session_scope().unattended;
  auto config = load_app_config();
  if (config) add_config_roots(guard.allowed_roots, *config);
  // Must be taken before `add_app_roots`, or the logs, caches and temporary folder would count as
  // sources for an unattended copy.
  guard.source_roots = guard.allowed_roots;
  add_app_roots(guard.allowed_roots);
  const std::string home = home_folder_text();
  // With no home text `guard.home` stays unset, and `refuse_protected_path` then refuses
  // everything outside the roots.
  if (!home.empty()) {
    guard.home = home;
    guard.extra_private = linux_private_folders(home);
  }
  guard.sealed = sealed_folders(home);
  // A map's shared folders are where an agent may write; an unattended round must not widen its
  // own sandbox through them.
  if (config && !guard.unattended) add_shared_roots(guard, *config);
  return guard;
}

// Builds the whole guard again on each call, reading the configuration and, when attended, the
// maps from disk.
std::optional<std::string> refuse_protected_path(std::string_view path) {
  return refuse_protected_path(load_path_guard(), path);
}

std::optional<std::string> refuse_read_path(std::string_view path) {
  return refuse_read_path(load_path_guard(), path);
}

std::optional<std::string> refuse_copy_source(std::string_view path) {
  return refuse_copy_source(load_path_guard(), path);
}

std::optional<std::string> refuse_file_read(std::string_view path) {
  return refuse_file_read(load_path_guard(), path);
}

}  // namespace tavrin::services
