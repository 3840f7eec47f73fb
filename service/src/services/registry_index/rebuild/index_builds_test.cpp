/*
 * Exercises the full build, the catch-up, the per-file time log update, the stale reset and the
 * rebuild job against a real SQLite index in a scratch folder. Tests put notes and time logs on
 * disk through the fixture's helpers, run an entry point, and read the outcome back as SQL text or
 * as the recorded progress reports and events. Several steps depend on file times, sizes and
 * kinds, so they set modification times by hand, rename folders or put named pipes where notes
 * belong. Opening the index a second time stands for the next start of the service.
 */
#include "services/registry_index/rebuild/index_builds.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log_capture.h"
#include "services/registry_index/queries/item_reads.h"
#include "services/registry_index/rebuild/incremental_update.h"
#include "services/registry_index/rebuild/rebuild_passes.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/store/registry_open.h"
#include "services/registry_index/store/registry_schema.h"
#include "services/registry_index/store/time_entries.h"
#include "services/registry_index/test_support.h"

namespace tavrin::services {
namespace {

using testing::one;
using testing::rows;
using testing::ScratchDir;
using testing::write_file;

class IndexBuildsTest : public ::testing::Test {
 protected:
  IndexBuildsTest() : index_(open()) {}

  // Called once for index_ and again by tests that need a second start on the same database file.
  RegistryIndex open() { return testing::open_test_index(dir_.path(), db_path()); }

  std::filesystem::path db_path() const { return dir_ / "cache/registry_index.sqlite"; }

  // `frontmatter` must end in a newline, or the closing "---" would join its last line. Calling it
  // again for the same path rewrites the note, which also moves its modification time to now;
  // tests that compare times therefore set the time afterwards.
  std::filesystem::path note(const std::string& rel, const std::string& frontmatter) {
    auto path = dir_ / ("Registry/me/" + rel);
    write_file(path, "---\n" + frontmatter + "---\n");
    return path;
  }

  // The folder name `log` becomes the rows' time_log_name, and each entry's file_path is this
  // file's path plus "#entry-" and its position.
  std::filesystem::path data_file(const std::string& log, const std::string& json) {
    auto path = dir_ / ("Notes/parsed-time-logs/" + log + "/data.json");
    write_file(path, json);
    return path;
  }

  // Three readable notes, one without frontmatter, and four time entries, two of them with odd
  // values: a fractional ts, and a client that is a number with no ts at all.
  void small_vault() {
    note("photos/a.md", "status: done\ncaption: Harbour at dusk\nphoto_uuid: P1\n");
    note("photos/2024/b.md", "status: processing\n");
    note("voice/memo.md", "status: done\ntranscription: hello there\n");
    write_file(dir_ / "Registry/me/photos/broken.md", "no frontmatter here\n");
    data_file("work", R"({"entries":[{"ts":1700000000,"client":"Acme","project":"Site","category":"dev",)"
                      R"("text":"fix","hours":1.5},{"ts":1.5,"hours":2},{"client":7}]})");
    data_file("trail", R"({"metadata":{"itemType":"breadcrumb"},"entries":[{"ts":1700000100,)"
                       R"("source":"maps","source_detail":"walk","text":"park","hours":0}]})");
  }

  // Takes the index lock for this one statement. Tests that already hold the lock call one() or
  // rows() on its connection instead.
  std::string query(const std::string& sql) {
    auto lock = index_.lock();
    return one(lock.db(), sql);
  }

