/*
 * Checks the path helpers that need no service state: cache keys and the logs path as pure text,
 * and the dot-folder choice against real folders in the temp directory.
 */
#include "utils/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace tavrin::utils {
namespace {
namespace fs = std::filesystem;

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
  // The text is streamed so that a failure names the input that caused it.
  for (const auto& c : cases) EXPECT_EQ(vault_cache_key(c.text, c.windows), c.key) << c.text;
}

TEST(PathsTest, LogsFolderUsesAppName) {
  EXPECT_EQ(app_logs_dir_from("/home/o/.local/share", "Demo"), fs::path("/home/o/.local/share/Demo/Logs"));
}

TEST(PathsTest, BrandDotDirPrefersOwnThenEditionOrder) {
  // The process id keeps test processes running at the same time out of each other's folder.
  fs::path vault = fs::temp_directory_path() / ("dotdir-" + std::to_string(::getpid()));
  fs::remove_all(vault);
  fs::create_directories(vault / ".nestora");
  fs::create_directories(vault / ".sorvel");
  // .nestora was created first, but .sorvel comes earlier in kEditionDotFolders, and the list
  // decides.
  EXPECT_EQ(vault_brand_dot_dir(vault), vault / ".sorvel");
  fs::create_directories(vault / ".quobel");
  EXPECT_EQ(vault_brand_dot_dir(vault), vault / ".quobel");

  fs::path other = vault / "v2";
  fs::create_directories(other);
  std::ofstream(other / ".quobel") << "not a folder";
  // A plain file does not count as a folder; with no other edition's folder here, the result is
  // the fallback path of the same name.
  EXPECT_EQ(vault_brand_dot_dir(other), other / ".quobel");
  fs::remove_all(vault);
}

}  // namespace
}  // namespace tavrin::utils
