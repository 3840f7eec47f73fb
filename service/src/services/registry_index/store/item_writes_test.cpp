/*
 * Exercises the writes that put one registry note into the index and take it out again, against a
 * real SQLite file in a scratch directory. The tests share one path: a markdown note is written to
 * disk, registry_upsert_item or registry_delete_item runs on it, and plain SQL then reads back
 * registry_items and the full-text table registry_fts. Beyond the stored values they check that a
 * rewrite ends like a first write, that a failed write changes nothing, and that WAL checkpoints
 * are spaced by time. The lock guards the connection, so direct SQL takes it in a short scope that
 * ends before the next write.
 */
#include "services/registry_index/store/item_writes.h"

#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "services/registry_index/store/registry_open.h"
#include "services/registry_index/store/registry_schema.h"
#include "services/registry_index/test_support.h"

namespace tavrin::services {
namespace {

using testing::one;
using testing::rows;
using testing::ScratchDir;
using testing::write_file;

class ItemWritesTest : public ::testing::Test {
 protected:
  // open() reads dir_, so dir_ has to stay declared before index_: members are built in
  // declaration order.
  ItemWritesTest() : index_(open()) {}

  RegistryIndex open() { return testing::open_test_index(dir_.path(), dir_ / "cache/registry_index.sqlite"); }

  // The closing fence is appended directly, so `frontmatter` must end with a newline.
  std::filesystem::path note(const std::string& name, const std::string& frontmatter) {
    auto path = dir_ / ("Registry/me/photos/" + name);
    write_file(path, "---\n" + frontmatter + "---\n");
    return path;
  }

  // Takes the lock for this one statement. A test that already holds a lock reads through that
  // lock's connection instead.
  std::string query(const std::string& sql) {
    auto lock = index_.lock();
    return one(lock.db(), sql);
  }