  // Declared before index_ because open() builds the database path from it. Members are destroyed
  // in reverse, so the index is closed before the folder object goes.
  ScratchDir dir_;
  RegistryIndex index_;
};

// Records progress reports in arrival order. The callback holds a pointer to this object, so the
// object must outlive the build it is passed to.
struct Reports {
  std::mutex mutex;
  std::vector<std::pair<unsigned, std::string>> seen;
  IndexProgress callback() {
    return [this](unsigned p, std::string_view m) {
      std::lock_guard g(mutex);
      // The message is copied, since the view need not stay valid after the call.
      seen.emplace_back(p, std::string(m));
    };
  }
};

TEST_F(IndexBuildsTest, FullBuildIndexesNotesAndTimeLogs) {
  small_vault();
  {  // a stored photo fact is applied to the rebuilt row
    auto lock = index_.lock();
    // Keyed by the photo_uuid of photos/a.md; the other photo has no uuid, so its time_zone stays
    // NULL below.
    ASSERT_TRUE(
        lock.db().exec("INSERT INTO photo_facts (photo_uuid, time_zone) VALUES ('P1', 'Europe/Oslo')"));
  }
  Reports reports;
  auto count = full_build(index_, reports.callback());
  ASSERT_TRUE(count) << count.error().to_string();
  // Three notes, three entries in work and one in trail. The note without frontmatter is left out
  // here and shows up in the last report as a failed file.
  EXPECT_EQ(*count, 3 + 3 + 1);
  EXPECT_FALSE(index_.needs_rebuild.load());
  EXPECT_FALSE(index_.build_in_progress.load());

  const auto logs = (dir_ / "Notes/parsed-time-logs").string();
  // An entry with unusable values still gets a row: ts 1.5 gives a NULL captured_at and a
  // file_mtime of 0, and the numeric client becomes empty text. For a breadcrumb, source and
  // source_detail land in time_client and time_project. Apart from captured_at no column is
  // wrapped in ifnull, so a NULL in one of them would make that row's whole string NULL and
  // group_concat would drop it; the empty fields must therefore be stored as ''.
  EXPECT_EQ(
      query(
          "SELECT group_concat(file_path || '|' || item_type || '|' || ifnull(captured_at, 'NULL') || '|' ||"
          " time_client || '|' || time_project || '|' || time_category || '|' || time_hours || '|' ||"
          " file_mtime, ';') FROM (SELECT * FROM registry_items WHERE time_log_name IS NOT NULL"
          " ORDER BY file_path)"),
      logs + "/trail/data.json#entry-0|breadcrumb|1700000100|maps|walk||0.0|1700000100;" + logs +
          "/work/data.json#entry-0|time_entry|1700000000|Acme|Site|dev|1.5|1700000000;" + logs +
          "/work/data.json#entry-1|time_entry|NULL||||2.0|0;" + logs +
          "/work/data.json#entry-2|time_entry|NULL||||0.0|0");
  EXPECT_EQ(query("SELECT count(*) FROM registry_items WHERE item_type IN ('photo', 'voice_memo')"), "3");
  EXPECT_EQ(query("SELECT caption FROM registry_fts WHERE registry_fts MATCH 'harbour'"), "Harbour at dusk");
  EXPECT_EQ(query("SELECT group_concat(ifnull(time_zone, '-')) FROM (SELECT time_zone FROM registry_items"
                  " WHERE item_type = 'photo' ORDER BY file_path)"),
            "-,Europe/Oslo");  // photos/2024/b.md, photos/a.md
  EXPECT_EQ(query("SELECT value FROM index_metadata WHERE key = 'schema_version'"), "20");
  // The rows are built in registry_items_new; none may be left under that name once the tables are
  // swapped.
  EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE name = 'registry_items_new'"), "0");
  // Every item index of the schema is back after the swap, not only the common ones.
  EXPECT_EQ(
      query("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'registry_items'"
            " AND name IN ('idx_photo_uuid', 'idx_source_file_xxhash', 'idx_timeline', 'idx_captured_at')"),
      "4");

  ASSERT_FALSE(reports.seen.empty());
  EXPECT_EQ(reports.seen.front(), (std::pair<unsigned, std::string>{0, "Preparing index..."}));
  EXPECT_EQ(reports.seen.back(), (std::pair<unsigned, std::string>{
                                     100, "Indexed 7 items + 0 entities (1 files failed to parse)"}));
  // Percentages may repeat but must not fall, whichever stage sends them.
  for (std::size_t i = 1; i < reports.seen.size(); ++i)
    EXPECT_LE(reports.seen[i - 1].first, reports.seen[i].first);
}

// Enough notes for the parse and insert reports: the rows are inserted in listing order (photos,
// then media, then voice, each folder in name order) while the parse runs, and the reports still
// come in the documented order.
TEST_F(IndexBuildsTest, FullBuildReportsInOrderAndInsertsInListingOrder) {
  for (int i = 0; i < 10000; ++i) {
    // Gives 1000 voice, 1000 media and 8000 photo notes, each kind spread over seven subfolders.
    // The order of creation thus differs from the listing order, and a build that inserted in
    // creation order would fail the rowid check.
    const char* kind = i % 10 == 0 ? "voice" : (i % 10 == 1 ? "media" : "photos");
    note(std::string(kind) + "/" + std::to_string(i % 7) + "/n" + std::to_string(i) + ".md",
         "status: done\ncaption: n" + std::to_string(i) + "\n");
  }
  write_file(dir_ / "Registry/me/photos/0/broken.md", "no frontmatter\n");
  Reports reports;
  auto count = full_build(index_, reports.callback());
  ASSERT_TRUE(count) << count.error().to_string();
  EXPECT_EQ(*count, 10000);
  // The note without frontmatter counts among the 10001 files found but not among the 10000 rows
  // inserted. The parse percentages agree with a span of 30 points starting at 5, cut to whole
  // numbers: 30 * 5000 / 10001 is 14.99, giving 19, and 30 * 10000 / 10001 is 29.99, giving 34.
  std::vector<std::pair<unsigned, std::string>> expected{
      {0, "Preparing index..."},
      {2, "Scanning directories..."},
      {5, "Found 10001 files to index"},
      {19, "Parsing files... (5000/10001)"},
      {34, "Parsing files... (10000/10001)"},
      {40, "Inserting into index..."},
      {70, "Indexing... (10000/10000)"},
      {70, "Indexing time entries..."},
      {93, "Swapping tables..."},
      {96, "Recreating indexes..."},
      {99, "Finalizing index..."},
      {99, "Indexing entities..."},
      {100, "Indexed 10000 items + 0 entities (1 files failed to parse)"}};
  EXPECT_EQ(reports.seen, expected);
  auto lock = index_.lock();
  auto by_rowid = rows(lock.db(), "SELECT file_path FROM registry_items ORDER BY rowid");
  // Keeps its trailing slash, so its length is the offset at which the kind folder starts in each
  // path.
  const auto registry = (dir_ / "Registry/me/").string();
  auto sorted = by_rowid;
  // Orders by kind first and then by the whole path as text, so photos/0/n14.md comes before
  // photos/0/n7.md. A plain path sort would put media ahead of photos.
  std::sort(sorted.begin(), sorted.end(), [&](const std::string& a, const std::string& b) {
    auto rank = [&](const std::string& p) {
      return p.compare(registry.size(), 6, "photos") == 0  ? 0
             : p.compare(registry.size(), 5, "media") == 0 ? 1
                                                           : 2;
    };
    return std::pair(rank(a), a) < std::pair(rank(b), b);
  });
  EXPECT_EQ(by_rowid, sorted);
  // Row buffers are handed from chunk to chunk: every row holds its own note's caption, and its
  // search row that caption.
  EXPECT_EQ(
      one(lock.db(), "SELECT count(*) FROM registry_items WHERE file_path NOT LIKE '%/' || caption || '.md'"),
      "0");
  // Also catches a missing caption, which the count above would let through: NOT LIKE against NULL
  // is not true, so such a row is not counted there, while here it fails to join and the total
  // drops below 10000.
  EXPECT_EQ(one(lock.db(),
                "SELECT count(*) FROM registry_fts f JOIN registry_items i ON i.rowid = f.rowid"
                " WHERE f.caption = i.caption AND f.file_path = i.file_path"),
            "10000");
}

// Two of the five notes become entities. noslug.md has no slug, and the folders _unmapped and
// .hidden are not taken as identities. The item count stays 0 because people and places hold no
// asset notes.
TEST_F(IndexBuildsTest, FullBuildRunsTheEntityPassOverIdentityFolders) {
  auto person = dir_ / "Registry/me/people/kim.md";
  write_file(person, "---\nentity_type: person\nname: Kim\nslug: kim\nphoto_count: 4\nis_me: true\n---\n");
  write_file(dir_ / "Registry/me/places/home.md", "---\nslug: home\n---\n");
  write_file(dir_ / "Registry/me/places/noslug.md", "---\nname: x\n---\n");
  write_file(dir_ / "Registry/_unmapped/people/ann.md", "---\nslug: ann\n---\n");
  write_file(dir_ / "Registry/.hidden/people/bo.md", "---\nslug: bo\n---\n");
  Reports reports;
  ASSERT_TRUE(full_build(index_, reports.callback()));
  EXPECT_EQ(reports.seen.back(), (std::pair<unsigned, std::string>{100, "Indexed 0 items + 2 entities"}));
  auto lock = index_.lock();
  // home.md gives no type or name, and both come out as empty text; the type is not derived from
  // the folder. Its missing photo_count stays NULL, while kim's 4 is stored as asset_count.
  EXPECT_EQ(rows(lock.db(),
                 "SELECT entity_type, name, slug, ifnull(asset_count, 'NULL'), is_me, identity_id "
                 "FROM entities ORDER BY slug"),
            (std::vector<std::string>{"||home|NULL|0|me", "person|Kim|kim|4|1|me"}));
}

TEST_F(IndexBuildsTest, OldTableServesReadsUntilTheSwap) {
  note("photos/a.md", "status: done\n");
  ASSERT_TRUE(full_build(index_, {}));
  note("photos/b.md", "status: done\n");
  note("photos/c.md", "status: done\n");
  data_file("work", R"({"entries":[{"ts":1}]})");
  std::vector<std::string> seen_by_reader;
  // A connection of its own sees committed data alone and does not need the index lock, so it can
  // read from inside the progress callback.
  auto reader = utils::sqlite::Connection::open(db_path(), {.read_only = true});
  ASSERT_TRUE(reader);
  auto count = full_build(index_, [&](unsigned, std::string_view m) {
    if (m == "Indexing time entries..." || m == "Swapping tables..." || m == "Finalizing index...")
      seen_by_reader.push_back(one(*reader, "SELECT count(*) FROM registry_items"));
  });
  ASSERT_TRUE(count);
  // One row from the first build, still served while time entries are added and just before the
  // swap. Afterwards there are three notes and one time entry, which makes 4.
  EXPECT_EQ(seen_by_reader, (std::vector<std::string>{"1", "1", "4"}));
}

TEST_F(IndexBuildsTest, FailedRebuildLeavesOldRowsAndRestoresTheConnection) {
  note("photos/a.md", "status: done\ncaption: harbour\n");
  ASSERT_TRUE(full_build(index_, {}));
  // Set by hand, because the first build cleared it; the failed run must leave it set.
  index_.needs_rebuild = true;
  note("photos/b.md", "status: done\n");
  // Pull the rebuild table away mid-run, after durability was lowered and the insert began.
  auto* db = &index_.conn->db;
  ASSERT_TRUE(db->exec("PRAGMA cache_size=-1234"));  // the connection's own, unlike the run's
  auto count = full_build(index_, [&](unsigned p, std::string_view) {
    // 40 is the percentage of the "Inserting into index..." report, so the table disappears just
    // as rows are about to go in and the build has to fail.
    if (p == 40) (void)db->exec("DROP TABLE registry_items_new");
  });
  ASSERT_FALSE(count);
  EXPECT_TRUE(index_.needs_rebuild.load());
  EXPECT_FALSE(index_.build_in_progress.load());
  // Just photos/a.md from the first build: b.md was written before the failed run and must not
  // have reached the live table.
  EXPECT_EQ(query("SELECT count(*) FROM registry_items"), "1");
  EXPECT_EQ(query("SELECT file_path FROM registry_fts WHERE registry_fts MATCH 'harbour'"),
            (dir_ / "Registry/me/photos/a.md").string());
  // The escapes make the underscores literal, since a bare "_" in LIKE matches any character. The
  // trailing % also covers the helper tables SQLite keeps beside a search table.
  EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE name LIKE 'registry\\_%\\_new%' ESCAPE '\\'"),
            "0");
  const auto item_indexes = registry_item_indexes_sql();
  // The expected number is the count of semicolons in the schema text, one per index statement, so
  // an index added to the schema needs no change here. The name filter leaves out the automatic
  // indexes SQLite creates for constraints.
  EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'registry_items'"
                  " AND name LIKE 'idx_%'"),
            std::to_string(std::count(item_indexes.begin(), item_indexes.end(), ';')));
  // 1 is NORMAL in SQLite, so the lowered durability of the run must have been undone.
  EXPECT_EQ(query("PRAGMA synchronous"), "1");
  EXPECT_EQ(query("PRAGMA cache_size"), "-1234") << "the run's page cache setting stayed";
  auto lock = index_.lock();
  // SQLite refuses BEGIN inside an open transaction, which makes this pair a probe for one.
  EXPECT_TRUE(lock.db().exec("BEGIN; ROLLBACK;")) << "a transaction was left open";
}

