// The configuration store: the one road by which the service reads and writes config.json.
//
// Loads go through one process-wide cache keyed by the file's last-write time, so a change made
// by another process (the desktop application, an agent's tool) is seen on the next load. Every
// load returns a copy the caller owns; changing it changes nothing until it is saved.
//
// Writers: `update_app_config` runs load-modify-save under one process-wide writer lock, so two
// writers in this process never lose each other's changes. `config.json` holds tokens: it is
// written through a temporary sibling and a rename (a reader never sees a torn file), mode 0600,
// and a configuration folder the store creates is mode 0700.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "base/error.h"
#include "models/app_config.h"

namespace tavrin::utils {
class ConfigFileLock;
}

namespace tavrin::services {

// Path of config.json: $TV_CONFIG_DIR when set (following a renamed edition dot-folder), else
// <config home>/Quobel. Creates the configuration folder on every call.
Result<std::filesystem::path> app_config_file_path();

// The configuration. A missing file gives the defaults (nothing written); outdated settings are
// repaired and written back. Fails with "Failed to read config file" or "Failed to parse config
// file" over the cause.
Result<models::AppConfig> load_app_config();

// Writes the configuration as pretty JSON (two-space indent, no final line break). Leaves the
// cache alone.
Result<> save_app_config(const models::AppConfig& config);

// Saves and makes the saved copy the cached configuration.
Result<> config_save_and_cache(const models::AppConfig& config);

// Loads, lets `change` edit the copy, then saves and caches it, all under the writer lock.
// Returns the saved configuration.
Result<models::AppConfig> update_app_config(const std::function<void(models::AppConfig&)>& change);

// Holds the right to write config.json: this process's writer lock and, across processes (the
// service, the desktop application, an agent's tool server), an advisory lock on
// "config.json.lock" beside the file (utils::ConfigFileLock). Hold it from a read to the write that depends
// on it, so a concurrent change is not lost. Nests within one thread; not movable.
class ConfigWriteGuard {
 public:
  explicit ConfigWriteGuard(const std::filesystem::path& config_file);
  ~ConfigWriteGuard();
  ConfigWriteGuard(const ConfigWriteGuard&) = delete;
  ConfigWriteGuard& operator=(const ConfigWriteGuard&) = delete;

 private:
  std::unique_ptr<utils::ConfigFileLock> file_lock_;
};

// Writes `text` as the configuration file at `config_file` under ConfigWriteGuard: through a
// temporary sibling and a rename, mode 0600, following a linked config.json to its target. The
// system's message on failure.
Result<> write_config_file_text(const std::filesystem::path& config_file, const std::string& text);

// Empties the cache so the next load reads the file.
void invalidate_app_config_cache();

// True when the path's last component is one of the seven editions' dot-folder names.
bool is_edition_dot_folder(const std::filesystem::path& path);

}  // namespace tavrin::services
