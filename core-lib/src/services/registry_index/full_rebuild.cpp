/*
 * Rebuilds the registry index from the notes on disk while the old table stays readable. Notes are
 * listed, parsed in parallel into rows and inserted into registry_items_new in one transaction;
 * time entries are indexed next, and then a second transaction puts the new table in place of
 * registry_items. The full-text fill reads the swapped table, so it comes after, followed by the
 * metadata and the optional passes. One connection is locked for the whole run, and two scope
 * objects on it undo a failed run and restore its settings on every return path.
 */
#include "services/registry_index/full_rebuild.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "services/registry_index/item_row.h"
#include "services/registry_index/item_writes.h"
#include "services/registry_index/parallel_map.h"
#include "services/registry_index/registry_schema.h"
#include "services/registry_index/vault_notes.h"
#include "time/civil.h"
#include "time/duration_text.h"
#include "time/rfc3339.h"
#include "utils/sqlite/statement.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";
constexpr int kLoggedParseFailures = 20;

using utils::sqlite::Connection;
using Clock = std::chrono::steady_clock;

std::string join_paths(const std::vector<std::filesystem::path>& dirs) {
  std::string out;
  for (const auto& d : dirs) out += (out.empty() ? "" : ", ") + path_text(d);
  return out;
}

// A directory whose listing gives no value adds nothing and does not stop the run. Files keep the
// order of `dirs`, which later decides the order of the rows.
void append_notes(const std::vector<std::filesystem::path>& dirs, std::vector<std::filesystem::path>& out) {
  for (const auto& d : dirs) {
    auto files = list_markdown_files(d);
    if (files) out.insert(out.end(), files->begin(), files->end());
  }
}

// Undoes a run that failed after it began writing: an open transaction is rolled back, the rebuild
// table goes, and durability is restored, so the connection is as the rebuild found it.
class RunGuard {
 public:
  explicit RunGuard(Connection& db) : db_(db) {}
  ~RunGuard() {
    // ROLLBACK must come first: SQLite refuses to change synchronous inside a transaction, and a
    // drop made inside it would be rolled back too. With no transaction open the ROLLBACK merely
    // fails, and that result is ignored.
    if (done_) return;
    (void)db_.exec("ROLLBACK");
    (void)db_.exec("DROP TABLE IF EXISTS registry_items_new");
    (void)db_.exec("PRAGMA synchronous=NORMAL");
  }
  void finish() { done_ = true; }

 private:
  Connection& db_;
  bool done_ = false;
};

// Settings for the run: a large page cache, so the bulk insert, the index builds and the
// full-text fill work in memory instead of spilling pages and reading them back, and helper
// threads for the index builds' sorts. The connection's own values come back when the run ends,
// however it ends.
class RunTuning {
 public:
  explicit RunTuning(Connection& db) : db_(db) {
    set("cache_size", -262144, cache_size_);
    set("threads", 4, threads_);
  }
  ~RunTuning() {
    if (cache_size_) (void)db_.exec(fmt::format("PRAGMA cache_size={}", *cache_size_));
    if (threads_) (void)db_.exec(fmt::format("PRAGMA threads={}", *threads_));
  }

 private:
  // Reads the current value before changing it. If it cannot be read, the setting is left alone
  // and `previous` stays empty, so the destructor has nothing to put back for it.
  void set(std::string_view pragma, std::int64_t value, std::optional<std::int64_t>& previous) {
    if (auto st = db_.prepare(fmt::format("PRAGMA {}", pragma)); st && st->step().value_or(false))
      if (auto v = st->int64(0)) previous = *v;
    if (previous) (void)db_.exec(fmt::format("PRAGMA {}={}", pragma, value));
  }

  Connection& db_;
  std::optional<std::int64_t> cache_size_, threads_;
};

// Shared by the parse workers, hence atomic. `processed` counts files with and without a row,
// while `failed` counts only those without one.
struct ParseCounters {
  std::atomic<std::size_t> processed{0};
  std::atomic<int> failed{0};
};

// Builds the rows of `files` on all cores, in file order; files whose row cannot be built are
// counted, the first few logged, and left out. `ok` marks which slots hold a row.
struct ParsedRows {
  std::vector<RegistryItemRow> rows;
  // One char per slot, not vector<bool>: workers write neighbouring slots at the same time, and
  // packed bits would share memory and race.
  std::vector<char> ok;
};