// Five photo notes, one voice note and one time entry go in. The first catch-up must find nothing
// to do, and the second must handle three touched notes and one removed note.
TEST_F(IndexBuildsTest, IncrementalReindexesChangedNotesAndDropsGoneOnes) {
  std::vector<std::filesystem::path> notes;
  for (int i = 0; i < 5; ++i) notes.push_back(note("photos/n" + std::to_string(i) + ".md", "status: done\n"));
  auto gone = note("voice/old.md", "status: done\n");
  data_file("work", R"({"entries":[{"ts":1}]})");
  ASSERT_TRUE(full_build(index_, {}));

  Reports idle;
  auto none = incremental_update(index_, idle.callback());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
  EXPECT_EQ(idle.seen.back(), (std::pair<unsigned, std::string>{100, "Index is up to date"}));

  // An hour ahead, so the new time surely differs from the stored one. The contents stay the same:
  // a changed time is enough for a note to be indexed again.
  const auto later = std::filesystem::file_time_type::clock::now() + std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) std::filesystem::last_write_time(notes[i], later);
  std::filesystem::remove(gone);
  Reports reports;
  auto n = incremental_update(index_, reports.callback());
  ASSERT_TRUE(n) << n.error().to_string();
  // The three touched notes; the removed one loses its row without being counted.
  EXPECT_EQ(*n, 3);
  EXPECT_EQ(reports.seen.back(),
            (std::pair<unsigned, std::string>{100, "Incremental update: 3 files re-indexed"}));
  EXPECT_EQ(query("SELECT count(*) FROM registry_items WHERE file_path = '" + gone.string() + "'"), "0");
  // A time entry has no note of its own in the registry folder, yet the catch-up must not take its
  // row for that of a vanished note.
  EXPECT_EQ(query("SELECT count(*) FROM registry_items WHERE item_type = 'time_entry'"), "1");

  index_.build_in_progress = true;
  // The fallback of -1 keeps an error apart from the skipped run's 0.
  EXPECT_EQ(incremental_update(index_, {}).value_or(-1), 0);
  index_.build_in_progress = false;
}

