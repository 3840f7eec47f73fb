// The demo voice seed over a scratch vault and dataset: the notes it writes, a second start that
// writes nothing, retired fixtures pruned, and the entries it must skip.
#include "services/demo_dataset/voice_seed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/config_service.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/test_support.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "utils/frontmatter.h"

using ::testing::HasSubstr;

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// Gives each test its own vault, dataset and service folders under one temporary directory. The
// members depend on their order: scratch_ comes first because the others are built from its path,
// and it is destroyed last.
class VoiceSeedTest : public ::testing::Test {
 protected:
  // The configuration is cached, so the cache is dropped before the update, to start from this
  // test's folders, and again after it, so that the seed loads the vault path just stored.
  void SetUp() override {
    invalidate_app_config_cache();
    ASSERT_TRUE(update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_.string(); }));
    invalidate_app_config_cache();
    fs::create_directories(vault_ / "Registry");
  }
  // Keeps the next test from seeing a configuration that points into this test's deleted folder.
  void TearDown() override { invalidate_app_config_cache(); }
  void manifest(const std::string& yaml) { write_file(demo_audio_manifest_path(root_, "demo"), yaml); }
  // The content is only a placeholder: the seed checks that the recording exists and does not read
  // it.
  fs::path fixture(const std::string& name) {
    fs::path p = demo_fixture_audio_path(root_, name);
    write_file(p, "....ftypM4A ");
    return p;
  }
  // The day is the UTC date of the recording in the form 2024/03/05, as the seed files its notes
  // by the captured time.
  fs::path note_at(const std::string& day, const std::string& name) {
    return vault_ / "Registry" / "voice" / day / (name + ".md");
  }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  fs::path vault_ = scratch_ / "vault";
  fs::path root_ = scratch_ / "dataset";
};

// One entry for each outcome: breakfast has every field and an offset, missing never gets an audio
// file, and walk has a fraction of a second, the language "auto", no title and a key the reader
// does not know.
constexpr std::string_view kThree =
    "- file: breakfast\n  datetime: 2024-03-05T09:30:00+01:00\n  title: Breakfast plans\n  language: sv\n"
    "- file: missing\n  datetime: 2024-03-06T10:00:00Z\n"
    "- file: walk\n  datetime: 2024-03-07T18:00:00.250Z\n  language: auto\n  mood: ignored\n";

