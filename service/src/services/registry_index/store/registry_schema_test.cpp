/*
 * Opens scratch databases through open_registry_database and checks what the schema steps leave
 * behind; a last test calls owner_identity_id directly. Where a test needs a starting state, it is
 * planted through a raw connection that is closed before the index is opened. Log lines serve as
 * evidence that a step ran or was skipped, so a capture starts just before the open it observes.
 * Expected column and index counts are literals and have to change together with the schema.
 */
#include "services/registry_index/store/registry_schema.h"

#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "services/registry_index/store/registry_open.h"
#include "services/registry_index/test_support.h"

namespace tavrin::services {
namespace {

using testing::column_names;
using testing::one;
using testing::rows;
using testing::ScratchDir;

models::Identity ident(std::string id, bool is_default, std::optional<std::string> demo_dataset_root) {
  models::Identity i;
  i.id = std::move(id);
  i.is_default = is_default;
  i.demo_dataset_root = std::move(demo_dataset_root);
  return i;
}

// The identity source fails on purpose: the schema step ignores that, so an open still succeeds
// and stamps no rows.
RegistryOpenOptions no_config() {
  RegistryOpenOptions o;
  o.identities = [] { return Result<std::vector<models::Identity>>(fail("no config")); };
  return o;
}

RegistryIndex open_ok(const ScratchDir& dir, const RegistryOpenOptions& options = no_config()) {
  auto index = open_registry_database(dir / "Registry", dir / "cache/registry_index.sqlite", options);
  EXPECT_TRUE(index) << index.error().to_string();
  return std::move(*index);
}

// Bypasses the schema steps, which lets a test write an older table shape or rows that the next
// open_ok has to deal with.
utils::sqlite::Connection raw(const ScratchDir& dir) {
  auto db = utils::sqlite::Connection::open(dir / "cache/registry_index.sqlite");
  EXPECT_TRUE(db);
  return std::move(*db);
}

TEST(RegistrySchemaTest, EmptyFolderGetsFullSchemaAndNeedsRebuild) {
  ScratchDir dir;
  {
    log::LogCapture logs;
    auto index = open_ok(dir);
    EXPECT_TRUE(index.needs_rebuild);
    // The stored version is already 20 here, as checked below, so this true comes from the
    // needs_rebuild flag and not from a version difference.
    EXPECT_TRUE(check_needs_rebuild(index));
    EXPECT_TRUE(
        logs.contains("No schema version found (no row). Setting version 20 and flagging for rebuild."));
    EXPECT_TRUE(logs.contains("Migrating social_graph_* cache tables to be identity-scoped"));
    EXPECT_EQ(index.notes_dir, dir / "Notes");

    auto lock = index.lock();
    auto& db = lock.db();
    EXPECT_EQ(one(db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(one(db, "PRAGMA synchronous"), "1");  // NORMAL
    EXPECT_EQ(one(db, "SELECT value FROM index_metadata WHERE key='schema_version'"), "20");
    EXPECT_EQ(column_names(db, "registry_items").size(), 62u);
    EXPECT_EQ(column_names(db, "entities").size(), 16u);
    EXPECT_EQ(column_names(db, "period_close_materials").size(), 24u);
    EXPECT_EQ(column_names(db, "period_close_runs").size(), 12u);
    // FTS5 keeps its data in shadow tables named registry_fts_ plus a suffix. The pattern drops
    // those but keeps registry_fts itself, because the underscore in LIKE has to match one
    // character.
    EXPECT_EQ(rows(db,
                   "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'registry_fts_%' "
                   "ORDER BY name"),
              (std::vector<std::string>{"entities", "index_metadata", "period_close_materials",
                                        "period_close_runs", "photo_facts", "registry_fts", "registry_items",
                                        "social_graph_cooccurrence", "social_graph_place_countries",
                                        "social_graph_places", "social_graph_yearly_counts"}));
    EXPECT_EQ(one(db,
                  "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND tbl_name='registry_items' "
                  "AND name LIKE 'idx_%'"),
              "17");
    EXPECT_EQ(one(db, "SELECT sql LIKE '%remove_diacritics 2%' FROM sqlite_master WHERE name='registry_fts'"),
              "1");
  }
  // The first index, its lock and its capture have gone out of scope by now, so the absent
  // messages below speak for the second open alone.
  log::LogCapture logs;
  auto again = open_ok(dir);
  EXPECT_FALSE(again.needs_rebuild);
  EXPECT_FALSE(check_needs_rebuild(again));
  EXPECT_FALSE(logs.contains("No schema version found"));
  EXPECT_FALSE(logs.contains("Migrating social_graph_*"));
  EXPECT_FALSE(logs.contains("migrating to composite key"));
}

// Starts from a version 19 file with fewer columns, single-column keys and a unique slug index,
// and checks which tables are extended in place and which are replaced.
TEST(RegistrySchemaTest, OldShapeFileGainsMissingColumns) {
  ScratchDir dir;
  {
    // SQLite creates a missing database file but not its folder, so a file is written into cache
    // first.
    testing::write_file(dir / "cache/keep", "");
    auto db = raw(dir);
    // The materials table already has a books column while its key is still line_key alone, so the
    // expected migration depends on the key and not on whether the column exists.
    ASSERT_TRUE(db.exec(R"(
      CREATE TABLE index_metadata (key TEXT PRIMARY KEY, value TEXT);
      INSERT INTO index_metadata VALUES ('schema_version', '19');
      CREATE TABLE registry_items (file_path TEXT PRIMARY KEY, item_type TEXT NOT NULL, captured_at INTEGER,
        status TEXT, visual_status TEXT, audio_status TEXT, photo_uuid TEXT, cloud_identifier TEXT,
        media_type TEXT, is_favorite INTEGER, is_hidden INTEGER, caption TEXT, transcription TEXT,
        voice_source TEXT, source_file TEXT, source_file_xxhash TEXT, transcript_only INTEGER,
        time_client TEXT, time_project TEXT, time_category TEXT, time_hours REAL, time_text TEXT,
        time_log_name TEXT, identity_id TEXT, source_type TEXT, source_name TEXT, life_domains TEXT,
        file_mtime INTEGER, indexed_at TEXT DEFAULT CURRENT_TIMESTAMP, people TEXT, latitude REAL,
        longitude REAL, locality TEXT, country TEXT, location_name TEXT, albums TEXT, triage_status TEXT,
        triage_is_task INTEGER, triage_urgency TEXT, triage_needs_claude INTEGER, triage_extracted_task TEXT,
        triage_reminder_created INTEGER, ocr_text TEXT);
      INSERT INTO registry_items (file_path, item_type, status, latitude, longitude) VALUES
        ('a.md', 'photo', 'done', 0, 0), ('b.md', 'photo', 'done', 0, 5.5);
      CREATE TABLE entities (file_path TEXT PRIMARY KEY, entity_type TEXT NOT NULL, name TEXT NOT NULL,
        slug TEXT NOT NULL, date_start TEXT, date_end TEXT, confidence TEXT, related_people TEXT,
        related_places TEXT, asset_count INTEGER DEFAULT 0, file_mtime INTEGER,
        indexed_at TEXT DEFAULT CURRENT_TIMESTAMP);
      CREATE UNIQUE INDEX idx_entities_slug_unique ON entities(slug);
      CREATE TABLE period_close_runs (period TEXT PRIMARY KEY, phase TEXT);
      INSERT INTO period_close_runs VALUES ('2024-01', 'open');
      CREATE TABLE period_close_materials (line_key TEXT PRIMARY KEY, period TEXT, kind TEXT,
        sort_order INTEGER DEFAULT 0, date TEXT, vendor TEXT, amount REAL, currency TEXT, category TEXT,
        receipt_path TEXT, confidence TEXT, status TEXT, question_slug TEXT, updated_at TEXT, file_path TEXT);
      ALTER TABLE period_close_materials ADD COLUMN books TEXT NOT NULL DEFAULT '';
      CREATE TABLE social_graph_yearly_counts (person_name TEXT, year INTEGER, photo_count INTEGER);
    )"));
  }
  log::LogCapture logs;
  auto index = open_ok(dir);
  EXPECT_FALSE(logs.contains("Schema initialization failed"));
  EXPECT_TRUE(
      logs.contains("Registry index schema version mismatch: have 19, need 20. Flagging for rebuild."));
  EXPECT_TRUE(logs.contains("period_close_runs: migrating to composite key (books, period)"));
  EXPECT_TRUE(logs.contains("period_close_materials: migrating to composite key (books, line_key)"));
  EXPECT_TRUE(index.needs_rebuild);
  index.needs_rebuild = false;
  EXPECT_TRUE(check_needs_rebuild(index));  // the stored "19" still asks for a rebuild

  auto lock = index.lock();
  auto& db = lock.db();
  auto items = column_names(db, "registry_items");
  // The old table has 43 columns, so positions 43 to 61 are the 19 added ones. The assertion ends
  // the test before an out-of-range index.
  ASSERT_EQ(items.size(), 62u);
  EXPECT_EQ(items[43], "transcription_error");  // added columns come after the old ones
  EXPECT_EQ(items[59], "live_video");
  EXPECT_EQ(items[61], "file_size");
  EXPECT_EQ(column_names(db, "entities").size(), 16u);
  // The old unique slug index must be gone; left in place, it would refuse a second entity with
  // the same slug.
  EXPECT_EQ(one(db, "SELECT COUNT(*) FROM sqlite_master WHERE name='idx_entities_slug_unique'"), "0");
  // Opening adds the columns but leaves the old version number, so the rebuild request survives a
  // close and reopen.
  EXPECT_EQ(one(db, "SELECT value FROM index_metadata WHERE key='schema_version'"), "19");
  // The planted 2024-01 run is gone: changing this key does not carry the rows over.
  EXPECT_EQ(one(db, "SELECT COUNT(*) FROM period_close_runs"), "0");
  EXPECT_EQ(column_names(db, "period_close_materials").size(), 24u);
  // ALTER TABLE ADD COLUMN appends at the end, so identity_id in first place shows that the table
  // was created anew.
  EXPECT_EQ(column_names(db, "social_graph_yearly_counts").front(), "identity_id");
  // Null-island coordinates are cleared; a single zero coordinate is a real place.
  EXPECT_EQ(
      rows(db, "SELECT file_path, latitude, longitude, no_location FROM registry_items ORDER BY file_path"),
      (std::vector<std::string>{"a.md|NULL|NULL|1", "b.md|0.000000|5.500000|NULL"}));
}

// The planted rows cover a missing owner, an empty one, one already set, and a photo. Just the
// first two may be stamped: an existing owner is kept, and the photo is not among the
// Notes-derived rows.
TEST(RegistrySchemaTest, OwnerStampFillsNotesDerivedRows) {
  ScratchDir dir;
  { auto first = open_ok(dir); }
  {
    auto db = raw(dir);
    ASSERT_TRUE(db.exec(R"(INSERT INTO registry_items (file_path, item_type, identity_id) VALUES
      ('t#entry-0', 'time_entry', NULL), ('t#entry-1', 'time_entry', ''), ('b#entry-0', 'breadcrumb', 'other'),
      ('p.md', 'photo', NULL))"));
  }
  // This identity is the default but shows a demo, so there is no owner to stamp and the rows stay
  // as they were.
  auto demo_only = no_config();
  demo_only.identities = [] {
    return Result<std::vector<models::Identity>>(std::vector<models::Identity>{ident("demo", true, "/demo")});
  };
  {
    auto index = open_ok(dir, demo_only);
    auto lock = index.lock();
    EXPECT_EQ(one(lock.db(), "SELECT COUNT(*) FROM registry_items WHERE identity_id = 'demo'"), "0");
  }
  auto with_owner = no_config();
  with_owner.identities = [] {
    return Result<std::vector<models::Identity>>(
        std::vector<models::Identity>{ident("demo", false, "/demo"), ident("me", true, std::nullopt)});
  };
  log::LogCapture logs;
  auto index = open_ok(dir, with_owner);
  EXPECT_TRUE(logs.contains("Stamped 2 Notes-derived rows with owner identity 'me'"));
  auto lock = index.lock();
  EXPECT_EQ(rows(lock.db(), "SELECT file_path, identity_id FROM registry_items ORDER BY file_path"),
            (std::vector<std::string>{"b#entry-0|other", "p.md|NULL", "t#entry-0|me", "t#entry-1|me"}));
}

// Checks the choice without a database. A default wins over an earlier plain identity (b over a),
// without a default the first one is taken (a), and with demo identities alone, or no identity,
// there is no owner.
TEST(OwnerIdentityTest, PicksFirstUsableIdentity) {
  using L = std::vector<models::Identity>;
  struct Case {
    L identities;
    std::optional<std::string> owner;
  } cases[] = {
      {{}, std::nullopt},
      {{ident("a", false, std::nullopt), ident("b", true, std::nullopt)}, "b"},
      {{ident("a", false, std::nullopt), ident("b", false, std::nullopt)}, "a"},
      // The first default shows a demo: fall back to the first without one, not a later default.
      {{ident("d", true, "/x"), ident("e", true, std::nullopt), ident("f", false, std::nullopt)}, "e"},
      {{ident("d", true, "/x"), ident("e", false, "/y")}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(owner_identity_id(c.identities), c.owner);
}

}  // namespace
}  // namespace tavrin::services