// An edit saved in the same second as the note was indexed: the whole seconds agree, and the
// catch-up still sees it, by the time below the second or by the size.
TEST_F(IndexBuildsTest, IncrementalSeesAnEditInTheSecondTheNoteWasIndexed) {
  using namespace std::chrono;
  // Cut to a whole second, so that adding 100 ms and 600 ms stays inside the same second however
  // late in it the test runs.
  const auto second = time_point_cast<seconds>(std::filesystem::file_time_type::clock::now());
  auto a = note("photos/a.md", "status: done\ncaption: first\n");
  auto b = note("photos/b.md", "status: done\ncaption: aaaa\n");
  std::filesystem::last_write_time(a, second + milliseconds(100));
  std::filesystem::last_write_time(b, second + milliseconds(100));
  ASSERT_TRUE(full_build(index_, {}));
  note("photos/a.md", "status: done\ncaption: second edit\n");  // another size, same time
  // Rewriting moved the time to now. Putting back the indexed time leaves the size as the one sign
  // of the edit: "second edit" is longer than "first".
  std::filesystem::last_write_time(a, second + milliseconds(100));
  note("photos/b.md", "status: done\ncaption: bbbb\n");  // same size, later in that second
  // Here "aaaa" and "bbbb" have equal length, so the 500 ms difference is the one sign of the
  // edit.
  std::filesystem::last_write_time(b, second + milliseconds(600));
  auto n = incremental_update(index_, {});
  ASSERT_TRUE(n) << n.error().to_string();
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(query("SELECT caption FROM registry_items WHERE file_path = '" + a.string() + "'"),
            "second edit");
  EXPECT_EQ(query("SELECT caption FROM registry_items WHERE file_path = '" + b.string() + "'"), "bbbb");
  // A further run finds nothing, which shows that the new size and time were stored along with the
  // rows.
  EXPECT_EQ(incremental_update(index_, {}).value_or(-1), 0);
}

