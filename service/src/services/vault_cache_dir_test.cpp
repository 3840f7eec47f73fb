#include "services/vault_cache_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "services/config_service.h"
#include "testing/temp_dir.h"
#include "utils/files/paths.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace {
namespace fs = std::filesystem;

class VaultCacheDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    folders_.emplace(utils::service_folders_under(root_, root_ / "cfg"));
    invalidate_app_config_cache();
  }
  void TearDown() override {
    folders_.reset();
    invalidate_app_config_cache();
  }
  ::tavrin::testing::TempDir scratch_{"vault-cache"};
  fs::path root_;
  std::optional<utils::ScopedServiceFolders> folders_;
};

TEST_F(VaultCacheDirTest, KeyedOnTheVaultRootOrTheConfigDirectory) {
  fs::path vaults = root_ / "data" / "Quobel" / "Cache" / "vaults";
  EXPECT_EQ(vault_cache_dir(), vaults / utils::vault_cache_key((root_ / "cfg").string(), false));

  auto config = load_app_config();
  config->tavrin_path = (root_ / "Vault/").string();
  ASSERT_TRUE(config_save_and_cache(*config));
  fs::path dir = vault_cache_dir();
  EXPECT_EQ(dir, vaults / utils::vault_cache_key((root_ / "Vault").string(), false));
  EXPECT_TRUE(fs::is_directory(dir));

  config->registry_path_override = (root_ / "Index" / "Registry").string();
  ASSERT_TRUE(config_save_and_cache(*config));
  EXPECT_EQ(vault_cache_dir(), vaults / utils::vault_cache_key((root_ / "Index").string(), false));

  // A registry at the file system's root has no vault root above it: the config directory keys
  // the folder, as when no vault is known.
  for (const char* root : {"/", "//"}) {
    config->registry_path_override = root;
    ASSERT_TRUE(config_save_and_cache(*config));
    EXPECT_EQ(vault_cache_dir(), vaults / utils::vault_cache_key((root_ / "cfg").string(), false)) << root;
  }
}

// The service's folders below the local data folder are private whichever is made first; the
// data folder itself keeps the usual mode.
TEST_F(VaultCacheDirTest, FoldersMadeForTheCacheArePrivate) {
  const mode_t before = ::umask(022);
  fs::path dir = vault_cache_dir();
  ::umask(before);
  auto mode_of = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  };
  for (fs::path p = dir; p != root_ / "data"; p = p.parent_path()) EXPECT_EQ(mode_of(p), 0700u) << p;
  EXPECT_EQ(mode_of(root_ / "data"), 0755u);
}

}  // namespace
}  // namespace tavrin::services
