/*
 * Checks the cache-key spelling, the logs path and the choice of a vault's dot-folder, the last
 * against real folders.
 */
#include "utils/files/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace tavrin::utils {
namespace {
namespace fs = std::filesystem;

// With the Windows flag, trailing separators go and each remaining backslash or colon becomes an
// underscore, so "C:\" gives "C_". Without it just the slashes are replaced, and a colon or space
// stays.
TEST(PathsTest, VaultCacheKeys) {
  struct {
    const char* text;
    bool windows;
    const char* key;
  } cases[] = {
      {"C:\\Users\\Owner\\Vault", true, "C__Users_Owner_Vault"},
      {"C:\\Users\\Owner\\Vault\\", true, "C__Users_Owner_Vault"},
      {"D:\\Index", true, "D__Index"},
      {"C:\\", true, "C_"},
      {"\\\\", true, ""},
      {"\\\\server\\share", true, "__server_share"},
      {"/Users/owner/Vault/", false, "_Users_owner_Vault"},
      {"/home/a b/Vault:x", false, "_home_a b_Vault:x"},
      {"///", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vault_cache_key(c.text, c.windows), c.key) << c.text;
}

TEST(PathsTest, LogsFolderUsesAppName) {
  EXPECT_EQ(app_logs_dir_from("/home/o/.local/share", "Demo"), fs::path("/home/o/.local/share/Demo/Logs"));
}

TEST(PathsTest, BrandDotDirPrefersOwnThenEditionOrder) {
  const ::tavrin::testing::TempDir vault_scratch("dotdir");
  const fs::path vault = vault_scratch.path();
  // Made in the reverse of the list's order, so the result shows that the list decides and not the
  // order of creation.
  fs::create_directories(vault / ".nestora");
  fs::create_directories(vault / ".sorvel");
  EXPECT_EQ(vault_brand_dot_dir(vault), vault / ".sorvel");
  fs::create_directories(vault / ".quobel");
  EXPECT_EQ(vault_brand_dot_dir(vault), vault / ".quobel");

  fs::path other = vault / "v2";
  fs::create_directories(other);
  // A plain file of that name is no folder; with no other candidate, the fallback still returns
  // its path.
  std::ofstream(other / ".quobel") << "not a folder";
  EXPECT_EQ(vault_brand_dot_dir(other), other / ".quobel");
}

}  // namespace
}  // namespace tavrin::utils