// The three log names differ by case or by one character that LIKE treats as a wildcard. Removing
// old rows with a bare LIKE pattern would hit the neighbours as well, since LIKE also ignores
// ASCII case by default.
TEST_F(IndexBuildsTest, PerFileUpdateReplacesExactlyThatFilesRows) {
  const std::string five = R"({"entries":[{"ts":1},{"ts":2},{"ts":3},{"ts":4},{"ts":5}]})";
  auto work = data_file("work", five);
  auto upper = data_file("Work", five);  // another file on a case-sensitive file system
  auto wild = data_file("w_rk", five);   // "_" must not match other names
  for (const auto& f : {work, upper, wild})
    ASSERT_EQ(registry_update_time_entries(index_, f, {}).value_or(-1), 5);

  write_file(
      work,
      R"({"metadata":{"itemType":"breadcrumb"},"entries":[{"ts":9,"source":"s","source_detail":"d"},{}]})");
  // The empty object counts as an entry, so five rows give way to two.
  ASSERT_EQ(registry_update_time_entries(index_, work, {}).value_or(-1), 2);
  // Text sorts by byte value here, uppercase before "_" and "_" before lowercase, hence Work,
  // w_rk, work.
  EXPECT_EQ(query("SELECT group_concat(time_log_name || ':' || n, ',') FROM (SELECT time_log_name, count(*) n"
                  " FROM registry_items GROUP BY time_log_name ORDER BY time_log_name)"),
            "Work:5,w_rk:5,work:2");
  EXPECT_EQ(query("SELECT item_type || '|' || time_client || '|' || time_project || '|' || time_category"
                  " FROM registry_items WHERE file_path = '" +
                  work.string() + "#entry-0'"),
            "breadcrumb|s|d|");

  write_file(work, "not json");
  // An unreadable document is an error and not an empty log, so the two rows from the last good
  // version remain.
  EXPECT_FALSE(registry_update_time_entries(index_, work, {}));
  EXPECT_EQ(query("SELECT count(*) FROM registry_items WHERE time_log_name = 'work'"), "2");
}

// The file is read before the lock is taken, so a FIFO standing in for it fails at once even
// while another user holds the index; a file that is gone takes its rows with it; a large file
// goes in in batches and every row arrives.
TEST_F(IndexBuildsTest, PerFileUpdateReadsOutsideTheLockAndDropsTheRowsOfAGoneFile) {
  auto fifo = dir_ / "parsed-time-logs/pipe/data.json";
  std::filesystem::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    // Held by the test thread while another thread runs the update. If the update took the lock
    // before looking at the file, it could not finish while this scope lasts.
    auto held = index_.lock();
    auto pending =
        std::async(std::launch::async, [&] { return registry_update_time_entries(index_, fifo, {}); });
    // Opening a pipe for reading normally blocks until a writer appears, and none does, so the
    // kind of file has to be checked without waiting on it. The 30 seconds are an upper bound for
    // slow machines; the call should return at once.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "waited for the lock or the FIFO";
    auto refused = pending.get();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "cannot read " + fifo.string() + ": not a regular file");
  }

  std::string many = R"({"entries":[)";
  for (int i = 0; i < 12001; ++i)
    many += (i ? "," : "") + std::string(R"({"ts":)") + std::to_string(86400 * (i % 3)) + "}";
  many += "]}";
  auto big = data_file("big", many);
  std::vector<std::int64_t> touched;
  ASSERT_EQ(registry_update_time_entries(index_, big, {}, &touched).value_or(-1), 12001);
  EXPECT_EQ(query("SELECT count(*) FROM registry_items WHERE time_log_name = 'big'"), "12001");
  // One value per inserted entry, with repeats; there were no earlier rows to add theirs.
  EXPECT_EQ(touched.size(), 12001u);

  std::filesystem::remove(big);
  touched.clear();
  // A missing file is not an error, unlike the pipe: it counts as a log with no entries, and
  // `touched` now reports the rows that were removed.
  ASSERT_EQ(registry_update_time_entries(index_, big, {}, &touched).value_or(-1), 0);
  EXPECT_EQ(query("SELECT count(*) FROM registry_items WHERE time_log_name = 'big'"), "0");
  std::sort(touched.begin(), touched.end());
  // unique() drops adjacent repeats only, hence the sort before it. The check does not depend on
  // how often a value is reported.
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  EXPECT_EQ(touched, (std::vector<std::int64_t>{0, 86400, 172800}));  // the removed rows' days
}

TEST_F(IndexBuildsTest, ResetStaleProcessingCountsEachColumn) {
  {
    auto lock = index_.lock();
    ASSERT_TRUE(lock.db().exec(
        "INSERT INTO registry_items (file_path, item_type, status, audio_status, visual_status) VALUES"
        " ('a', 'photo', 'processing', 'processing', 'done'), ('b', 'photo', 'done', NULL, 'processing')"));
  }
  // One hit in each column over two rows: 'a' has two and 'b' has one. The NULL audio_status of
  // 'b' matches nothing and is left alone.
  EXPECT_EQ(reset_stale_processing(index_).value_or(-1), 3);
  EXPECT_EQ(
      query(
          "SELECT count(*) FROM registry_items WHERE 'processing' IN (status, audio_status, visual_status)"),
      "0");
  EXPECT_EQ(reset_stale_processing(index_).value_or(-1), 0);
}

