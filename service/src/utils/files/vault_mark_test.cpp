#include "utils/files/vault_mark.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace tavrin::utils {
namespace {

namespace fs = std::filesystem;

std::uint64_t device_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_dev;
}

// A mark reads back only in its own form; anything else (another shape, a relative or root
// folder, a NUL, a device that is no number) is no mark.
TEST(VaultMark, ReadsOnlyItsOwnForm) {
  const testing::TempDir dir;
  const auto text = vault_mark_text(dir.path());
  ASSERT_TRUE(text);
  EXPECT_EQ(parse_vault_mark(*text), (VaultMark{dir.path(), device_of(dir.path())}));
  EXPECT_EQ(vault_mark_text(dir.path() / "missing"), std::nullopt);
  EXPECT_EQ(vault_mark_text("relative/vault"), std::nullopt);
  for (const char* bad :
       {R"({"vault":"relative","device":1})", R"({"vault":"/","device":1})",
        R"({"vault":"/v\u0000x","device":1})", R"({"vault":"/v","device":-1})",
        R"({"vault":"/v","device":"1"})", R"({"vault":"/v"})", R"({"vault":"/v","device":1,"x":1})",
        R"(["/v",1])", R"({"vault":"/v","device":1)", ""})
    EXPECT_EQ(parse_vault_mark(bad), std::nullopt) << bad;
}

// Gone: missing, with the nearest folder above it on the device it lay on. A vault that is there,
// or whose place is another device's now (a drive that is only unmounted), is not.
TEST(VaultMark, GoneOnlyWhereItsDeviceStillIs) {
  const testing::TempDir dir;
  const std::uint64_t device = device_of(dir.path());
  fs::create_directories(dir.path() / "there");
  EXPECT_FALSE(vault_gone({dir.path() / "there", device}));
  EXPECT_TRUE(vault_gone({dir.path() / "gone", device}));
  EXPECT_TRUE(vault_gone({dir.path() / "gone/deeper/vault", device}));
  EXPECT_FALSE(vault_gone({dir.path() / "gone", device + 1}));
  // A file where a folder on the way was: still gone, as far as the folder above goes.
  std::ofstream(dir.path() / "file") << "x";
  EXPECT_TRUE(vault_gone({dir.path() / "file/vault", device}));
  // A link left where the vault was is something there, whatever it leads to.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "linked");
  EXPECT_FALSE(vault_gone({dir.path() / "linked", device}));
}

}  // namespace
}  // namespace tavrin::utils