ParsedRows parse_rows(const std::vector<std::filesystem::path>& files, ParseCounters& counters,
                      const IndexProgress& progress) {
  ParsedRows out;
  // Sized up front so that workers only assign to their own slot. Growing the vectors during the
  // pass would move the rows under other threads.
  out.rows.resize(files.size());
  out.ok.assign(files.size(), 0);
  const auto total = files.size();
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The atomic increment hands each index to one worker only, so slots need no lock. A worker
    // stops when the index it draws is past the end.
    for (std::size_t i = next++; i < total; i = next++) {
      auto row = build_item_row(files[i]);
      const auto done = ++counters.processed;
      // Parsing covers 5 to 35 percent: 5000 of 20000 files gives 5 + 150000 / 20000 = 12. The
      // callback runs on whichever worker reached the mark, so it must accept calls from several
      // threads, possibly out of order.
      if (done % 5000 == 0 && progress)
        progress(static_cast<unsigned>(5 + done * 30 / std::max<std::size_t>(total, 1)),
                 fmt::format("Parsing files... ({}/{})", done, total));
      if (row) {
        out.rows[i] = std::move(*row);
        // The row is moved out above, so this flag is what tells a filled slot from a
        // default-constructed one.
        out.ok[i] = 1;
      } else if (++counters.failed <= kLoggedParseFailures) {
        TV_WARN(kLog, "Failed to parse {}: {}", path_text(files[i]), row.error().to_string());
      }
    }
  };
  run_on_all_cores(total, work);
  return out;
}

// Drops the slots without a row, keeping order; returns how many of the first `split` slots hold
// one.
std::size_t compact_rows(ParsedRows& parsed, std::size_t split) {
  // With ok = 1,0,1,1 and split = 2, the rows of slots 2 and 3 move to 1 and 2, three rows remain
  // and the result is 1. Only `rows` is shortened; `ok` keeps its old length and no longer lines
  // up with it.
  std::size_t kept = 0, kept_before_split = 0;
  for (std::size_t i = 0; i < parsed.rows.size(); ++i) {
    if (!parsed.ok[i]) continue;
    if (i < split) ++kept_before_split;
    // The test avoids moving a row onto itself while no gap has been met yet.
    if (kept != i) parsed.rows[kept] = std::move(parsed.rows[i]);
    ++kept;
  }
  parsed.rows.resize(kept);
  return kept_before_split;
}

Result<std::int64_t> insert_rows(Connection& db, const std::vector<RegistryItemRow>& rows,
                                 const IndexProgress& progress) {
  const auto start = Clock::now();
  TV_INFO(kLog, "Starting bulk insert with prepared statement...");
  TV_INFO(kLog, "Inserting {} items in single transaction...", rows.size());
  // Has to precede BEGIN, because SQLite does not allow this setting to change within a
  // transaction. An error from here on returns without cleanup, which is left to the caller's
  // RunGuard.
  if (auto r = db.exec("PRAGMA synchronous=OFF"); !r) return fail(r.error());
  if (auto r = db.exec("BEGIN TRANSACTION"); !r) return fail(r.error());
  // A plain insert: a key seen twice is a vault fault worth a warning, not a silent overwrite.
  auto sql = item_row_upsert_sql("registry_items_new");
  // Overwrites the first 17 characters unseen, so the text from item_row_upsert_sql must begin
  // with exactly INSERT OR REPLACE.
  sql.replace(0, std::string_view("INSERT OR REPLACE").size(), "INSERT");
  std::int64_t inserted = 0, failed = 0;
  {
    auto st = db.prepare(sql);
    if (!st) return fail(st.error());
    // A row that fails is counted and skipped, and the others still go in. When two rows share a
    // key, the earlier one stays, so photo and media notes win over voice notes.
    for (const auto& row : rows) {
      auto r = bind_item_row(*st, row);
      if (r) r = st->run();
      // A statement must be reset before it can be bound again, after a failure as well. `r`
      // already holds the outcome, so the reset does not hide the error.
      st->reset();
      if (r) {
        ++inserted;
      } else if (++failed <= 5) {
        TV_WARN(kLog, "Failed to insert item {}: {}", row.file_path, r.error().to_string());
      }
      // Insertion covers 40 to 70 percent: 10000 of 40000 rows gives 40 + 300000 / 40000 = 47.
      // Testing `r` keeps a failed row from repeating the report for the same count.
      if (r && inserted % 10000 == 0 && progress)
        progress(static_cast<unsigned>(40 + inserted * 30 / std::max<std::int64_t>(rows.size(), 1)),
                 fmt::format("Indexing... ({}/{})", inserted, rows.size()));
    }
  }
  if (auto r = db.exec("COMMIT"); !r) return fail(r.error());
  if (auto r = db.exec("PRAGMA synchronous=NORMAL"); !r) return fail(r.error());
  TV_INFO(kLog, "Prepared statement bulk insert complete: {} items ({} errors) in {}", inserted, failed,
          timefmt::duration_text(Clock::now() - start));
  return inserted;
}

