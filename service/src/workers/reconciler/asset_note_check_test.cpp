/*
 * Runs the real check on note files in a temporary vault and compares the file text, the counters
 * and the announced events. The fixture keeps counters, events and the memory of modification
 * times across calls within a test, so a second check of the same note can be skipped just as in a
 * later sweep. Notes that need no repair must stay byte for byte the same.
 */
#include "workers/reconciler/asset_note_check.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/config_folder_test_fixture.h"
#include "testing/files.h"
#include "utils/files/file_hash.h"
#include "utils/frontmatter.h"
#include "workers/whisper_processor/asset_lock.h"

namespace tavrin::workers::reconciler {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// The body holds a "---" rule of its own, so a rewrite that took the last such line for the end of
// the frontmatter would damage it and fail the comparisons.
constexpr std::string_view kNoteBody = "\n# Voice Memo\n\nHello.\n\n---\n\nA later rule stays.\n";

class AssetNoteCheckTest : public tavrin::testing::ConfigFolderTest {
 protected:
  AssetNoteCheckTest() : ConfigFolderTest("asset-note-check") {}
  void SetUp() override {
    ConfigFolderTest::SetUp();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_.string(); }));
    // Beside the vault: root_ is set by the base's SetUp, so a member initialiser would leave a
    // relative "recordings" in the working folder.
    recordings_ = root_ / "recordings";
    fs::create_directories(recordings_);
  }

  fs::path note(const std::string& name, const std::string& frontmatter) {
    fs::path p = vault_ / "Registry/me/voice/2024" / name;
    write_file(p, "---\n" + frontmatter + "---\n" + std::string(kNoteBody));
    return p;
  }
  // Each call stands for one sweep: the context is new, while counters, events and times carry
  // over. No photo access is given, so the photo check does not run in these tests.
  Result<> check(const fs::path& p, bool full = false) {
    SweepContext context{counters_,
                         [this](std::string_view name, const nlohmann::json& payload) {
                           events_.push_back(std::string(name) + " " + payload.dump());
                         },
                         full, recordings_, std::nullopt};
    return reconcile_asset_note(p, context, times_);
  }

  fs::path recordings_;
  SweepCounters counters_;
  NoteTimes times_;
  std::vector<std::string> events_;
};

TEST_F(AssetNoteCheckTest, StaleLocksAndTheStatesTheyLeft) {
  const std::string dead = "lock: elsewhere:42:1700000000\n";
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // empty: the note stays byte for byte
    // Expected for both stale_found and reset, which rise together for a cleared lock.
    std::uint64_t reset;
  } cases[] = {
      {"half done", "status: processing\naudio_status: processing\n" + dead,
       "status: pending\naudio_status: pending\n", 1},
      {"both sides finished",
       "status: processing\naudio_status: done\nvisual_status: not_applicable\n" + dead,
       "status: done\nvisual_status: not_applicable\naudio_status: done\n", 1},
      {"failed keeps its states", "status: failed\naudio_status: failed\n" + dead,
       "status: failed\naudio_status: failed\n", 1},
      {"a live holder",
       "status: processing\naudio_status: processing\nlock: " + make_asset_lock_value() + "\n", "", 0},
  };
  // A new file name for each case keeps the remembered time of an earlier note from skipping the
  // next one.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    counters_ = {};
    events_.clear();
    const fs::path p = note("n" + std::to_string(n++) + ".md", c.before);
    const std::string was = read_file(p);
    ASSERT_TRUE(check(p));
    EXPECT_EQ(counters_.stale_found, c.reset);
    EXPECT_EQ(counters_.reset, c.reset);
    if (c.after.empty()) {
      EXPECT_EQ(read_file(p), was);
      EXPECT_TRUE(events_.empty());
      continue;
    }
    // The expected text has the writer's field order, not the input's: visual_status comes before
    // audio_status in the second case although the note had them the other way round.
    EXPECT_EQ(read_file(p), "---\n" + c.after + "---\n" + std::string(kNoteBody));
    ASSERT_EQ(events_.size(), 1u);
    auto fm = utils::parse_asset_note(read_file(p));
    ASSERT_TRUE(fm);
    // nlohmann::json sorts object keys by name, so audio_status opens the payload whatever order
    // it was filled in.
    EXPECT_TRUE(events_[0].starts_with("asset-status-updated {\"audio_status\":"));
  }
  EXPECT_EQ(events_.size(), 0u);  // the live holder's case came last
}