// Runs the seed three times on one index: the first writes, the second finds both recordings
// known, the third runs after one recording was deleted.
TEST_F(VoiceSeedTest, SeedsOnceThenPrunesARetiredFixture) {
  auto index = testing::open_test_index(vault_, scratch_ / "index.db");
  manifest(std::string(kThree));
  const fs::path breakfast = fixture("breakfast");
  const fs::path walk = fixture("walk");

  auto first = seed_demo_voice_memos(root_, "demo", &index);
  ASSERT_TRUE(first) << first.error().to_string();
  // Three entries give two notes, because no fixture was made for "missing".
  EXPECT_EQ(*first, 2u);
  const fs::path b_note = note_at("2024/03/05", "breakfast");
  const std::string text = read_file(b_note);
  auto fm = utils::parse_asset_frontmatter(text);
  ASSERT_TRUE(fm);
  // 09:30 at +01:00 is 08:30 in UTC.
  EXPECT_EQ(fm->captured_at, "2024-03-05T08:30:00+00:00");
  EXPECT_EQ(fm->source_file, breakfast.string());
  EXPECT_EQ(fm->original_filename, "breakfast.m4a");
  EXPECT_EQ(fm->identity, "demo");
  EXPECT_EQ(fm->language_override, "sv");
  EXPECT_EQ(fm->title, "Breakfast plans");
  EXPECT_EQ(fm->voice_source, models::VoiceSource::AppRecorded);
  EXPECT_EQ(fm->audio_status, models::AudioStatus::Pending);
  EXPECT_TRUE(text.ends_with("---\n\n# Breakfast plans\n\n## Transcription\n\n_Pending transcription..._\n"))
      << text;
  const std::string walk_text = read_file(note_at("2024/03/07", "walk"));
  auto walk_fm = utils::parse_asset_frontmatter(walk_text);
  ASSERT_TRUE(walk_fm);
  // The fraction of a second survives the conversion to UTC.
  EXPECT_EQ(walk_fm->captured_at, "2024-03-07T18:00:00.250+00:00");
  EXPECT_FALSE(walk_fm->language_override.has_value());
  EXPECT_FALSE(walk_fm->title.has_value());
  EXPECT_THAT(walk_text, HasSubstr("# Voice Memo\n"));

  // A memo whose recording lies outside the dataset is never pruned, even with its audio gone.
  const fs::path own = vault_ / "Registry" / "voice" / "2024" / "01" / "01" / "own.md";
  // The source file is under the scratch folder but not under its dataset folder, and it is never
  // created, so only the prefix check keeps this note.
  write_file(own, "---\nstatus: done\naudio_status: done\nsource_file: " + (scratch_ / "gone.m4a").string() +
                      "\nvoice_source: app_recorded\n---\n\n# Mine\n");
  ASSERT_TRUE(registry_upsert_item(index, own));

  auto second = seed_demo_voice_memos(root_, "demo", &index);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 0u);
  // The whole text is compared because a rewritten note could carry a new md_created_at even when
  // all else is equal.
  EXPECT_EQ(read_file(b_note), text);

  fs::remove(walk);
  auto third = seed_demo_voice_memos(root_, "demo", &index);
  ASSERT_TRUE(third);
  // The run removes one note but writes none, and only written notes are counted.
  EXPECT_EQ(*third, 0u);
  EXPECT_FALSE(fs::exists(note_at("2024/03/07", "walk")));
  EXPECT_TRUE(fs::exists(b_note));
  EXPECT_TRUE(fs::exists(own));
  auto l = index.lock();
  EXPECT_EQ(testing::one(l.db(), "SELECT count(*) FROM registry_items WHERE file_path LIKE '%walk.md'"), "0");
  // The two left are breakfast and own.
  EXPECT_EQ(testing::one(l.db(), "SELECT count(*) FROM registry_items WHERE item_type = 'voice_memo'"), "2");
}

// All three entries are skipped, each for another reason: the first name holds a separator, the
// second has its note already, and the third has a time that does not parse.
TEST_F(VoiceSeedTest, SkipsUnsafeNamesAndKeepsExistingNotesWithoutAnIndex) {
  fixture("kept");
  fs::create_directories(root_ / "fixtures" / "sorvel");
  // The file lies exactly where "../escape" leads from the audio folder, so the entry is refused
  // for its name and not for missing audio.
  write_file(root_ / "fixtures" / "sorvel" / "escape.m4a", "....ftypM4A ");
  manifest(
      "- file: ../escape\n  datetime: 2024-03-05T09:30:00Z\n"
      "- file: kept\n  datetime: 2024-03-05T09:30:00Z\n"
      "- file: kept\n  datetime: not a time\n");
  // The path must be the one the seed derives from the manifest's time, or the existing note would
  // not be met.
  const fs::path kept = note_at("2024/03/05", "kept");
  write_file(kept, "---\nstatus: done\naudio_status: done\ntranscription: Already here.\n---\n\n# Done\n");
  const std::string before = read_file(kept);
  auto r = seed_demo_voice_memos(root_, "demo", nullptr);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(*r, 0u);
  EXPECT_EQ(read_file(kept), before);
  // Joined to the day folder 2024/03/05, the name "../escape" would land one level up, in 2024/03.
  EXPECT_FALSE(fs::exists(vault_ / "Registry" / "voice" / "2024" / "03" / "escape.md"));
}

// No manifest gives 0 and success; an entry without a datetime fails the parse. The audio for "a"
// exists, so that only the manifest can be the cause.
TEST_F(VoiceSeedTest, ManifestProblems) {
  auto none = seed_demo_voice_memos(root_, "demo", nullptr);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  fixture("a");
  manifest("- file: a\n");
  auto r = seed_demo_voice_memos(root_, "demo", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(),
            "parse audio manifest " + demo_audio_manifest_path(root_, "demo").string());
  // The parse comes before any note is written, so not even the voice folder appears.
  EXPECT_FALSE(fs::exists(vault_ / "Registry" / "voice"));
}

}  // namespace
}  // namespace tavrin::services
