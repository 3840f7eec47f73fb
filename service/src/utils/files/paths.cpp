/*
 * Derives log and cache locations from the service's folder record, and picks a vault's dot-folder
 * by looking at which ones exist.
 */
#include "utils/files/paths.h"

#include <system_error>

#include "utils/app_names.h"
#include "utils/files/service_folders.h"

namespace tavrin::utils {
namespace fs = std::filesystem;

std::optional<fs::path> daemon_home_dir() {
  return service_folders().home;
}

fs::path app_logs_dir_from(const fs::path& local_data, std::string_view app_name) {
  return local_data / std::string(app_name) / "Logs";
}

fs::path app_logs_dir() {
  return service_folders().logs_dir();
}

fs::path app_log_path() {
  return app_logs_dir() / (app_name() + ".log");
}

fs::path daemon_log_path() {
  return app_logs_dir() / "daemon.log";
}

fs::path brand_cache_dir() {
  return service_folders().cache_dir();
}

namespace {
bool is_dir(const fs::path& p) {
  // The error_code overload does not throw, so a path that is missing or cannot be examined counts
  // as no folder.
  std::error_code ec;
  return fs::is_directory(p, ec);
}
}  // namespace

fs::path vault_brand_dot_dir(const fs::path& vault) {
  fs::path own = vault / std::string(kOwnDotFolder);
  if (is_dir(own)) return own;
  for (auto name : kEditionDotFolders) {
    // Already tested above, before the list's order comes into play.
    if (name == kOwnDotFolder) continue;
    fs::path candidate = vault / std::string(name);
    if (is_dir(candidate)) return candidate;
  }
  return own;
}

}  // namespace tavrin::utils
