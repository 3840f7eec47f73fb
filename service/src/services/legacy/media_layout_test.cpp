#include "services/legacy/media_layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "services/vault_layout/vault_structure_test_util.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

TEST(LegacyMediaLayoutTest, RecognisesTheOlderLayout) {
  struct Case {
    const char* name;
    std::vector<std::string> dirs;
    std::vector<std::string> files;
    bool want;
  };
  const Case cases[] = {
      {"empty root", {}, {}, false},
      {"photos file at the root", {}, {"photos"}, true},
      {"voice folder at the root", {"voice"}, {}, true},
      {"photos inside a child", {"2019/photos"}, {}, true},
      {"voice file inside a child", {"old"}, {"old/voice"}, true},
      {"current-layout child passed over", {"media/photos", "time/voice"}, {}, false},
      {"capitalised child not passed over", {"Media/photos"}, {}, true},
      {"eight hex digits, empty", {"0a1B2c3D"}, {}, true},
      {"nine hex digits", {"0a1b2c3d4"}, {}, false},
      {"eight characters with a g", {"0a1b2c3g"}, {}, false},
      {"hex-named file is not a folder", {}, {"deadbeef"}, false},
      {"grandchild not looked at", {"a/b/photos"}, {}, false},
      {"other folders only", {"Notes", "breadcrumbs"}, {"readme.md"}, false},
  };
  for (const auto& c : cases) {
    testing::TempVault root;
    for (const auto& d : c.dirs) fs::create_directories(root / d);
    for (const auto& f : c.files) root.write(f, "x");
    EXPECT_EQ(has_legacy_media_layout(root.path()), c.want) << c.name;
  }
}

TEST(LegacyMediaLayoutTest, MissingOrPlainFileRootIsFalse) {
  testing::TempVault root;
  EXPECT_FALSE(has_legacy_media_layout(root / "absent"));
  root.write("file", "x");
  EXPECT_FALSE(has_legacy_media_layout(root / "file"));
}

TEST(LegacyMediaLayoutTest, NameThatIsNotTextIsNeverPassedOverNorHex) {
  testing::TempVault root;
  fs::create_directories(root / std::string("ab\xFF"
                                            "cdef0"));
  EXPECT_FALSE(has_legacy_media_layout(root.path()));
  fs::create_directories(root / std::string("\xFF") / "photos");
  EXPECT_TRUE(has_legacy_media_layout(root.path()));
}

TEST(LegacyMediaLayoutTest, FollowsLinks) {
  testing::TempVault root;
  fs::create_directories(root / "target/voice");
  fs::create_directories(root / "scan");
  fs::create_directory_symlink(root / "target", root / "scan/linked");
  EXPECT_TRUE(has_legacy_media_layout(root / "scan"));
}

}  // namespace
}  // namespace tavrin::services