// Search rows share their item's rowid: a changed or removed note replaces exactly its own row,
// and a file whose search rows were numbered on their own is re-keyed when it is opened.
TEST_F(IndexBuildsTest, SearchRowsFollowTheirItems) {
  auto a = note("photos/a.md", "status: done\ncaption: harbour at dusk\n");
  note("photos/b.md", "status: done\ncaption: forest path\n");
  note("photos/c.md", "status: done\n");
  ASSERT_TRUE(full_build(index_, {}));
  // Gives two numbers: all search rows, and those whose rowid and path both match an item. They
  // are equal when no search row is stray or misnumbered.
  const std::string aligned =
      "SELECT (SELECT count(*) FROM registry_fts) || '|' || (SELECT count(*) FROM registry_fts f "
      "JOIN registry_items i ON i.rowid = f.rowid AND i.file_path = f.file_path)";
  const std::string hits = "SELECT group_concat(file_path) FROM registry_fts WHERE registry_fts MATCH ";
  // Three notes but two search rows, because photos/c.md has no text to search.
  EXPECT_EQ(query(aligned), "2|2");

  write_file(a, "---\nstatus: done\ncaption: lighthouse\n---\n");
  ASSERT_TRUE(registry_upsert_item(index_, a));
  // group_concat over no rows yields NULL, which the helper prints as "NULL"; it means no hit.
  EXPECT_EQ(query(hits + "'harbour'"), "NULL");
  EXPECT_EQ(query(hits + "'lighthouse'"), a.string());
  EXPECT_EQ(query(aligned), "2|2");
  ASSERT_TRUE(registry_delete_item(index_, a));
  EXPECT_EQ(query(hits + "'lighthouse'"), "NULL");
  EXPECT_EQ(query(aligned), "1|1");

  {  // search rows as an older build numbered them: their own sequence, no marker
    auto lock = index_.lock();
    // Shifting by 100 moves each search row off its item's rowid, and without the marker row the
    // next open has to notice and renumber them.
    ASSERT_TRUE(lock.db().exec(
        "DELETE FROM index_metadata WHERE key = 'registry_fts_rowids'; DELETE FROM registry_fts;"
        "INSERT INTO registry_fts (rowid, file_path, caption, transcription, ocr_text)"
        " SELECT rowid + 100, file_path, caption, '', '' FROM registry_items WHERE caption IS NOT NULL"));
  }
  auto again = open();
  auto lock = again.lock();
  // The first note was deleted above, so one captioned note is left and its search row is aligned
  // again.
  EXPECT_EQ(one(lock.db(), aligned), "1|1");
  EXPECT_EQ(one(lock.db(), hits + "'forest'"), (dir_ / "Registry/me/photos/b.md").string());
}

// The rebuild fills its search table in pieces while the notes are parsed; the rows come out as
// one fill over the finished items would make them, and the log is copied into the file.
TEST_F(IndexBuildsTest, RebuiltSearchRowsEqualOneFillOverTheItems) {
  // Captions go to every third note, 1000 in all, and ocr_text to every fifth, so notes occur with
  // either text, both or neither. Every fourth note goes to voice, which mixes the two folders
  // across the numbering.
  for (int i = 0; i < 3000; ++i) {
    std::string fm = "status: done\n";
    if (i % 3 == 0) fm += "caption: harbour " + std::to_string(i) + "\n";
    if (i % 5 == 0) fm += "ocr_text: ticket " + std::to_string(i) + "\n";
    note((i % 4 ? "photos/" : "voice/") + std::to_string(i) + ".md", fm);
  }
  // Its text repeats the caption word on purpose: the search below must still find 1000 rows, so
  // the entry adds no hit.
  data_file("work", R"({"entries":[{"ts":1,"text":"harbour"}]})");
  for (int pass = 0; pass < 2; ++pass) {  // into a fresh index, then over the one it built
    ASSERT_TRUE(full_build(index_, {}));
    std::error_code ec;
    // The write-ahead log must exist and be empty. For a missing file file_size returns the
    // largest value instead of 0, so that case fails the check too.
    EXPECT_EQ(std::filesystem::file_size(db_path().string() + "-wal", ec), 0u) << pass;
    auto lock = index_.lock();
    auto& db = lock.db();
    // Builds the reference table in one go from the finished items, using the same schema and fill
    // statements as the store.
    ASSERT_TRUE(db.exec(registry_fts_create_sql("expected") + ";" +
                        registry_fts_fill_sql("expected", "registry_items")));
    const std::string cols = "rowid, file_path, caption, transcription, ocr_text";
    EXPECT_EQ(one(db, "SELECT count(*) FROM registry_fts"), one(db, "SELECT count(*) FROM expected")) << pass;
    // EXCEPT finds rows that are in the rebuilt table but not in the reference. Together with the
    // equal counts above this proves both sides the same, because the rowid makes every row
    // distinct.
    EXPECT_EQ(one(db, "SELECT count(*) FROM (SELECT " + cols + " FROM registry_fts EXCEPT SELECT " + cols +
                          " FROM expected)"),
              "0")
        << pass;
    EXPECT_EQ(one(db, "SELECT count(*) FROM registry_fts WHERE registry_fts MATCH 'harbour'"), "1000")
        << pass;
    EXPECT_EQ(one(db, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'registry_fts_new%'"), "0") << pass;
    EXPECT_EQ(one(db, "PRAGMA integrity_check"), "ok") << pass;
    // A special insert that makes the search table compare its index with its stored content; it
    // fails if they disagree.
    EXPECT_TRUE(db.exec("INSERT INTO registry_fts (registry_fts) VALUES ('integrity-check')")) << pass;
    // Needed for the second pass, which creates a table of the same name.
    ASSERT_TRUE(db.exec("DROP TABLE expected"));
  }
  // The search table the rebuild built takes later writes on the same connection: a note's new
  // caption is found and its old one no longer is.
  note("photos/3.md", "status: done\ncaption: lighthouse\n");
  auto n = incremental_update(index_, {});
  ASSERT_TRUE(n) << n.error().to_string();
  auto lock = index_.lock();
  auto& db = lock.db();
  EXPECT_EQ(one(db, "SELECT file_path FROM registry_fts WHERE registry_fts MATCH 'lighthouse'"),
            (dir_ / "Registry/me/photos/3.md").string());
  // Note 3 was one of the 1000 with "harbour", being divisible by 3, and its new caption takes it
  // out.
  EXPECT_EQ(one(db, "SELECT count(*) FROM registry_fts WHERE registry_fts MATCH 'harbour'"), "999");
  EXPECT_TRUE(db.exec("INSERT INTO registry_fts (registry_fts) VALUES ('integrity-check')"));
}

// The inserting thread keeps a core to itself while it inserts the notes; afterwards the thread
// that ran the rebuild may run where it could before, and a thread kept to one core rebuilds too.
TEST_F(IndexBuildsTest, TheRebuildingThreadKeepsTheCoresItHad) {
  note("photos/a.md", "status: done\ncaption: harbour\n");
  // Process id 0 means the calling thread, so the result depends on where the lambda runs.
  const auto cores = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    return set;
  };
  const cpu_set_t before = cores();
  ASSERT_TRUE(full_build(index_, {}));
  const cpu_set_t after = cores();
  EXPECT_TRUE(CPU_EQUAL(&before, &after));

  // A thread of its own, so that pinning it to one core does not narrow the thread that runs the
  // tests. Being pinned, it leaves the rebuild no second core to move other work to.
  std::thread([&] {
    cpu_set_t one_core;
    CPU_ZERO(&one_core);
    // The core the thread is running on now, which is one it is allowed to use; a fixed number
    // might not be.
    CPU_SET(::sched_getcpu(), &one_core);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one_core, &one_core), 0);
    auto count = full_build(index_, {});
    ASSERT_TRUE(count) << count.error().to_string();
    EXPECT_EQ(*count, 1);
    const cpu_set_t now = cores();
    EXPECT_TRUE(CPU_EQUAL(&one_core, &now));
  }).join();
}

