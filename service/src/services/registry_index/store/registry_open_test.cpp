/*
 * Opens real SQLite files in scratch folders and checks which failures replace the file and which
 * leave it alone. Damage at the settings stage and at the schema stage must both end in a fresh
 * index with the old bytes kept as a backup, whereas a lock held by another connection must not
 * move anything. The remaining tests cover page size, removal of old DuckDB files and the derived
 * paths.
 */
#include "services/registry_index/store/registry_open.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/log_capture.h"
#include "services/registry_index/test_support.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using testing::one;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

RegistryOpenOptions quick_options() {
  RegistryOpenOptions o;
  // The busy test waits out this timeout, so it is far below the default of 5000 ms.
  o.busy_timeout = std::chrono::milliseconds(50);
  // A failing source makes the owner stamping return early, so the tests do not depend on a
  // configuration.
  o.identities = [] { return Result<std::vector<models::Identity>>(fail("no config")); };
  return o;
}

// A database whose first page is sound but whose registry_items pages are garbage: the
// connection settings pass and the first schema step that reads the table fails.
void write_damaged_database(const fs::path& path) {
  {
    // The inner scope closes the connection before the raw write below. With journal_mode=DELETE
    // the content is in the main file itself, not in a separate log.
    auto db = utils::sqlite::Connection::open(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        db->exec("PRAGMA page_size=4096; PRAGMA journal_mode=DELETE;"
                 "CREATE TABLE registry_items (file_path TEXT PRIMARY KEY, item_type TEXT NOT NULL,"
                 " latitude REAL, longitude REAL, no_location INTEGER);"
                 "INSERT INTO registry_items VALUES ('a.md', 'photo', 0, 0, NULL);"));
  }
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  // With 4096-byte pages, page 1 (the header and the schema) is bytes 0 to 4095. The 8192 bytes
  // written from 4096 cover pages 2 and 3, which hold the table and the index of its text primary
  // key.
  f.seekp(4096);
  std::string garbage(4096 * 2, '\xff');
  f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

TEST(RegistryOpenTest, DamagedFileIsMovedAsideAndReplaced) {
  ScratchDir dir;
  auto db_path = dir / "registry_index.sqlite";
  write_damaged_database(db_path);
  write_file(dir / "registry_index.sqlite.corrupt", "an older backup");

  log::LogCapture logs;
  auto index = open_registry_database(dir.path(), db_path, quick_options());
  ASSERT_TRUE(index) << index.error().to_string();
  // The log line names the stage: the connection settings passed and a schema step hit the damage.
  EXPECT_TRUE(logs.contains("Schema initialization failed: database disk image is malformed. Backing up"));
  EXPECT_TRUE(
      logs.contains("Backed up corrupt index to " + (dir / "registry_index.sqlite.corrupt").string()));
  // The backup starts with the SQLite header, which proves that the damaged database replaced the
  // older text file of the same name.
  EXPECT_EQ(read_file(dir / "registry_index.sqlite.corrupt").substr(0, 15), "SQLite format 3");
  // The new file had no schema version row, and that is what raises the flag.
  EXPECT_TRUE(index->needs_rebuild);
  auto lock = index->lock();
  EXPECT_EQ(one(lock.db(), "SELECT COUNT(*) FROM registry_items"), "0");
}

TEST(RegistryOpenTest, BackupReplacesEarlierOneAndDropsWalFiles) {
  ScratchDir dir;
  for (auto [name, text] : {std::pair{"registry_index.sqlite", "db"},
                            {"registry_index.sqlite-wal", "wal"},
                            {"registry_index.sqlite-shm", "shm"},
                            {"registry_index.sqlite.corrupt", "old"}})
    write_file(dir / name, text);
  backup_corrupt_index(dir / "registry_index.sqlite");
  EXPECT_EQ(read_file(dir / "registry_index.sqlite.corrupt"), "db");
  for (auto name : {"registry_index.sqlite", "registry_index.sqlite-wal", "registry_index.sqlite-shm"})
    EXPECT_FALSE(fs::exists(dir / name)) << name;
}

// Bytes that are not a database at all fail already at the connection settings; they are moved
// aside like any other damage, and the new file asks for a full build.
TEST(RegistryOpenTest, RandomBytesAreMovedAsideAndReplaced) {
  ScratchDir dir;
  auto db_path = dir / "registry_index.sqlite";
  std::string noise(16384, '\0');
  // The fixed seed makes the noise the same in every run, and the string stays at hand for
  // comparison with the backup.
  std::uint32_t x = 2463534242u;
  for (auto& c : noise) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  write_file(db_path, noise);
  log::LogCapture logs;
  auto index = open_registry_database(dir.path(), db_path, quick_options());
  ASSERT_TRUE(index) << index.error().to_string();
  EXPECT_TRUE(logs.contains("file is not a database. Backing up corrupt file and recreating."));
  // The backup equals the noise byte for byte, so neither the settings that failed nor the move
  // changed the file.
  EXPECT_EQ(read_file(dir / "registry_index.sqlite.corrupt"), noise);
  EXPECT_TRUE(check_needs_rebuild(*index));
  auto lock = index->lock();
  EXPECT_EQ(one(lock.db(), "SELECT COUNT(*) FROM registry_items"), "0");
}

TEST(RegistryOpenTest, BusyDatabaseIsNotMovedAside) {
  ScratchDir dir;
  // The first open, closed at the end of its block, leaves a complete index, so the second one
  // fails on the lock alone and not on missing tables.
  auto db_path = dir / "registry_index.sqlite";
  { ASSERT_TRUE(open_registry_database(dir.path(), db_path, quick_options())); }

  auto holder = utils::sqlite::Connection::open(db_path);
  ASSERT_TRUE(holder);
  // BEGIN IMMEDIATE takes the write lock at once, and it is held until the COMMIT further down.
  ASSERT_TRUE(holder->exec("BEGIN IMMEDIATE; INSERT INTO index_metadata VALUES ('held', 'x')"));

  auto index = open_registry_database(dir.path(), db_path, quick_options());
  ASSERT_FALSE(index);
  // The prefix shows that the error came from a schema step, after the connection settings had
  // succeeded despite the lock.
  EXPECT_EQ(index.error().to_string(), "Schema initialization failed: database is locked");
  EXPECT_FALSE(fs::exists(dir / "registry_index.sqlite.corrupt"));
  ASSERT_TRUE(holder->exec("COMMIT"));
  // Read through the holder after its commit: the file is still in place and still has the version
  // written by the first open.
  EXPECT_EQ(one(*holder, "SELECT value FROM index_metadata WHERE key='schema_version'"), "20");
}

// A new index file gets large pages; an existing one keeps the page size it was made with.
TEST(RegistryOpenTest, NewFilesGetLargePagesAndOldOnesKeepTheirs) {
  ScratchDir dir;
  {
    fs::create_directories(dir / "old");
    auto old = utils::sqlite::Connection::open(dir / "old/registry_index.sqlite", {});
    ASSERT_TRUE(old);
    // Creating the table writes the first pages, which fixes the size at 4096; the setting applied
    // by the later open then has no effect.
    ASSERT_TRUE(old->exec("PRAGMA page_size=4096; CREATE TABLE t (x)"));
  }
  for (auto [folder, size] : {std::pair{"new", "16384"}, std::pair{"old", "4096"}}) {
    auto index = open_registry_database(dir.path(), dir / folder / "registry_index.sqlite", quick_options());
    ASSERT_TRUE(index) << index.error().to_string();
    auto lock = index->lock();
    EXPECT_EQ(one(lock.db(), "PRAGMA page_size"), size) << folder;
  }
}

TEST(RegistryOpenTest, OldDuckDbFilesAreDeleted) {
  ScratchDir dir;
  write_file(dir / "a/registry_index.duckdb", "old");
  write_file(dir / "a/registry_index.duckdb.wal", "old");
  // This folder has a lone log file without its database. The cleanup returns as soon as the main
  // DuckDB file is missing, so the log file must survive.
  write_file(dir / "b/registry_index.duckdb.wal", "lone");
  ASSERT_TRUE(open_registry_database(dir.path(), dir / "a/registry_index.sqlite", quick_options()));
  ASSERT_TRUE(open_registry_database(dir.path(), dir / "b/registry_index.sqlite", quick_options()));
  EXPECT_FALSE(fs::exists(dir / "a/registry_index.duckdb"));
  EXPECT_FALSE(fs::exists(dir / "a/registry_index.duckdb.wal"));
  EXPECT_TRUE(fs::exists(dir / "b/registry_index.duckdb.wal"));
}

TEST(RegistryOpenTest, OpensInThePerVaultCacheFolder) {
  ScratchDir dir;
  // Points the service folders into the scratch directory for the length of the test, so the index
  // path falls under its "data" folder.
  utils::ScopedServiceFolders folders(utils::service_folders_under(dir.path(), dir / "config"));

  auto path = registry_index_db_path();
  EXPECT_EQ(path.filename(), "registry_index.sqlite");
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(path.string().rfind((dir / "data").string(), 0), 0u) << path;
  auto index = open_registry_index(dir / "vault/Registry");
  ASSERT_TRUE(index) << index.error().to_string();
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(index->notes_dir, dir / "vault/Notes");
}

TEST(RegistryOpenTest, NotesDirSitsBesideRegistry) {
  struct Case {
    // The cases cover a plain path, a trailing slash, a relative name whose parent is empty, and a
    // root, which has no parent and is returned unchanged.
    fs::path registry, notes;
  } cases[] = {
      {"/vault/Registry", "/vault/Notes"},
      {"/vault/Registry/", "/vault/Notes"},
      {"Registry", "Notes"},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(notes_dir_for(c.registry), c.notes) << c.registry;
}

}  // namespace
}  // namespace tavrin::services
