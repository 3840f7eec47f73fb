/*
 * Checks how the folder record is read from the environment, how an installed record takes
 * precedence, and how private folders are created. The first test changes real environment
 * variables through a guard that restores them; others use records built by hand or under a
 * made-up root, which need no folder on disk.
 */
#include "utils/files/service_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "testing/temp_dir.h"

namespace tavrin::utils {
namespace {

namespace fs = std::filesystem;

// Sets (or, with none, unsets) one variable for a scope. Only the environment reader's own test
// changes the environment.
class EnvVar {
 public:
  // The old value is copied before the change, since the text getenv returns may not survive
  // setenv. The name is kept as a bare pointer, so it must outlive the object, as a literal does.
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // A variable that was unset before is unset again, not left as an empty text, which the reader
  // would tell apart.
  ~EnvVar() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(ServiceFolders, ReadsTheEnvironmentOnceAndKeepsAnEmptyOverride) {
  EnvVar home("HOME", "/home/ana");
  EnvVar data("XDG_DATA_HOME", "/data");
  // With this unset, the settings folder has to come from HOME, hence "/home/ana/.config" below.
  EnvVar settings("XDG_CONFIG_HOME", std::nullopt);
  {
    EnvVar config("TV_CONFIG_DIR", std::nullopt);
    const auto f = service_folders_from_environment();
    EXPECT_EQ(f.home, fs::path("/home/ana"));
    EXPECT_FALSE(f.config_dir_overridden());
    EXPECT_EQ(f.product_config_dir(), fs::path("/home/ana/.config/Quobel"));
    EXPECT_TRUE(f.config_home_known);
    EXPECT_EQ(f.logs_dir(), fs::path("/data") / f.app_name / "Logs");
    EXPECT_EQ(f.cache_dir(), fs::path("/data") / f.app_name / "Cache");
    EXPECT_EQ(f.scratch_dir(), fs::path("/data") / f.app_folder_name);
  }
  EnvVar config("TV_CONFIG_DIR", "");
  const auto f = service_folders_from_environment();
  EXPECT_TRUE(f.config_dir_overridden());  // set, if empty
  EXPECT_EQ(f.nonempty_config_dir_override(), std::nullopt);
}

TEST(ServiceFolders, InstalledRecordWinsAndScopesRestoreThePrevious) {
  const auto outer = service_folders_under("/t/outer");
  ScopedServiceFolders scope(outer);
  EXPECT_EQ(service_folders().home, fs::path("/t/outer/home"));
  {
    ScopedServiceFolders inner(service_folders_under("/t/inner", "/t/inner/cfg"));
    EXPECT_EQ(service_folders().config_dir_override, "/t/inner/cfg");
    EXPECT_EQ(service_folders().nonempty_config_dir_override(), fs::path("/t/inner/cfg"));
    EXPECT_EQ(service_folders().data_home, fs::path("/t/inner/data"));
  }
  // The inner record is gone with its scope, and the outer one was built without a configuration
  // folder, so no override is left.
  EXPECT_FALSE(service_folders().config_dir_overridden());
  EXPECT_EQ(service_folders().product_config_dir(), fs::path("/t/outer/config-home/Quobel"));
}

TEST(ServiceFolders, ScratchFolderNeverFollowsTheWorkingFolder) {
  // Built by hand, so the folder name is the built-in default. For user id 1000 the expected name
  // is "app.quobel.Quobel-1000".
  ServiceFolders f;
  f.data_home = ".local/share";  // no home folder known
  EXPECT_EQ(f.scratch_dir(), fs::temp_directory_path() / ("app.quobel.Quobel-" + std::to_string(::getuid())));
}

}  // namespace
}  // namespace tavrin::utils

namespace tavrin::utils {
namespace {

TEST(ServiceFolders, PrivateFoldersAreMadeForTheUserOnly) {
  tavrin::testing::TempDir dir;
  const auto deep = dir.path() / "a" / "b";
  // An error code converts to true on failure, so a false here means the folders were made.
  ASSERT_FALSE(create_private_dirs(deep));
  // The parent is checked as well, since it was created on the way and must be just as private.
  for (const auto& made : {dir.path() / "a", deep}) {
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  EXPECT_FALSE(create_private_dirs(deep));  // already there
}

}  // namespace
}  // namespace tavrin::utils