// A named pipe (or socket, or device) called "*.md" is not read: it counts as a note that could
// not be read, in the rebuild, the catch-up and the entity pass alike.
TEST_F(IndexBuildsTest, NotesThatAreNotRegularFilesAreSkipped) {
  note("photos/a.md", "status: done\n");
  for (auto rel : {"Registry/me/photos/pipe.md", "Registry/me/voice/pipe.md", "Registry/me/people/pipe.md"}) {
    // A pipe with no writer would block a plain read for good, so a build that tried to read one
    // would hang here.
    std::filesystem::create_directories((dir_ / rel).parent_path());
    ASSERT_EQ(::mkfifo((dir_ / rel).c_str(), 0600), 0) << rel;
  }
  Reports reports;
  auto count = full_build(index_, reports.callback());
  ASSERT_TRUE(count) << count.error().to_string();
  // Two of the three pipes count as failed files, those under photos and voice. The one under
  // people belongs to the entity pass, which skips it without adding to this number.
  EXPECT_EQ(reports.seen.back(), (std::pair<unsigned, std::string>{
                                     100, "Indexed 1 items + 0 entities (2 files failed to parse)"}));
  auto n = incremental_update(index_, {});
  ASSERT_TRUE(n) << n.error().to_string();
  EXPECT_EQ(*n, 0);
  EXPECT_EQ(query("SELECT count(*) FROM registry_items"), "1");
}

// A build that was killed after its swap, before its last passes, is redone at the next start
// although the rows are in and the schema version is current.
TEST_F(IndexBuildsTest, KilledFirstBuildIsCompletedAtTheNextStart) {
  note("photos/a.md", "status: done\n");
  write_file(dir_ / "Registry/me/people/kim.md", "---\nentity_type: person\nname: Kim\nslug: kim\n---\n");
  write_file(dir_ / "Notes/bookkeeping/2026-05/run.md", "---\nkind: period_close_run\n---\n");
  // The child dies in the middle of a build, and the parent then looks at the database file it
  // left behind.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens its own index, since an SQLite connection must not be used across a fork.
    auto index = open();
    RebuildPasses killed = default_rebuild_passes();
    killed.entities = [](utils::sqlite::Connection&, const std::filesystem::path&) -> std::int64_t {
      // Ends the process at once from inside the entity pass: no destructor runs, so nothing gets
      // rolled back, closed or tidied up.
      std::_Exit(9);
    };
    (void)full_build(index, {}, killed);
    // Reached if the build returned without calling the entity pass. Exit code 0 then fails the
    // parent's check for 9. Leaving this way also keeps the child from running the fixture's
    // clean-up on the folder the parent still uses.
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status;

  auto next = open();
  EXPECT_FALSE(registry_is_empty(next)) << "the swap happened before the kill";
  // The item rows are in but the entity pass never finished, so neither an empty table nor the
  // schema version could reveal the gap.
  EXPECT_EQ(query("SELECT count(*) FROM entities"), "0");
  ASSERT_TRUE(check_needs_rebuild(next));
  ASSERT_TRUE(full_build(next, {}));
  EXPECT_FALSE(check_needs_rebuild(next));
  // The second build completes both late passes: one entity from kim.md and one run from the
  // bookkeeping folder.
  EXPECT_EQ(
      query("SELECT (SELECT count(*) FROM entities) || '|' || (SELECT count(*) FROM period_close_runs)"),
      "1|1");
}

// An unmounted drive looks like a registry folder that is not there: every row stays.
TEST_F(IndexBuildsTest, MissingRegistryFolderKeepsEveryRow) {
  for (auto rel : {"photos/a.md", "photos/b.md", "voice/c.md"}) note(rel, "status: done\n");
  ASSERT_TRUE(full_build(index_, {}));
  // Renaming the folder keeps the notes and their times as they were, so after the way back the
  // removed note is the one real difference.
  std::filesystem::rename(dir_ / "Registry", dir_ / "Registry.unmounted");
  log::LogCapture logs;
  auto n = incremental_update(index_, {});
  ASSERT_TRUE(n) << n.error().to_string();
  EXPECT_EQ(query("SELECT count(*) FROM registry_items"), "3");
  // The run succeeds and keeps the rows; the log line is how the missing folder becomes known.
  EXPECT_TRUE(logs.contains("is missing; keeping the rows of its notes"));

  // With the folder back, a note that is really gone loses its row.
  std::filesystem::rename(dir_ / "Registry.unmounted", dir_ / "Registry");
  std::filesystem::remove(dir_ / "Registry/me/voice/c.md");
  ASSERT_TRUE(incremental_update(index_, {}));
  EXPECT_EQ(query("SELECT count(*) FROM registry_items"), "2");
}

