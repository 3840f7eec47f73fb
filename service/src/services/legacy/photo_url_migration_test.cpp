/*
 * Runs the photo link migration over real notes in a temporary vault and checks three results: the
 * notes' bytes, the text sent to the console and whether the id was recorded. The fixture saves a
 * configuration before each test, because the migration loads it to look for the id and writes the
 * id back. The id stays recorded within a test, so a second pass there exercises the skip.
 */
#include "services/legacy/photo_url_migration.h"

#include <gtest/gtest.h>

#include "models/derived_settings.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {
namespace fs = std::filesystem;
using ::tavrin::testing::read_file;
using ::tavrin::testing::write_file;

class PhotoUrlPassTest : public ::testing::Test {
 protected:
  PhotoUrlPassTest() {
    invalidate_app_config_cache();
    auto c = models::app_config_default();
    c.tavrin_path = (dir_.path() / "vault").string();
    EXPECT_TRUE(config_save_and_cache(c));
  }
  ~PhotoUrlPassTest() override { invalidate_app_config_cache(); }
  fs::path registry() const { return dir_.path() / "vault/Registry"; }
  Result<> pass(std::uint16_t port) {
    return migrate_photo_url_v1(registry(), "photo_url_v1", port, [this](std::string_view t) { said_ += t; });
  }
  // Drops the cache first, so the answer comes from what was saved and not from a copy in memory.
  bool recorded() {
    invalidate_app_config_cache();
    return models::app_config_has_migration(*load_app_config(), "photo_url_v1");
  }

  ::tavrin::testing::TempDir dir_;
  // Stands after dir_ because its initialiser calls dir_.path() and members are built in the order
  // they are declared.
  utils::ScopedServiceFolders folders_{
      ::tavrin::testing::test_folders(dir_.path(), dir_.path() / "data", dir_.path() / "config")};
  std::string said_;
};

TEST_F(PhotoUrlPassTest, OnlyPlainNotesAreScannedAndOnlyWholePrefixesRewritten) {
  ::tavrin::testing::TempDir outside;
  const std::string old_link = "![p](http://localhost:21435/photos/abc)\n";
  struct Note {
    const char* path;
    std::string text;
    std::string want;
  } notes[] = {
      {"a/one.md", old_link, "![p](http://127.0.0.1:40000/photos/abc)\n"},
      {"a/both.md", "http://localhost:21435/x http://127.0.0.1:21435/y http://localhost:21435/z",
       "http://127.0.0.1:40000/x http://127.0.0.1:40000/y http://127.0.0.1:40000/z"},
      {"a/bare.md", "see http://127.0.0.1:21435 and http://localhost:21435",
       "see http://127.0.0.1:21435 and http://localhost:21435"},
      {"a/upper.MD", old_link, old_link},
      {"a/old.md.bak", old_link, old_link},
      {"a/latin1.md", "caf\xe9 http://localhost:21435/p", "caf\xe9 http://localhost:21435/p"},
  };
  for (const auto& n : notes) write_file(registry() / n.path, n.text);
  write_file(outside.path() / "away.md", old_link);
  fs::create_directory_symlink(outside.path(), registry() / "linked-folder");
  fs::create_symlink(outside.path() / "away.md", registry() / "a/link.md");

  // Four names end in exactly .md below real folders: one, both, bare and latin1. Two of them
  // change, since bare has no slash after the port and latin1 is not UTF-8.
  ASSERT_TRUE(pass(40000));
  for (const auto& n : notes) EXPECT_EQ(read_file(registry() / n.path), n.want) << n.path;
  EXPECT_EQ(read_file(outside.path() / "away.md"), old_link);
  EXPECT_TRUE(fs::is_symlink(registry() / "a/link.md"));
  EXPECT_EQ(said_,
            "Registry migration [photo_url_v1]: rewriting :21435 → :40000 photo URLs…\n"
            "Registry migration [photo_url_v1]: scanned 4 .md files, rewrote 2\n");
  EXPECT_TRUE(recorded());

  said_.clear();
  // Puts an old link back: with the id recorded, another port must neither touch it nor print a
  // line.
  write_file(registry() / "a/one.md", old_link);
  ASSERT_TRUE(pass(40001));
  EXPECT_EQ(said_, "");
  EXPECT_EQ(read_file(registry() / "a/one.md"), old_link);
}

TEST_F(PhotoUrlPassTest, TheOldPortOnlyRecords) {
  write_file(registry() / "a.md", "http://localhost:21435/p\n");
  ASSERT_TRUE(pass(kOldPhotoServerPort));
  EXPECT_EQ(said_, "");
  EXPECT_EQ(read_file(registry() / "a.md"), "http://localhost:21435/p\n");
  EXPECT_TRUE(recorded());
}

}  // namespace
}  // namespace tavrin::services