// Drop, rename and every item index in one transaction: readers on other connections see either
// the old table or the new one with its indexes, never no table.
Result<> swap_tables(Connection& db) {
  TV_INFO(kLog, "Swapping tables: dropping old, renaming new...");
  // IMMEDIATE takes the write lock at once, so a competing writer makes this line fail before any
  // table has been touched.
  if (auto r = db.exec("BEGIN IMMEDIATE"); !r) return fail(r.error());
  // Dropping the old table frees its name for the rename and also removes its indexes, so their
  // names can be used again. The first failing step skips the rest and leaves the transaction open
  // for RunGuard to roll back, which brings the old table back.
  Result<> r = db.exec("DROP TABLE IF EXISTS registry_items");
  if (r) r = db.exec("ALTER TABLE registry_items_new RENAME TO registry_items");
  if (r) r = db.exec(registry_item_indexes_sql());
  if (r) r = db.exec("COMMIT");
  return r ? Result<>{} : fail(r.error());
}

// Refills the full-text table from registry_items, so it must run after the swap. Rows without any
// of the three texts are left out; a row with only a caption gets empty strings for the other two.
Result<> repopulate_fts(Connection& db) {
  const auto start = Clock::now();
  if (auto r = db.exec("DELETE FROM registry_fts"); !r) return r;
  if (auto r = db.exec(
          "INSERT INTO registry_fts (file_path, caption, transcription, ocr_text) "
          "SELECT file_path, COALESCE(caption, ''), COALESCE(transcription, ''), COALESCE(ocr_text, '') "
          "FROM registry_items WHERE caption IS NOT NULL OR transcription IS NOT NULL OR ocr_text IS NOT NULL");
      !r)
    return r;
  TV_INFO(kLog, "FTS5 repopulate complete in {}", timefmt::duration_text(Clock::now() - start));
  return {};
}

// Called after the swap and the full-text fill, so a run that fails before this point leaves the
// stored schema version and rebuild time as they were.
Result<> write_metadata(Connection& db) {
  auto st = db.prepare("INSERT OR REPLACE INTO index_metadata (key, value) VALUES (?1, ?2)");
  if (!st) return fail(st.error());
  const std::pair<std::string_view, std::string> values[] = {
      {"schema_version", std::string(kRegistrySchemaVersion)},
      {"last_full_rebuild", timefmt::format_rfc3339(timefmt::now())},
  };
  for (const auto& [key, value] : values) {
    Result<> r = st->bind_text(1, key);
    if (r) r = st->bind_text(2, value);
    if (r) r = st->run();
    st->reset();
    if (!r) return r;
  }
  return {};
}

}  // namespace