  ScratchDir dir_;
  RegistryIndex index_;
};

TEST_F(ItemWritesTest, UpsertWritesItemAndFullTextRows) {
  auto path = note("a.md",
                   "status: done\ncaption: Café by the sea\ntranscript_only: true\nlive_video: a.mov\n"
                   "photo_uuid: U1\n");
  ASSERT_TRUE(registry_upsert_item(index_, path));
  auto key = path.string();
  // The frontmatter names no type, yet item_type is "photo"; live_video sets the live_photo flag.
  EXPECT_EQ(query("SELECT item_type || '|' || status || '|' || transcript_only || '|' || live_photo "
                  "FROM registry_items"),
            "photo|done|1|1");
  // In SQLite `||` gives NULL when either side is NULL, so a bare "|" proves that both columns
  // hold empty text.
  EXPECT_EQ(
      query("SELECT transcription || '|' || ocr_text FROM registry_fts WHERE file_path = '" + key + "'"),
      "|");
  // The tokenizer folds diacritics, so a plain search finds the accented caption.
  EXPECT_EQ(query("SELECT COUNT(*) FROM registry_fts WHERE registry_fts MATCH 'cafe'"), "1");

  // Re-upserting keeps a single full-text row; an emptied caption removes it.
  write_file(path, "---\nstatus: done\ncaption: \"\"\n---\n");
  ASSERT_TRUE(registry_upsert_item(index_, path));
  EXPECT_EQ(query("SELECT COUNT(*) FROM registry_fts"), "0");
  // Fields gone from the note return to NULL; the 1 each held after the first write must not
  // survive.
  EXPECT_EQ(query("SELECT live_photo IS NULL AND transcript_only IS NULL FROM registry_items"), "1");
}

// A note written again is rewritten in place (its rowid and untouched index entries stay), and
// must end exactly as a first write of its new text leaves it: same columns, same search row,
// consistent indexes.
TEST_F(ItemWritesTest, RewriteEndsAsAFirstWriteOfTheNewText) {
  struct Case {
    const char* name;
    std::string before, after;
    const char* stale;  // a statement run between the writes, standing for values left from elsewhere
  };
  const std::string base = "status: done\nphoto_uuid: U1\ncaption: harbour ferry\nlocality: Oslo\n";
  // The cases run against one index, each with its own note, so rows of earlier cases are still
  // there when a later one runs. The stale UPDATE has no WHERE and touches those rows too, which
  // does no harm because their comparisons are done.
  const Case cases[] = {
      {"same text", base, base, ""},
      {"search text changes", base, "status: done\nphoto_uuid: U1\ncaption: market bridge\nocr_text: EXIT\n",
       ""},
      {"indexed fields change and one goes", base,
       "status: pending\nphoto_uuid: U2\ncaption: harbour ferry\npeople:\n- Kim\n", ""},
      {"search text goes", base, "status: done\nphoto_uuid: U1\n", ""},
      {"columns the note does not fill", base, base,
       "UPDATE registry_items SET time_client = 'c', time_zone = 'Z', time_hours = 2"},
      {"photo facts", base, "status: done\nphoto_uuid: F1\nlatitude: 59.9\nlongitude: 10.7\n", ""},
  };
  // Both indexes need the same facts, or the comparison would differ for that reason alone. Only
  // the last case names F1, so the other notes have no matching fact.
  const char* facts =
      "INSERT INTO photo_facts (photo_uuid, time_zone, no_location, location_name) "
      "VALUES ('F1', 'Europe/Oslo', 1, 'Oslo')";
  {
    auto lock = index_.lock();
    ASSERT_TRUE(lock.db().exec(facts));
  }
  std::string columns;
  // indexed_at is left out because the two indexes are written at different moments. Taking the
  // other names from the schema brings a new column into the comparison by itself.
  for (auto name : registry_item_column_names())
    if (name != "indexed_at") columns += std::string(columns.empty() ? "" : ", ") + std::string(name);
  const std::string item_sql = "SELECT " + columns + " FROM registry_items";
  const std::string search_sql = "SELECT file_path, caption, transcription, ocr_text FROM registry_fts";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = note("n" + std::to_string(++n) + ".md", c.before);
    ASSERT_TRUE(registry_upsert_item(index_, path));
    const auto rowid = query("SELECT rowid FROM registry_items WHERE file_path = '" + path.string() + "'");
    // An empty `stale` starts with the terminating zero, so nothing runs between the two writes.
    if (*c.stale) {
      auto lock = index_.lock();
      ASSERT_TRUE(lock.db().exec(c.stale));
    }
    write_file(path, "---\n" + c.after + "---\n");
    ASSERT_TRUE(registry_upsert_item(index_, path));

    // The reference is a new database for each case, opened on the same vault, that sees the note
    // only in its `after` form.
    auto first =
        testing::open_test_index(dir_.path(), dir_ / ("cache/first-" + std::to_string(n) + ".sqlite"));
    {
      auto lock = first.lock();
      ASSERT_TRUE(lock.db().exec(facts));
    }
    ASSERT_TRUE(registry_upsert_item(first, path));
    // The two locks belong to different indexes and stay held for the comparisons, which therefore
    // use the connections directly and not query().
    auto lock = index_.lock();
    auto first_lock = first.lock();
    const std::string where = " WHERE file_path = '" + path.string() + "'";
    EXPECT_EQ(rows(lock.db(), item_sql + where), rows(first_lock.db(), item_sql + where));
    EXPECT_EQ(rows(lock.db(), search_sql + where), rows(first_lock.db(), search_sql + where));
    EXPECT_EQ(one(lock.db(), "SELECT rowid FROM registry_items" + where), rowid);
    // The search row must carry the item's rowid. The expected count comes from the fresh index: 1
    // when the new text is searchable, 0 when it went, as in "search text goes".
    EXPECT_EQ(one(lock.db(), "SELECT COUNT(*) FROM registry_fts WHERE rowid = " + rowid +
                                 " AND file_path = '" + path.string() + "'"),
              one(first_lock.db(), "SELECT COUNT(*) FROM registry_fts" + where));
    // integrity_check also compares indexes with their tables, so an entry left over from the old
    // values would show up here.
    EXPECT_EQ(one(lock.db(), "PRAGMA integrity_check"), "ok");
  }
  // Searches see the new texts only.
  EXPECT_EQ(query("SELECT COUNT(*) FROM registry_fts WHERE registry_fts MATCH 'market'"), "1");
  // The note says "EXIT"; the lower-case search finds it because the tokenizer folds case.
  EXPECT_EQ(query("SELECT COUNT(*) FROM registry_fts WHERE registry_fts MATCH 'exit'"), "1");
}

TEST_F(ItemWritesTest, PhotoFactsApplyToTheLiveTableOnly) {
  {
    // Creating registry_items_new makes the following upsert write to two tables, which is what
    // lets the test tell them apart.
    auto lock = index_.lock();
    ASSERT_TRUE(
        lock.db().exec("INSERT INTO photo_facts (photo_uuid, time_zone, no_location, location_name) VALUES "
                       "('U1', 'Europe/Oslo', 1, 'Oslo');" +
                       registry_items_create_sql("registry_items_new", false)));
  }
  auto path = note("a.md", "status: done\nphoto_uuid: U1\nlatitude: 59.9\nlongitude: 10.7\n");
  ASSERT_TRUE(registry_upsert_item(index_, path));
  // no_location is 1 in the facts, so the live row loses the note's latitude 59.9 and takes zone
  // and place name from the facts.
  EXPECT_EQ(
      query("SELECT time_zone || '|' || location_name || '|' || no_location || '|' || (latitude IS NULL) "
            "FROM registry_items"),
      "Europe/Oslo|Oslo|1|1");
  // The second table keeps what the note itself says: latitude 59.9 and no time zone.
  EXPECT_EQ(query("SELECT (time_zone IS NULL) || '|' || latitude FROM registry_items_new"), "1|59.9");

  ASSERT_TRUE(registry_delete_item(index_, path));
  // Counts cannot be negative, so a sum of 0 means the delete emptied both tables.
  EXPECT_EQ(query("SELECT (SELECT COUNT(*) FROM registry_items) + (SELECT COUNT(*) FROM registry_items_new)"),
            "0");
}

TEST_F(ItemWritesTest, FailedReadsLeaveTheRowAsItWas) {
  auto path = note("a.md", "status: done\n");
  ASSERT_TRUE(registry_upsert_item(index_, path));
  // The file can still be read but has no fences, so the failure comes from parsing; the missing
  // file below fails earlier, at the read.
  write_file(path, "no frontmatter any more");
  auto r = registry_upsert_item(index_, path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "No frontmatter found in markdown");
  EXPECT_FALSE(registry_upsert_item(index_, dir_ / "Registry/me/photos/missing.md"));
  EXPECT_EQ(query("SELECT status FROM registry_items"), "done");
  // Deleting a path that has no row is a success, so a caller need not check first.
  EXPECT_TRUE(registry_delete_item(index_, dir_ / "never-indexed.md"));
}

TEST_F(ItemWritesTest, ItemRowIsRolledBackWhenItsFullTextRowFails) {
  {
    auto lock = index_.lock();
    // Without the full-text table the second half of the write must fail. The caption below gives
    // the note search text, so that half has something to store.
    ASSERT_TRUE(lock.db().exec("DROP TABLE registry_fts"));
  }
  auto r = registry_upsert_item(index_, note("a.md", "status: done\ncaption: x\n"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "no such table: registry_fts");
  // No item row is left, so the item and its search row stand or fall together.
  EXPECT_EQ(query("SELECT COUNT(*) FROM registry_items"), "0");
}

TEST_F(ItemWritesTest, CheckpointsAtMostEveryThirtySeconds) {
  auto path = note("a.md", "status: done\n");
  // The capture lives for one write, so a message logged by an earlier write cannot count for a
  // later one.
  auto checkpoints = [&](auto&& write) {
    log::LogCapture logs;
    EXPECT_TRUE(write());
    return logs.contains("SQLite WAL checkpoint complete");
  };
  EXPECT_TRUE(checkpoints([&] { return registry_upsert_item(index_, path); }));
  // This write follows the first within moments, well inside the thirty seconds.
  EXPECT_FALSE(checkpoints([&] { return registry_upsert_item(index_, path); }));
  // Moves the time of the last checkpoint back, so the test need not wait.
  auto since = [&](std::chrono::milliseconds ago) {
    index_.last_checkpoint->at = std::chrono::steady_clock::now() - ago;
  };
  since(std::chrono::milliseconds(29'200));  // 29 seconds and a fraction is still too soon
  // A delete is held to the same spacing as an upsert.
  EXPECT_FALSE(checkpoints([&] { return registry_delete_item(index_, path); }));
  // The clock has moved on by the time the write reads it, so at least 30,000 ms have passed.
  since(std::chrono::milliseconds(30'000));
  EXPECT_TRUE(checkpoints([&] { return registry_upsert_item(index_, path); }));
}

}  // namespace
}  // namespace tavrin::services
