/*
 * Builds a small vault with an index and a demo manifest, prunes it, and checks both the files on
 * disk and the rows left in the index. The helpers derive photo ids with the same function as the
 * code under test, so a note counts as current exactly when its file name is in the manifest. Each
 * test varies one ground for keeping a note: its identity, the state of the manifest, or where the
 * note lies.
 */
#include "daemon/startup/demo_photo_prune.h"

#include <gtest/gtest.h>

#include "integrations/photos/fixture_photos.h"
#include "services/registry_index/store/entities_test_fixture.h"
#include "services/registry_index/store/item_writes.h"

namespace tavrin::daemon {
namespace {
namespace fs = std::filesystem;
using ::tavrin::testing::write_file;

class DemoPhotoPruneTest : public services::testing::IndexedVault {
 protected:
  // An indexed photo note of `identity` carrying the fixture id of `file`.
  fs::path photo(const std::string& identity, const std::string& file, const fs::path& at = {}) {
    // Without `at` the note goes into the identity's own folder; with it, a note can be indexed
    // for one identity while lying somewhere else.
    fs::path path = at.empty() ? dir_ / "Registry" / identity / "cloud/icloud/photos" / (file + ".md") : at;
    write_file(
        path, "---\nstatus: done\nphoto_uuid: " + integrations::photos::photo_fixture_uuid(file) + "\n---\n");
    auto upserted = services::registry_upsert_item(index_, path);
    EXPECT_TRUE(upserted) << upserted.error().to_string();
    // Taken only after the upsert has returned, to reach the database directly.
    auto lock = index_.lock();
    // Sets the three columns the prune query filters on, so the row is selected whatever the
    // upsert derived from this short note.
    EXPECT_TRUE(lock.db().exec("UPDATE registry_items SET item_type = 'photo', identity_id = '" + identity +
                               "', photo_uuid = '" + integrations::photos::photo_fixture_uuid(file) +
                               "' WHERE file_path = '" + path.string() + "'"));
    return path;
  }

  // An empty list is written as "[]", a readable manifest without photos, which is a different
  // case from no manifest file at all.
  void manifest(const std::vector<std::string>& files) {
    std::string text;
    for (const auto& f : files)
      text +=
          "- file: " + f + "\n  era: e\n  datetime: d\n  location: {name: n, lat: 0, lon: 0}\n  camera: c\n";
    write_file(dir_ / "demo/generate/photos/manifests/demo.yaml", text.empty() ? "[]\n" : text);
  }

  std::vector<std::string> indexed() {
    return query("SELECT file_path FROM registry_items ORDER BY file_path");
  }
};

TEST_F(DemoPhotoPruneTest, RemovesOnlyTheIdentitysRetiredPhotos) {
  const auto kept = photo("demo", "beach-01");
  const auto retired = photo("demo", "old-02");
  // Has the same photo id as the retired demo note, so only the identity filter keeps it.
  const auto other = photo("ana", "old-02");
  manifest({"beach-01"});

  auto removed = prune_retired_demo_photos(dir_ / "demo", "demo", index_);
  ASSERT_TRUE(removed) << removed.error().to_string();
  EXPECT_EQ(*removed, 1u);
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(retired));
  EXPECT_TRUE(fs::exists(other));
  // The rows come back ordered by path, and ".../ana/..." sorts before ".../demo/...".
  EXPECT_EQ(indexed(), (std::vector<std::string>{other.string(), kept.string()}));
}

TEST_F(DemoPhotoPruneTest, UnreadableOrEmptyManifestRemovesNothing) {
  const auto a = photo("demo", "a");
  // No manifest has been written yet, so this call covers the one that cannot be loaded; the next
  // covers the one that lists nothing.
  EXPECT_EQ(prune_retired_demo_photos(dir_ / "demo", "demo", index_), 0u);
  manifest({});
  EXPECT_EQ(prune_retired_demo_photos(dir_ / "demo", "demo", index_), 0u);
  EXPECT_TRUE(fs::exists(a));
  EXPECT_EQ(indexed().size(), 1u);
}

TEST_F(DemoPhotoPruneTest, NotesOutsideTheIdentitysFolderAreNeverDeleted) {
  // Recorded as demo's photo but stored in ana's folder.
  const auto outside = photo("demo", "letter", dir_ / "Registry/ana/photos/letter.md");
  // The two ".." steps cancel demo and Registry, so the note really lies directly in the temporary
  // folder.
  const auto escaping = photo("demo", "diary", dir_ / "Registry/demo/../../diary.md");
  // Lists neither photo, so both are retired and only the folder check can keep them.
  manifest({"beach-01"});
  EXPECT_EQ(prune_retired_demo_photos(dir_ / "demo", "demo", index_), 0u);
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(escaping));
  // The rows stay as well as the files.
  EXPECT_EQ(indexed().size(), 2u);
}

}  // namespace
}  // namespace tavrin::daemon
