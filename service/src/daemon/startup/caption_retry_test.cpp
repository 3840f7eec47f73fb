/*
 * Covers the two ways a note is freed: the pass over the index, and a text sweep that is recorded
 * by id. The index tests build a small database and real note files, then compare the files
 * afterwards, because the pass changes notes and not rows. The sweep test works through a
 * configuration on disk, since the code under test loads and saves it there. One helper makes
 * every note, so the notes differ only in their lock line.
 */
#include "daemon/startup/caption_retry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "daemon/startup/startup_test_env.h"
#include "models/derived_settings.h"
#include "utils/async/runtime.h"

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/sqlite/connection.h"
#include "workers/whisper_processor/asset_lock.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::daemon {
namespace {

namespace fs = std::filesystem;

// An index holding only what the pass reads: each note's path and caption state.
void write_processing_index(const fs::path& db_path,
                            const std::vector<std::pair<fs::path, std::string>>& rows) {
  // Opened with the default options, which create the file; the pass itself later opens it
  // read-only.
  auto db = utils::sqlite::Connection::open(db_path);
  ASSERT_TRUE(db) << db.error().to_string();
  // Just the two columns that the pass's SELECT names.
  ASSERT_TRUE(db->exec("CREATE TABLE registry_items (file_path TEXT, visual_status TEXT)"));
  for (const auto& [path, state] : rows) {
    auto st = db->prepare("INSERT INTO registry_items VALUES (?1, ?2)");
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(st && st->bind_text(1, path.string()) && st->bind_text(2, state) && st->run());
  }
}

// The argument is a whole "lock: ...\n" line, or empty for a note without a lock. The double space
// and the closing "---" in the body are there to show up any reformatting, or a split at the wrong
// fence.
std::string processing_photo_note(std::string_view lock_line) {
  return "---\nstatus: processing\nmedia_type: photo\nvisual_status: processing\n" + std::string(lock_line) +
         "---\n\n# Photo Memory\n\nkept  as it was\n---\n";
}

// Five rows, two notes freed: the stale lock and the missing lock. The live lock is respected,
// gone.md has a row but no file, and done.md is not selected by the query although its text still
// says processing.
TEST(RequeueStaleProcessingPhotos, FreesNotesWhoseHolderIsGoneAndLeavesLiveOnes) {
  testing::TempDir dir;
  const fs::path stale = dir / "stale.md", unlocked = dir / "unlocked.md", live = dir / "live.md",
                 listed_done = dir / "done.md";
  testing::write_file(stale, processing_photo_note("lock: elsewhere:4242:1700000000\n"));
  testing::write_file(unlocked, processing_photo_note(""));
  // Made by the running process itself, so its holder is alive and the lock is not stale.
  const std::string live_text = processing_photo_note("lock: " + workers::make_asset_lock_value() + "\n");
  testing::write_file(live, live_text);
  const std::string done_text = processing_photo_note("");
  testing::write_file(listed_done, done_text);
  write_processing_index(dir / "index.sqlite", {{stale, "processing"},
                                                {unlocked, "processing"},
                                                {live, "processing"},
                                                {dir / "gone.md", "processing"},
                                                {listed_done, "done"}});

  auto count = requeue_stale_processing_photos(dir / "index.sqlite");
  ASSERT_TRUE(count) << count.error().to_string();
  EXPECT_EQ(*count, 2u);
  for (const auto& freed : {stale, unlocked}) {
    const std::string text = testing::read_file(freed);
    // The leading newline matters: without it, "visual_status: pending" would satisfy this check
    // for "status: pending" too.
    EXPECT_THAT(text, HasSubstr("\nstatus: pending\n")) << text;
    EXPECT_THAT(text, HasSubstr("\nvisual_status: pending\n")) << text;
    EXPECT_THAT(text, Not(HasSubstr("lock:"))) << text;
    EXPECT_TRUE(text.ends_with("---\n\n# Photo Memory\n\nkept  as it was\n---\n")) << text;
  }
  // The whole text is compared, so even a rewrite that kept the same meaning would fail.
  EXPECT_EQ(testing::read_file(live), live_text);
  EXPECT_EQ(testing::read_file(listed_done), done_text);  // the index row is not processing
}

// A read-only open does not create the missing file, so the error reaches the caller instead of a
// count of 0.
TEST(RequeueStaleProcessingPhotos, AnIndexThatCannotBeOpenedIsAnError) {
  testing::TempDir dir;
  EXPECT_FALSE(requeue_stale_processing_photos(dir / "missing.sqlite"));
}

// Each sweep runs once per vault: the first run rewrites and records its id, a later run with the
// id recorded reads no note.
TEST(RunNoteTextMigration, RewritesOnceAndRecordsItsId) {
  test_support::StartupEnv env;
  const auto config = env.onboarded_config();
  // Has to be on disk before the run, because the migration loads the configuration itself.
  env.write_config(config);
  const fs::path note = models::app_config_registry_dir(config) / "ana-personal/photos/a.md";
  const std::string stuck = processing_photo_note("");
  testing::write_file(note, stuck);
  // Uses an id of its own together with the matcher of the real processing sweep.
  const NoteTextMigration migration{"test_requeue", "visual_status: processing",
                                    services::requeue_processing_caption, "left processing"};
  utils::Runtime rt{1};
  auto run = [&] {
    return boost::asio::co_spawn(rt.io(), run_note_text_migration(migration), boost::asio::use_future).get();
  };

  ASSERT_TRUE(run());
  EXPECT_THAT(testing::read_file(note), HasSubstr("\nvisual_status: pending\n"));
  EXPECT_TRUE(models::app_config_has_migration(env.read_config(), "test_requeue"));

  // The note is made stuck again, so a second sweep would rewrite it; finding it unchanged shows
  // that the recorded id ended the run early.
  testing::write_file(note, stuck);
  ASSERT_TRUE(run());
  EXPECT_EQ(testing::read_file(note), stuck);
}

}  // namespace
}  // namespace tavrin::daemon
