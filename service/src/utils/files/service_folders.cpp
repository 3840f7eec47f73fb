/*
 * Works out where the service keeps its files and creates those folders. A caller gets the
 * installed record from a process-wide slot, or one read afresh from the environment when the slot
 * is empty, and derives the log, cache and scratch paths from it. Deriving a path touches no disk;
 * the two creating functions do that, parents first. The scoped class swaps the slot's record and
 * puts the old one back.
 */
#include "utils/files/service_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/host.h"
#include "utils/app_names.h"
#include "utils/process_slot.h"

namespace tavrin::utils {
namespace fs = std::filesystem;

namespace {

// The slot is a function-local static, so it is built on first use and does not depend on the
// order in which other static objects start.
ProcessSlot<std::optional<ServiceFolders>>& installed() {
  static ProcessSlot<std::optional<ServiceFolders>> slot;
  return slot;
}

// True when `dir` lies strictly inside `root` (compared as written, without following links).
bool strictly_inside(const fs::path& dir, const fs::path& root) {
  if (root.empty()) return false;
  // With root "/d", "/d/app/Logs" gives "app/Logs" and is inside, "/d" itself gives "." and "/e"
  // gives "../e", which are not. A relative path against an absolute one gives an empty result and
  // counts as outside.
  const fs::path rel = dir.lexically_normal().lexically_relative(root.lexically_normal());
  if (rel.empty() || rel == ".") return false;
  return *rel.begin() != "..";
}

// Climbs until it meets an existing folder, then creates downwards as the calls return. The
// comparison of parent with dir ends the climb at the root, which is its own parent.
std::error_code make_dirs(const fs::path& dir, const fs::path& data_home) {
  std::error_code ec;
  if (dir.empty() || fs::is_directory(dir, ec)) return {};
  const fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir)
    if (auto failed = make_dirs(parent, data_home)) return failed;
  const mode_t mode = strictly_inside(dir, data_home) ? 0700 : 0777;
  // EEXIST is no failure, because someone else may create the folder between the check above and
  // this call.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  return {};
}

}  // namespace

std::error_code create_service_dirs(const ServiceFolders& folders, const fs::path& dir) {
  return make_dirs(dir, folders.data_home);
}

std::optional<fs::path> ServiceFolders::nonempty_config_dir_override() const {
  if (!config_dir_override || config_dir_override->empty()) return std::nullopt;
  return fs::path(*config_dir_override);
}

fs::path ServiceFolders::product_config_dir() const {
  return config_home / std::string(kProductFolderName);
}

fs::path ServiceFolders::logs_dir() const {
  return data_home / app_name / "Logs";
}

fs::path ServiceFolders::cache_dir() const {
  return data_home / app_name / "Cache";
}

fs::path ServiceFolders::scratch_dir() const {
  // A relative folder would follow the working folder; the token it holds must not. The shared
  // temporary folder gets a name of this user's own.
  if (!data_home.is_absolute())
    return fs::temp_directory_path() / (app_folder_name + "-" + std::to_string(::getuid()));
  return data_home / app_folder_name;
}

ServiceFolders service_folders_from_environment() {
  ServiceFolders f;
  f.home = platform::home_dir();
  if (const char* dir = std::getenv("TV_CONFIG_DIR")) f.config_dir_override = dir;
  f.config_home = platform::config_home();
  f.config_home_known = std::getenv("XDG_CONFIG_HOME") != nullptr || f.home.has_value();
  f.data_home = platform::data_home();
  f.app_name = app_name();
  f.app_folder_name = bundle_id();
  return f;
}

// The application names keep the defaults of the record, so the environment has no influence on
// the paths below root.
ServiceFolders service_folders_under(const fs::path& root, std::optional<fs::path> config_dir) {
  ServiceFolders f;
  f.home = root / "home";
  if (config_dir) f.config_dir_override = config_dir->string();
  f.config_home = root / "config-home";
  f.data_home = root / "data";
  return f;
}

ServiceFolders service_folders() {
  if (auto folders = installed().get()) return std::move(*folders);
  return service_folders_from_environment();
}

fs::path brand_scratch_dir() {
  return service_folders().scratch_dir();
}

// Differs from make_dirs in that every missing parent becomes 0700 too, wherever it lies.
std::error_code create_private_dirs(const fs::path& dir) {
  std::error_code ec;
  if (dir.empty() || fs::is_directory(dir, ec)) return {};
  if (auto parent = dir.parent_path(); !parent.empty() && parent != dir)
    if (auto failed = create_private_dirs(parent)) return failed;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  return {};
}

void install_service_folders(std::optional<ServiceFolders> folders) {
  installed().set(std::move(folders));
}

// The exchange installs the new record and hands back the old one, possibly none, for the
// destructor.
ScopedServiceFolders::ScopedServiceFolders(ServiceFolders folders)
    : previous_(installed().exchange(std::move(folders))) {}

// Nested scopes have to end in reverse order, or an older record would replace one still in use. A
// previous none brings back reading the environment.
ScopedServiceFolders::~ScopedServiceFolders() {
  installed().set(std::move(previous_));
}

}  // namespace tavrin::utils