TEST_F(AssetNoteCheckTest, ARecordingReplacedGoesBackToTranscription) {
  write_file(recordings_ / "a.m4a", "first take");
  // Hashed with the service's own function, so the first note matches its recording until the file
  // is replaced below.
  const std::string stored = utils::hash_file_xxh3(recordings_ / "a.m4a").value();
  const fs::path same =
      note("same.md", "status: done\naudio_status: done\nsource_file: a.m4a\nsource_file_xxhash: " + stored +
                          "\ntranscription: hello\n");
  const fs::path gone = note("gone.md",
                             "status: done\naudio_status: done\nsource_file: none.m4a\n"
                             "source_file_xxhash: 0000000000000000\ntranscription: hello\n");
  // A note may not make the service read a file outside the vault, the media folders and the
  // Voice Memos folder.
  write_file(root_ / "elsewhere.m4a", "secret");
  // An app_recorded note gives its path as it stands and is held to the vault and media roots. The
  // file does exist, so a missing file cannot be what keeps the note unchanged.
  const fs::path outside =
      note("out.md", "status: done\naudio_status: done\nvoice_source: app_recorded\nsource_file: " +
                         (root_ / "elsewhere.m4a").string() +
                         "\nsource_file_xxhash: 0000000000000000\ntranscription: hello\n");
  // With no voice_source the path is joined to the recordings folder, and "../elsewhere.m4a" leads
  // to the same existing file one level up.
  const fs::path climbing = note("up.md",
                                 "status: done\naudio_status: done\nsource_file: ../elsewhere.m4a\n"
                                 "source_file_xxhash: 0000000000000000\ntranscription: hello\n");
  for (const auto& p : {same, gone, outside, climbing}) {
    const std::string was = read_file(p);
    ASSERT_TRUE(check(p));
    EXPECT_EQ(read_file(p), was) << p;
  }
  EXPECT_EQ(counters_.source_changed, 0u);

  // The note itself is untouched, so only a full sweep reads it again.
  write_file(recordings_ / "a.m4a", "second take");
  // Skipped by its remembered time, so the new recording goes unnoticed here.
  ASSERT_TRUE(check(same));
  EXPECT_EQ(counters_.source_changed, 0u);
  ASSERT_TRUE(check(same, /*full=*/true));
  EXPECT_EQ(counters_.source_changed, 1u);
  // The transcription and the stored hash are gone, while source_file stays so the recording can
  // be found again.
  EXPECT_EQ(read_file(same), "---\nstatus: pending\naudio_status: pending\nsource_file: a.m4a\n---\n" +
                                 std::string(kNoteBody));
  ASSERT_EQ(events_.size(), 1u);
  // The note has no visual_status, which shows as null rather than being left out.
  EXPECT_EQ(events_[0], "asset-status-updated {\"audio_status\":\"pending\",\"file_path\":\"" +
                            same.string() + "\",\"status\":\"pending\",\"visual_status\":null}");
}

TEST_F(AssetNoteCheckTest, AnUntouchedNoteIsNotReadAgainUnlessTheSweepIsFull) {
  // No source, photo or lock: the first check reads the note, changes nothing and remembers its
  // time.
  const fs::path p = note("m.md", "status: done\naudio_status: done\n");
  ASSERT_TRUE(check(p));
  EXPECT_EQ(counters_.skipped_unchanged, 0u);
  // Same modification time, text no parser takes: only a read would notice.
  const auto stamp = fs::last_write_time(p);
  write_file(p, "not a note");
  // Writing moved the time on; setting it back makes the file look untouched.
  fs::last_write_time(p, stamp);
  ASSERT_TRUE(check(p));
  EXPECT_EQ(counters_.skipped_unchanged, 1u);
  // The full sweep ignores the remembered time, reads the broken text and returns the parse error.
  EXPECT_FALSE(check(p, /*full=*/true));
  // A note that keeps a lock is looked at every time.
  const fs::path locked = note("l.md", "status: processing\nlock: " + make_asset_lock_value() + "\n");
  ASSERT_TRUE(check(locked));
  ASSERT_TRUE(check(locked));
  // Still 1 from the first note: neither check of the locked note was skipped, because a note that
  // keeps its lock is not remembered.
  EXPECT_EQ(counters_.skipped_unchanged, 1u);
}

}  // namespace
}  // namespace tavrin::workers::reconciler
