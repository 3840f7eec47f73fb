#include "workers/metadata_enrichment_processor/metadata_enrichment_processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/test_support.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/files/service_folders.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

class EnrichmentCycleTest : public ::testing::Test {
 protected:
  EnrichmentCycleTest() {
    index_ = std::make_shared<services::RegistryIndex>(
        services::testing::open_test_index(tmp_.path(), tmp_.path() / "registry_index.sqlite"));
    worker_.registry_index = std::make_shared<RegistryIndexSlotHandle::element_type>();
    utils::block_on(rt_, worker_.registry_index->set(index_));
    worker_.transcription_active = std::make_shared<std::atomic<bool>>(false);
  }

  fs::path add(const std::string& name, const std::string& keys) {
    fs::path path = tmp_.path() / "Registry" / "me" / "photos" / (name + ".md");
    write_file(path, "---\nstatus: done\nmedia_type: photo\ncaptured_at: 2024-05-01T10:00:00Z\n" + keys +
                         "---\n\nA photo.\n");
    EXPECT_TRUE(services::registry_upsert_item(*index_, path));
    return path;
  }
  EnrichmentCycle cycle() { return utils::block_on(rt_, run_enrichment_cycle(worker_)); }

  tavrin::testing::TempDir tmp_;
  utils::ScopedServiceFolders folders_{utils::service_folders_under(tmp_.path())};
  utils::Runtime rt_{2};
  std::shared_ptr<services::RegistryIndex> index_;
  EnrichmentWorker worker_;
};

TEST_F(EnrichmentCycleTest, WritesEmptyPeopleAndTheNoLocationMarkerAtOnce) {
  const auto both = add("both", "photo_uuid: U1\n");
  const auto placed = add("placed", "photo_uuid: U2\nlatitude: 59.3\nlongitude: 18.0\n");
  const auto named = add("named", "photo_uuid: U3\npeople: [Ana]\n");
  const auto no_uuid = add("no-uuid", "");
  const auto gone = add("gone", "photo_uuid: U5\n");
  fs::remove(gone);
  const std::string no_uuid_before = read_file(no_uuid);

  auto first = cycle();
  EXPECT_TRUE(first.ran);
  EXPECT_EQ(first.metadata_rows, 4u);  // the query leaves out photos without a uuid
  const std::string b = read_file(both);
  EXPECT_THAT(b, HasSubstr("people: []\n")) << b;
  EXPECT_THAT(b, HasSubstr("no_location: true\n")) << b;
  const std::string p = read_file(placed);
  EXPECT_THAT(p, HasSubstr("people: []\n")) << p;
  EXPECT_THAT(p, HasSubstr("latitude: 59.3\n")) << p;
  EXPECT_THAT(p, Not(HasSubstr("no_location"))) << p;
  const std::string n = read_file(named);
  EXPECT_THAT(n, HasSubstr("no_location: true\n")) << n;
  EXPECT_THAT(n, HasSubstr("- Ana\n")) << n;
  EXPECT_EQ(read_file(no_uuid), no_uuid_before);
  EXPECT_FALSE(fs::exists(gone));

  // Written notes were re-indexed and left the queue; the gone one stays.
  EXPECT_EQ(cycle().metadata_rows, 1u);
}

TEST_F(EnrichmentCycleTest, LocationsOfExactlyZeroAreTheMarkerOthersArePositions) {
  const auto a = add("a", "photo_uuid: A\nno_location: true\n");
  ASSERT_EQ(apply_photo_metadata_blocking({a, std::nullopt, std::nullopt, std::pair{0.0, 12.5}}),
            NoteUpdate::written);
  std::string text = read_file(a);
  EXPECT_THAT(text, HasSubstr("longitude: 12.5\n")) << text;
  EXPECT_THAT(text, Not(HasSubstr("no_location"))) << text;
  ASSERT_EQ(apply_photo_metadata_blocking({a, std::nullopt, std::vector<std::string>{}, std::pair{0.0, 0.0}}),
            NoteUpdate::written);
  text = read_file(a);
  EXPECT_THAT(text, Not(HasSubstr("latitude"))) << text;
  EXPECT_THAT(text, Not(HasSubstr("albums"))) << text;  // an empty album list changes nothing
  EXPECT_THAT(text, HasSubstr("no_location: true\n")) << text;
}

TEST_F(EnrichmentCycleTest, OcrDrainStopsAfterTheFirstFiveHundredUnreadRows) {
  const std::string settled = "people: []\nno_location: true\n";
  for (int i = 0; i < 700; ++i)
    add("p" + std::to_string(i), "photo_uuid: P" + std::to_string(i) + "\n" + settled);
  auto c = cycle();
  EXPECT_TRUE(c.ran);
  EXPECT_EQ(c.metadata_rows, 0u);
  EXPECT_EQ(c.ocr_attempted, 500u);
  EXPECT_EQ(c.ocr_already_on_disk, 0u);
}

TEST_F(EnrichmentCycleTest, TextAlreadyOnDiskIsReindexedAndTranscriptionsComeFirst) {
  add("read", "photo_uuid: R\npeople: []\nno_location: true\nocr_text: Hello\n");
  add("unread", "photo_uuid: U\npeople: []\nno_location: true\n");
  ASSERT_TRUE(index_->lock().db().exec("UPDATE registry_items SET ocr_text = NULL"));
  worker_.transcription_active->store(true);
  EXPECT_FALSE(cycle().ran);
  worker_.transcription_active->store(false);
  auto c = cycle();
  EXPECT_EQ(c.ocr_already_on_disk, 1u);
  EXPECT_EQ(c.ocr_attempted, 1u);
  // The re-indexed row left the backlog; the unread one stays.
  EXPECT_EQ(cycle().ocr_attempted, 1u);
}

TEST_F(EnrichmentCycleTest, NoIndexNoWork) {
  utils::block_on(rt_, worker_.registry_index->set(std::nullopt));
  EXPECT_FALSE(cycle().ran);
}

}  // namespace
}  // namespace tavrin::workers
