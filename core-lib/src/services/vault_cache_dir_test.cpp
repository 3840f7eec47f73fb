/*
 * Checks which path the vault cache folder is keyed on as the app config changes. The fixture
 * points the service folders at a temporary tree named after the process id and drops the cached
 * config before and after the test. The steps share one config and build on each other, so their
 * order matters.
 */
#include "services/vault_cache_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>

#include "services/config_service.h"
#include "utils/paths.h"
#include "utils/service_folders.h"

namespace tavrin::services {
namespace {
namespace fs = std::filesystem;

class VaultCacheDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vault-cache-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    folders_.emplace(utils::service_folders_under(root_, root_ / "cfg"));
    // Makes the next load read from the redirected folders instead of an earlier cached config.
    invalidate_app_config_cache();
  }
  void TearDown() override {
    folders_.reset();
    invalidate_app_config_cache();
    fs::remove_all(root_);
  }
  fs::path root_;
  std::optional<utils::ScopedServiceFolders> folders_;
};

TEST_F(VaultCacheDirTest, KeyedOnTheVaultRootOrTheConfigDirectory) {
  fs::path vaults = root_ / "data" / "Quobel" / "Cache" / "vaults";
  EXPECT_EQ(vault_cache_dir(), vaults / utils::vault_cache_key((root_ / "cfg").string(), false));

  auto config = load_app_config();
  // The trailing slash must not change the key, which is computed below from "Vault" without it.
  config->tavrin_path = (root_ / "Vault/").string();
  ASSERT_TRUE(config_save_and_cache(*config));
  fs::path dir = vault_cache_dir();
  EXPECT_EQ(dir, vaults / utils::vault_cache_key((root_ / "Vault").string(), false));
  EXPECT_TRUE(fs::is_directory(dir));

  // tavrin_path is still set, so this shows that the override wins, with its parent folder as the
  // key.
  config->registry_path_override = (root_ / "Index" / "Registry").string();
  ASSERT_TRUE(config_save_and_cache(*config));
  EXPECT_EQ(vault_cache_dir(), vaults / utils::vault_cache_key((root_ / "Index").string(), false));
}

}  // namespace
}  // namespace tavrin::services