// Returns the number of inserted rows plus time entries; entities are reported but not included.
// Files that fail to parse lower the count without failing the call, whereas a database error ends
// it.
Result<std::int64_t> registry_full_rebuild(const FullRebuildInputs& in) {
  ConnectionLock lock(*in.conn);
  auto& db = lock.db();
  const auto& progress = in.progress;
  auto report = [&](unsigned pct, std::string_view msg) {
    if (progress) progress(pct, msg);
  };
  TV_INFO(kLog, "Starting stale-while-revalidate rebuild (building into temp table)...");
  report(0, "Preparing index...");
  // Keep this order of declaration. Destruction runs backwards, so the guard first undoes a failed
  // run, then the tuning restores its settings, both while the lock object still exists.
  RunTuning tuning(db);
  RunGuard guard(db);
  // A process killed during a rebuild never ran its guard and may have left this table behind; its
  // rows must not mix with the new ones.
  if (auto r = db.exec("DROP TABLE IF EXISTS registry_items_new"); !r) return fail(r.error());
  if (auto r = db.exec(registry_items_create_sql("registry_items_new", false)); !r) return fail(r.error());

  const auto root = path_text(in.registry_dir);
  TV_INFO(kLog, "Collecting photo directories from {}", root);
  const auto photos = find_photos_dirs(in.registry_dir);
  TV_INFO(kLog, "Found {} photo directories", photos.size());
  TV_INFO(kLog, "Collecting voice directories from {}", root);
  const auto voice = find_voice_dirs(in.registry_dir);
  TV_INFO(kLog, "Found {} voice directories: {}", voice.size(), join_paths(voice));
  TV_INFO(kLog, "Collecting media directories from {}", root);
  const auto media = find_media_dirs(in.registry_dir);
  TV_INFO(kLog, "Found {} media directories: {}", media.size(), join_paths(media));

  report(2, "Scanning directories...");
  std::vector<std::filesystem::path> visual_files, voice_files;
  append_notes(photos, visual_files);
  append_notes(media, visual_files);
  append_notes(voice, voice_files);
  const auto total = visual_files.size() + voice_files.size();
  report(5, fmt::format("Found {} files to index", total));
  TV_INFO(kLog, "Found {} photo/media files and {} voice files to index", visual_files.size(), voice_files.size());

  TV_INFO(kLog, "Parsing files in parallel...");
  const auto parse_start = Clock::now();
  // Photo/media files first, then voice files: one parallel pass over both keeps that order.
  std::vector<std::filesystem::path> files = std::move(visual_files);
  // Marks where photo and media files end and voice files begin. It is read from `files` because
  // `visual_files` has just been moved from.
  const auto visual_count = files.size();
  files.insert(files.end(), std::make_move_iterator(voice_files.begin()), std::make_move_iterator(voice_files.end()));
  ParseCounters counters;
  auto parsed = parse_rows(files, counters, progress);
  files = {};
  // Failed files shift the boundary, so the number of visual rows is counted again while the gaps
  // are closed.
  const auto visual_rows = compact_rows(parsed, visual_count);
  auto& rows = parsed.rows;
  const int failures = counters.failed;
  if (failures > 0) TV_ERROR(kLog, "Registry index build: {} files failed to parse (check warnings above)", failures);
  if (failures > kLoggedParseFailures)
    TV_ERROR(kLog, "(Only first 20 errors were logged, {} more suppressed)", failures - kLoggedParseFailures);
  TV_INFO(kLog, "Parsed {} photo files and {} voice files ({} errors) in {}", visual_rows, rows.size() - visual_rows,
          failures, timefmt::duration_text(Clock::now() - parse_start));

  report(40, "Inserting into index...");
  auto inserted = insert_rows(db, rows, progress);
  if (!inserted) return fail(inserted.error());
  std::int64_t count = *inserted;

  report(70, "Indexing time entries...");
  const auto logs = in.notes_dir / "parsed-time-logs";
  std::error_code ec;
  // The error_code form does not throw; a failed check gives false. A missing folder is only
  // logged, and the rebuild goes on without time entries.
  const bool logs_exist = std::filesystem::exists(logs, ec);
  TV_INFO(kLog, "Looking for time entries at {} (exists: {})", path_text(logs), logs_exist);
  if (!logs_exist) {
    TV_WARN(kLog, "Time logs path does not exist: {}", path_text(logs));
  } else {
    auto entries = index_time_entries_bulk(db, logs, in.identities, progress);
    if (!entries) return fail(entries.error());
    count += *entries;
    TV_INFO(kLog, "Indexed {} time log entries", *entries);
  }

  report(93, "Swapping tables...");
  if (auto r = swap_tables(db); !r) return fail(r.error());
  // The swap has committed, so no rebuild table is left to undo. A later error still fails the
  // call, but the new registry_items stays in place.
  guard.finish();
  if (auto r = db.exec(photo_facts_create_sql()); !r) return fail(r.error());
  if (auto r = apply_photo_facts(db, std::nullopt); !r) return fail(r.error());
  report(96, "Recreating indexes...");
  if (auto r = repopulate_fts(db); !r) return fail(r.error());
  report(99, "Finalizing index...");
  if (auto r = write_metadata(db); !r) return fail(r.error());

  report(99, "Indexing entities...");
  std::int64_t entities = 0;
  // Both passes are optional and are skipped when not set.
  if (in.passes.entities) {
    entities = in.passes.entities(db, in.registry_dir);
    if (entities > 0) TV_INFO(kLog, "Indexed {} entity files during rebuild", entities);
  }
  if (in.passes.period_close) in.passes.period_close(db, in.notes_dir);
  wal_checkpoint(db);

  if (failures > 0)
    report(100, fmt::format("Indexed {} items + {} entities ({} files failed to parse)", count, entities, failures));
  else
    report(100, fmt::format("Indexed {} items + {} entities", count, entities));
  TV_INFO(kLog, "Index build complete: {} total items + {} entities indexed", count, entities);
  return count;
}

}  // namespace tavrin::services
