/*
 * Checks the retry lists against real notes: the fixture writes a vault, indexes it with a full
 * rebuild, and each test then saves a configuration with or without an active identity. The
 * identity is looked up on each call, so the same index serves filtered and unfiltered lists. A
 * dropped table stands in for a failing query.
 */
#include "services/registry_index/queries/retry_lists.h"

#include <gtest/gtest.h>

#include "services/config_folder_test_fixture.h"
#include "services/config_service.h"
#include "services/registry_index/rebuild/index_builds.h"
#include "services/registry_index/test_support.h"
#include "utils/app_names.h"

namespace tavrin::services {
namespace {

// A vault of two identities with failed and finished notes, indexed by the full rebuild.
class RetryListsTest : public tavrin::testing::ConfigFolderTest {
 protected:
  RetryListsTest() : ConfigFolderTest("retry-lists") {}

  void SetUp() override {
    ConfigFolderTest::SetUp();
    // The folder holds the machine name, so expected paths are built at run time.
    mine_ = "me/local/" + utils::machine_name();
    // The capture times of the three failed notes fall from 3 to 1 January, which fixes the
    // newest-first order expected below.
    note(mine_ + "/voice/memo.md",
         "status: failed\naudio_status: failed\ncaptured_at: 2024-01-03T00:00:00Z\n");
    note(mine_ + "/media/clip.md",
         "media_type: video\nstatus: failed\naudio_status: failed\nvisual_status: failed\ncaptured_at: "
         "2024-01-02T00:00:00Z\n");
    note(mine_ + "/photos/beach.md",
         "status: failed\nvisual_status: failed\ncaptured_at: 2024-01-01T00:00:00Z\n");
    note(mine_ + "/photos/done.md", "status: done\nvisual_status: done\n");
    note("other/local/pc/voice/theirs.md", "status: failed\naudio_status: failed\n");
    // The index is opened here, after the base SetUp, which is why index_ is an optional. The
    // notes must be on disk before the rebuild reads them.
    index_.emplace(testing::open_test_index(vault_, root_ / "cache/registry_index.sqlite"));
    auto built = full_build(*index_, [](unsigned, std::string_view) {});
    ASSERT_TRUE(built) << built.error().to_string();
  }

  // frontmatter must end in a newline, or the closing dashes would join its last line.
  void note(const std::string& rel, const std::string& frontmatter) {
    testing::write_file(vault_ / "Registry" / rel, "---\n" + frontmatter + "---\nbody\n");
  }

  void configure(std::optional<std::string> active) {
    models::AppConfig config;
    config.tavrin_path = vault_.string();
    for (const char* id : {"me", "other"}) {
      models::Identity identity;
      identity.id = id;
      config.identities.push_back(identity);
    }
    config.active_identity_id = std::move(active);
    ASSERT_TRUE(save_app_config(config));
    // Drops the cached configuration, so that the next load in failed_item_paths sees the one just
    // saved.
    invalidate_app_config_cache();
  }

  std::string path(const std::string& rel) const { return (vault_ / "Registry" / rel).string(); }

  std::string mine_;
  std::optional<RegistryIndex> index_;
};

// Case is ignored but spaces are not: "AUDIO" is audio, while " audio" is no kind.
TEST(RetryKindWords, Parse) {
  struct {
    const char* text;
    std::optional<RetryKind> kind;
  } cases[] = {
      {"audio", RetryKind::audio},   {"AUDIO", RetryKind::audio}, {"Audio", RetryKind::audio},
      {"visual", RetryKind::visual}, {"", RetryKind::all},        {"ALL", RetryKind::all},
      {"photos", std::nullopt},      {" audio", std::nullopt},    {"audio ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_retry_kind(c.text), c.kind) << '"' << c.text << '"';
}

TEST_F(RetryListsTest, ActiveIdentityKeepsItsOwnFolder) {
  configure("me");
  EXPECT_EQ(failed_item_paths(*index_, "audio").value(),
            (std::vector<std::string>{path(mine_ + "/voice/memo.md"), path(mine_ + "/media/clip.md")}));
  EXPECT_EQ(failed_item_paths(*index_, "visual").value(),
            (std::vector<std::string>{path(mine_ + "/media/clip.md"), path(mine_ + "/photos/beach.md")}));
  // The video failed in both kinds counts in each and is listed once for all.
  EXPECT_EQ(count_failed_items(*index_, "audio").value(), 2u);
  EXPECT_EQ(count_failed_items(*index_, "visual").value(), 2u);
  EXPECT_EQ(count_failed_items(*index_, "photos").value(), 0u);
  EXPECT_EQ(count_failed_items(*index_, "Audio").value(), 0u);  // the counts take the exact words
  // Byte order puts media before photos before voice, so the order by capture time seen in the
  // single lists is gone.
  EXPECT_EQ(list_failed_items(RetryKind::all, *index_).value(),
            (std::vector<std::string>{path(mine_ + "/media/clip.md"), path(mine_ + "/photos/beach.md"),
                                      path(mine_ + "/voice/memo.md")}));
  EXPECT_EQ(list_failed_items(RetryKind::visual, *index_).value(),
            (std::vector<std::string>{path(mine_ + "/media/clip.md"), path(mine_ + "/photos/beach.md")}));
}

TEST_F(RetryListsTest, NoActiveIdentityOrNoConfigurationKeepsEveryIdentity) {
  configure(std::nullopt);
  // Three now: the memo and the clip of "me", and the note of "other".
  EXPECT_EQ(count_failed_items(*index_, "audio").value(), 3u);
  // The list is sorted by bytes, so the path under "other" comes after those under "me".
  EXPECT_EQ(list_failed_items(RetryKind::audio, *index_).value().back(),
            path("other/local/pc/voice/theirs.md"));
  // Having no configuration file must act like having no active identity. The cache is cleared as
  // well, or the deleted configuration could still be used.
  ASSERT_TRUE(std::filesystem::remove(app_config_file_path().value()));
  invalidate_app_config_cache();
  EXPECT_EQ(count_failed_items(*index_, "audio").value(), 3u);
}

TEST_F(RetryListsTest, AFailingQueryFailsTheList) {
  configure("me");
  {
    // The inner block releases the lock before the calls below query the index.
    auto lock = index_->lock();
    ASSERT_TRUE(lock.db().exec("DROP TABLE registry_items"));
  }
  EXPECT_FALSE(count_failed_items(*index_, "visual"));
  EXPECT_FALSE(list_failed_items(RetryKind::all, *index_));
  // An unknown word returns before any query is made, so it succeeds even with the table gone.
  EXPECT_TRUE(count_failed_items(*index_, "unknown"));
}

}  // namespace
}  // namespace tavrin::services
