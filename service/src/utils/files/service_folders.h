// The folders the service keeps its own things in on this machine: the configuration folder,
// the local data folder with the logs, cache and scratch folders below it, and the user's home.
// One record, worked out once at start from the environment (the only reader of TV_CONFIG_DIR,
// XDG_CONFIG_HOME, XDG_DATA_HOME and HOME for these folders) and installed for the process;
// tests build one over a temporary folder instead of changing the environment.
//
// Linux layout: the local data folder ($XDG_DATA_HOME, default ~/.local/share) stands where the
// product's home/AppData/Local stands, the roaming settings folder ($XDG_CONFIG_HOME, default
// ~/.config) where its AppData/Roaming stands.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "utils/app_names.h"

namespace tavrin::utils {

// The product's folder name below the settings and data folders, and the default data folder's
// name in the home folder.
inline constexpr std::string_view kProductFolderName = "Quobel";

struct ServiceFolders {
  // The user's home folder ($HOME when set and not empty, else the password database's entry).
  std::optional<std::filesystem::path> home;
  // $TV_CONFIG_DIR exactly as set (it may be empty): this process serves a vault of its own and
  // keeps its configuration there. None when unset.
  std::optional<std::string> config_dir_override;
  // The roaming settings folder; relative when neither $XDG_CONFIG_HOME nor a home is known.
  std::filesystem::path config_home;
  // False when neither $XDG_CONFIG_HOME is set nor a home folder known.
  bool config_home_known = true;
  // The local data folder; relative when no home folder is known.
  std::filesystem::path data_home;
  // The application's name below the data folder ($TAVRIN_APP_NAME, else "Quobel").
  std::string app_name{kProductFolderName};
  // The application's folder name for its scratch folder: the bundle identifier
  // ($TAVRIN_BUNDLE_ID, else the edition's).
  std::string app_folder_name{kEditionBundleId};

  // True when TV_CONFIG_DIR is set, even to an empty text.
  bool config_dir_overridden() const { return config_dir_override.has_value(); }
  // The override unless it is empty: an empty one counts as unset where a relative folder would
  // let the working folder decide.
  std::optional<std::filesystem::path> nonempty_config_dir_override() const;
  // The default configuration folder: <config home>/Quobel. Not created.
  std::filesystem::path product_config_dir() const;
  // <data home>/<app name>/Logs and <data home>/<app name>/Cache. Not created.
  std::filesystem::path logs_dir() const;
  std::filesystem::path cache_dir() const;
  // The scratch folder for small files that may be lost at any time (".fda-token", "photokit",
  // the explore cache): <data home>/<app folder name>. When the data folder is only relative,
  // <temp>/<app folder name>-<uid>, so that users of one machine never share it. Not created.
  std::filesystem::path scratch_dir() const;
};

// Creates `dir` with its missing parents. Folders made inside the local data folder are the
// service's own and private (0700) whichever of them is made first; the data folder itself and
// anything outside it get the usual mode. Existing folders are left as they are.
std::error_code create_service_dirs(const ServiceFolders& folders, const std::filesystem::path& dir);

// The record of this environment, read now.
ServiceFolders service_folders_from_environment();

// A record with every folder below `root`: home <root>/home, settings <root>/config-home, data
// <root>/data; `config_dir`, when given, as the TV_CONFIG_DIR override. For tests.
ServiceFolders service_folders_under(const std::filesystem::path& root,
                                     std::optional<std::filesystem::path> config_dir = std::nullopt);

// The installed record (a copy); when none is installed, one read from the environment now.
ServiceFolders service_folders();

// service_folders().scratch_dir().
std::filesystem::path brand_scratch_dir();

// Creates `dir` with its missing parents, each new folder private (0700): for the scratch
// folder and what lies below it, which hold this user's tokens and caches.
std::error_code create_private_dirs(const std::filesystem::path& dir);

// Installs the process's record; none goes back to reading the environment on each call. The
// start-up installs it once, before any thread asks.
void install_service_folders(std::optional<ServiceFolders> folders);

// Installs a record for a scope and puts the previous one back at its end. For tests.
class ScopedServiceFolders {
 public:
  explicit ScopedServiceFolders(ServiceFolders folders);
  ~ScopedServiceFolders();
  ScopedServiceFolders(const ScopedServiceFolders&) = delete;
  ScopedServiceFolders& operator=(const ScopedServiceFolders&) = delete;

 private:
  std::optional<ServiceFolders> previous_;
};

}  // namespace tavrin::utils