// Named sets of books keep their periods one folder further down; the rebuild and the catch-up
// both index them, and the catch-up follows changes and removals.
TEST_F(IndexBuildsTest, NamedBooksAreIndexedByRebuildAndCatchUp) {
  auto books = dir_ / "Notes/bookkeeping";
  // A period directly under the bookkeeping folder belongs to the unnamed books, stored as empty
  // text; one level further down, the first folder is the name of the books.
  auto run = [&](const std::string& rel, const std::string& status) {
    write_file(books / rel, "---\nkind: period_close_run\nstatus: " + status + "\n---\n");
  };
  run("2026-04/run.md", "closed");
  run("acme/2026-05/run.md", "open");
  write_file(books / "acme/2026-05/items/rent.md", "---\nline_key: 2026-05:rent\namount: 1200\n---\n");
  ASSERT_TRUE(full_build(index_, {}));
  const std::string runs =
      "SELECT group_concat(books || '/' || period || ':' || status, ',') FROM "
      "(SELECT * FROM period_close_runs ORDER BY books, period)";
  const std::string materials =
      "SELECT group_concat(books || '/' || line_key, ',') FROM period_close_materials";
  // The leading slash comes from the empty books name in front of 2026-04.
  EXPECT_EQ(query(runs), "/2026-04:closed,acme/2026-05:open");
  EXPECT_EQ(query(materials), "acme/2026-05:rent");

  // Added after the full build, so it is the catch-up that has to discover both the new books
  // folder and its period.
  run("beta/2026-Q2/run.md", "open");
  ASSERT_TRUE(incremental_update(index_, {}));
  EXPECT_EQ(query(runs), "/2026-04:closed,acme/2026-05:open,beta/2026-Q2:open");

  run("acme/2026-05/run.md", "closed");
  // Set an hour ahead, so the change is seen even if the file is rewritten within the clock step
  // in which it was indexed.
  std::filesystem::last_write_time(books / "acme/2026-05/run.md",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  std::filesystem::remove(books / "acme/2026-05/items/rent.md");
  ASSERT_TRUE(incremental_update(index_, {}));
  EXPECT_EQ(query(runs), "/2026-04:closed,acme/2026-05:closed,beta/2026-Q2:open");
  // The one material is gone with its file, while the run in the same period folder keeps its row.
  EXPECT_EQ(query(materials), "NULL");

  // The same rule as for the registry folder: when the whole folder is away, its rows stay.
  std::filesystem::rename(books, dir_ / "Notes/bookkeeping.unmounted");
  ASSERT_TRUE(incremental_update(index_, {}));
  EXPECT_EQ(query(runs), "/2026-04:closed,acme/2026-05:closed,beta/2026-Q2:open");
}

// Stores each event as its name, a space and the JSON text. The sink points back at this object,
// which must outlive the job.
struct Events {
  std::mutex mutex;
  std::vector<std::string> seen;
  IndexEvents sink() {
    return [this](std::string_view name, std::string_view payload) {
      std::lock_guard g(mutex);
      seen.push_back(std::string(name) + " " + std::string(payload));
    };
  }
};

TEST_F(IndexBuildsTest, RebuildJobEvents) {
  Events none;
  // A null index still gets the started event, so a listener sees a begin and an end.
  index_rebuild_job(nullptr, none.sink());
  EXPECT_EQ(none.seen,
            (std::vector<std::string>{"index-rebuild-started {}",
                                      R"(index-rebuild-error {"error":"Index not initialized"})"}));

  note("photos/a.md", "status: processing\n");
  Events run;
  index_rebuild_job(&index_, run.sink());
  // Started, waiting, at least one report of the build, and complete. The checks count from both
  // ends, so reports in the middle may change freely.
  ASSERT_GE(run.seen.size(), 4u);
  EXPECT_EQ(run.seen[1],
            "index-rebuild-progress {\"progress_percent\":0,\"message\":\"Waiting for index lock\u2026\"}");
  EXPECT_EQ(run.seen[2], R"(index-rebuild-progress {"progress_percent":0,"message":"Preparing index..."})");
  EXPECT_EQ(run.seen[run.seen.size() - 2],
            R"(index-rebuild-progress {"progress_percent":100,"message":"Indexed 1 items + 0 entities"})");
  EXPECT_EQ(run.seen.back(), R"(index-rebuild-complete {"total_items":1})");
  // The note on disk still says processing; the reset after the build is what turns the row to
  // pending.
  EXPECT_EQ(query("SELECT status FROM registry_items"), "pending");

  // Another build holds the flag: no second build, the current count is reported.
  index_.build_in_progress = true;
  Events busy;
  index_rebuild_job(&index_, busy.sink());
  EXPECT_EQ(busy.seen.back(), R"(index-rebuild-complete {"total_items":1})");
  // Started, waiting and complete. No progress report of a build appears, since none was run.
  EXPECT_EQ(busy.seen.size(), 3u);
  // The job did not set the flag, so it must leave it for the build that did.
  EXPECT_TRUE(index_.build_in_progress.load());
}

}  // namespace
}  // namespace tavrin::services
