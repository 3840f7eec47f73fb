#include "services/registry_index/rebuild/full_rebuild.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "services/registry_index/rebuild/note_parse_pool.h"
#include "services/registry_index/rebuild/rebuild_threads.h"
#include "services/registry_index/rebuild/search_rows_build.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/item_row.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/store/note_file.h"
#include "services/registry_index/store/registry_schema.h"
#include "time/civil.h"
#include "time/duration_text.h"
#include "time/rfc3339.h"
#include "utils/sqlite/statement.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";
constexpr std::string_view kMarkBuildUnfinished =
    "INSERT OR REPLACE INTO index_metadata (key, value) VALUES ('full_build_unfinished', '1')";
constexpr std::string_view kMarkBuildFinished =
    "DELETE FROM index_metadata WHERE key = 'full_build_unfinished'";

using utils::sqlite::Connection;
using Clock = std::chrono::steady_clock;

std::string join_paths(const std::vector<std::filesystem::path>& dirs) {
  std::string out;
  for (const auto& d : dirs) out += (out.empty() ? "" : ", ") + path_text(d);
  return out;
}

// Undoes a run that failed after it began writing: an open transaction is rolled back, the rebuild
// tables go and durability is restored, so the connection is as the rebuild found it.
class RunGuard {
 public:
  explicit RunGuard(Connection& db) : db_(db) {}
  ~RunGuard() {
    if (done_) return;
    (void)db_.exec("ROLLBACK");
    (void)db_.exec("DROP TABLE IF EXISTS registry_items_new");
    (void)db_.exec("DROP TABLE IF EXISTS registry_fts_new");
    (void)db_.exec("PRAGMA synchronous=NORMAL");
  }
  void finish() { done_ = true; }

 private:
  Connection& db_;
  bool done_ = false;
};

// Settings for the run: the page cache and sort helper threads of RebuildSettings; no automatic
// checkpoints, so each page reaches the database file once, at the run's own checkpoints (the
// side one after the insert and the last one). The connection's own values come back when the
// run ends, however it ends.
class RunTuning {
 public:
  RunTuning(Connection& db, const RebuildSettings& settings) : db_(db) {
    set("cache_size", -settings.cache_kib);
    set("threads", settings.sort_threads);
    set("wal_autocheckpoint", 0);
  }
  ~RunTuning() {
    for (const auto& [pragma, value] : previous_) (void)db_.exec(fmt::format("PRAGMA {}={}", pragma, value));
  }

 private:
  // Changes a setting only when its current value could be read, so it can be put back.
  void set(std::string_view pragma, std::int64_t value) {
    std::optional<std::int64_t> previous;
    if (auto st = db_.prepare(fmt::format("PRAGMA {}", pragma)); st && st->step().value_or(false))
      if (auto v = st->int64(0)) previous = *v;
    if (!previous) return;
    previous_.emplace_back(pragma, *previous);
    (void)db_.exec(fmt::format("PRAGMA {}={}", pragma, value));
  }

  Connection& db_;
  std::vector<std::pair<std::string_view, std::int64_t>> previous_;
};

struct NotesInsert {
  std::int64_t inserted = 0;
  std::size_t visual_rows = 0, voice_rows = 0;
  int parse_failures = 0;
};

// The insert's reports on this thread. Insert reports are held back until every parse report has
// been made: the parse summary then comes first, followed by the held-back insert reports.
class InsertReports {
 public:
  InsertReports(const ChunkedParse& parse, NotesInsert& out, const IndexProgress& progress,
                Clock::time_point parse_start)
      : parse_(parse), out_(out), progress_(progress), parse_start_(parse_start) {}

  // After each successful row: every 10,000th row is reported once the parse is summed up.
  void row_inserted() {
    if (out_.inserted % 10000 == 0 && parse_reported_) report(out_.inserted);
  }

  // Once every chunk is parsed (seen within one row's insert of it): the parse summary, the
  // insert's opening report and the insert reports that were held back meanwhile.
  void after_parse() {
    if (parse_reported_ || !parse_.all_parsed()) return;
    parse_reported_ = true;
    out_.visual_rows = parse_.visual_rows();
    out_.voice_rows = parse_.voice_rows();
    to_insert_ = out_.visual_rows + out_.voice_rows;
    out_.parse_failures = parse_.failures();
    if (out_.parse_failures > 0)
      TV_ERROR(kLog, "Registry index build: {} files failed to parse (check warnings above)",
               out_.parse_failures);
    if (out_.parse_failures > kLoggedParseFailures)
      TV_ERROR(kLog, "(Only first 20 errors were logged, {} more suppressed)",
               out_.parse_failures - kLoggedParseFailures);
    TV_INFO(kLog, "Parsed {} photo files and {} voice files ({} errors) in {}", out_.visual_rows,
            out_.voice_rows, out_.parse_failures, timefmt::duration_text(Clock::now() - parse_start_));
    if (progress_) progress_(40, "Inserting into index...");
    TV_INFO(kLog, "Starting bulk insert with prepared statement...");
    TV_INFO(kLog, "Inserting {} items in single transaction...", to_insert_);
    for (std::int64_t k = 10000; k <= out_.inserted; k += 10000) report(k);
  }

 private:
  void report(std::int64_t done) {
    if (progress_)
      progress_(static_cast<unsigned>(
                    40 + done * 30 / std::max<std::int64_t>(static_cast<std::int64_t>(to_insert_), 1)),
                fmt::format("Indexing... ({}/{})", done, to_insert_));
  }

  const ChunkedParse& parse_;
  NotesInsert& out_;
  const IndexProgress& progress_;
  const Clock::time_point parse_start_;
  std::size_t to_insert_ = 0;
  bool parse_reported_ = false;
};

// Opens the bulk insert: durability off, one transaction, and a plain insert into
// registry_items_new (a key seen twice is a vault fault worth a warning, not a silent overwrite).
Result<utils::sqlite::Statement> begin_bulk_insert(Connection& db) {
  if (auto r = db.exec("PRAGMA synchronous=OFF"); !r) return fail(r.error());
  if (auto r = db.exec("BEGIN TRANSACTION"); !r) return fail(r.error());
  auto sql = item_row_upsert_sql("registry_items_new");
  sql.replace(0, std::string_view("INSERT OR REPLACE").size(), "INSERT");
  return db.prepare(sql);
}

// Lists and parses the notes of `dirs` (photo/media folders first, then voice folders) on worker
// threads and inserts their rows into registry_items_new through one prepared statement, in the
// transaction it opens and leaves open for the time entries.
Result<NotesInsert> parse_and_insert(Connection& db, const NoteDirs& dirs, SearchBuild& search,
                                     const IndexProgress& progress, OtherCores cores,
                                     const RebuildSettings& settings) {
  TV_INFO(kLog, "Parsing files in parallel...");
  const auto parse_start = Clock::now();
  auto st = begin_bulk_insert(db);
  if (!st) return fail(st.error());

  auto visual = dirs.photos;
  visual.insert(visual.end(), dirs.media.begin(), dirs.media.end());
  ChunkedParse parse(std::move(visual), dirs.voice, progress, cores, settings);
  NotesInsert out;
  InsertReports reports(parse, out, progress, parse_start);
  std::int64_t insert_failed = 0;
  const auto insert_start = Clock::now();
  const auto sched_start = thread_sched();
  Clock::duration waited{};  // the insert's time spent waiting for listed and parsed notes
  for (std::size_t c = 0;; ++c) {
    const auto wait_start = Clock::now();
    auto* chunk = parse.listed(c);
    if (!chunk) break;
    parse.parse_here(c);
    chunk->ready.wait(false, std::memory_order_acquire);
    waited += Clock::now() - wait_start;
    for (auto& slot : chunk->rows) {
      if (!slot) continue;
      auto& row = *slot;
      auto r = bind_item_row(*st, row);
      if (r) r = st->run();
      st->reset();
      if (r) {
        ++out.inserted;
        search.add(db.last_insert_rowid(), row);
        reports.row_inserted();
      } else if (++insert_failed <= 5) {
        TV_WARN(kLog, "Failed to insert item {}: {}", row.file_path, r.error().to_string());
      }
      reports.after_parse();
    }
    parse.taken();
    reports.after_parse();
  }
  parse.join();
  reports.after_parse();
  st = fail("released");
  TV_INFO(kLog, "Prepared statement bulk insert complete: {} items ({} errors) in {}", out.inserted,
          insert_failed, timefmt::duration_text(Clock::now() - insert_start));
  const auto sched = thread_sched() - sched_start;
  TV_DEBUG(
      kLog,
      "The insert waited {} for listed and parsed notes (parsing some itself), ran {} on its core, waited {} "
      "for a core",
      timefmt::duration_text(waited), timefmt::duration_text(sched.ran),
      timefmt::duration_text(sched.queued));
  return out;
}

// The swap: drop, rename, the stored photo facts, every item index and the full-text rows, in one
// transaction, so readers on other connections see the old table with its search rows or the new
// one with all of its own, never no table, missing indexes or a half-filled search. The old
// search table is dropped and the new one, filled beside it, renamed into its place: deleting its
// rows one by one would re-tokenise every old text only to record that it is gone.
Result<> swap_tables(Connection& db, const SearchBuild& search, const IndexProgress& progress) {
  TV_INFO(kLog, "Swapping tables: dropping old, renaming new...");
  if (auto r = db.exec("BEGIN IMMEDIATE"); !r) return fail(r.error());
  Result<> r = db.exec("DROP TABLE IF EXISTS registry_items");
  if (r) r = db.exec("ALTER TABLE registry_items_new RENAME TO registry_items");
  if (r) r = db.exec(photo_facts_create_sql());
  if (r) r = apply_photo_facts(db, std::nullopt);
  if (r && progress) progress(96, "Recreating indexes...");
  const auto indexes_start = Clock::now();
  if (r) r = db.exec(registry_item_indexes_sql());
  const auto fts_start = Clock::now();
  TV_DEBUG(kLog, "Swap: item indexes built in {}", timefmt::duration_text(fts_start - indexes_start));
  if (r) r = db.exec("DROP TABLE IF EXISTS registry_fts");
  if (r) r = db.exec("ALTER TABLE registry_fts_new RENAME TO registry_fts");
  if (r) r = db.exec(registry_fts_rowids_mark_sql());
  if (r)
    TV_INFO(kLog, "FTS5 repopulate complete in {}",
            timefmt::duration_text(search.spent() + (Clock::now() - fts_start)));
  if (r) r = db.exec("COMMIT");
  return r ? Result<>{} : fail(r.error());
}

// Copies what the insert committed into the database file on a connection of its own while this
// thread builds the indexes: the copy mostly waits on the disk, so it overlaps the index builds
// instead of adding to the run's own checkpoint at the end, which then copies only what is left.
// A passive checkpoint neither waits for nor blocks the writer; the thread is joined when the
// object goes.
class SideCheckpoint {
 public:
  explicit SideCheckpoint(Connection& db) {
    std::string file = db.file_name();
    if (file.empty()) return;  // an in-memory database has no log
    worker_ = std::jthread([path = std::move(file)] {
      utils::sqlite::OpenOptions options;
      options.create = false;
      options.uri = false;
      if (auto side = Connection::open(path, options)) (void)side->exec("PRAGMA wal_checkpoint(PASSIVE)");
    });
  }

 private:
  std::jthread worker_;
};

// Where a run's time went on this thread, which bounds it, for the debug log: each phase's time,
// and of it the time on a core and the time waiting for one.
class PhaseTimes {
 public:
  void mark(std::string_view phase) {
    const auto now = Clock::now();
    const auto sched = thread_sched();
    const auto spent = sched - last_sched_;
    text_ += fmt::format("{}{} {} (ran {}, queued {})", text_.empty() ? "" : ", ", phase,
                         timefmt::duration_text(now - last_), timefmt::duration_text(spent.ran),
                         timefmt::duration_text(spent.queued));
    last_ = now;
    last_sched_ = sched;
  }
  void log() const { TV_DEBUG(kLog, "Rebuild phases: {}", text_); }

 private:
  Clock::time_point last_ = Clock::now();
  SchedTimes last_sched_ = thread_sched();
  std::string text_;
};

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

Result<std::int64_t> registry_full_rebuild(const FullRebuildInputs& in) {
  ConnectionLock lock(*in.conn);
  auto& db = lock.db();
  const auto& progress = in.progress;
  auto report = [&](unsigned pct, std::string_view msg) {
    if (progress) progress(pct, msg);
  };
  TV_INFO(kLog, "Starting stale-while-revalidate rebuild (building into temp table)...");
  PhaseTimes phases;
  report(0, "Preparing index...");
  RunTuning tuning(db, in.settings);
  // Marked unfinished until its last pass is done, so that a build cut short after the swap (a
  // killed service) is redone at the next start instead of leaving entities and period-close
  // rows short behind a current schema version.
  if (auto r = db.exec(kMarkBuildUnfinished); !r) return fail(r.error());
  RunGuard guard(db);
  if (auto r = db.exec("DROP TABLE IF EXISTS registry_items_new"); !r) return fail(r.error());
  if (auto r = db.exec(registry_items_create_sql("registry_items_new", false)); !r) return fail(r.error());
  if (auto r = db.exec("DROP TABLE IF EXISTS registry_fts_new"); !r) return fail(r.error());
  if (auto r = db.exec(registry_fts_create_sql("registry_fts_new")); !r) return fail(r.error());
  // Kept until the notes are in; threads made meanwhile start on the reserved core and move off.
  std::optional<ReservedCore> core(std::in_place);
  const OtherCores others = core->others();
  SearchBuild search(others);

  const auto root = path_text(in.registry_dir);
  TV_INFO(kLog, "Collecting photo directories from {}", root);
  // One walk finds all three kinds of folder; the log still reports them one by one.
  const auto dirs = find_note_dirs(in.registry_dir);
  const auto& photos = dirs.photos;
  const auto& voice = dirs.voice;
  const auto& media = dirs.media;
  TV_INFO(kLog, "Found {} photo directories", photos.size());
  TV_INFO(kLog, "Collecting voice directories from {}", root);
  TV_INFO(kLog, "Found {} voice directories: {}", voice.size(), join_paths(voice));
  TV_INFO(kLog, "Collecting media directories from {}", root);
  TV_INFO(kLog, "Found {} media directories: {}", media.size(), join_paths(media));

  report(2, "Scanning directories...");

  // The time logs are read and parsed while the notes are; their rows go in after the notes'.
  const auto logs = in.notes_dir / "parsed-time-logs";
  std::error_code ec;
  const bool logs_exist = std::filesystem::exists(logs, ec);
  TimeLogReadPtr time_logs;
  std::jthread time_log_reader;
  if (logs_exist)
    time_log_reader = std::jthread([&] {
      others.keep_to();
      time_logs = read_time_logs(logs);
    });

  phases.mark("prepare");
  auto notes = parse_and_insert(db, dirs, search, progress, others, in.settings);
  if (!notes) return fail(notes.error());
  core.reset();
  phases.mark("notes");
  const int failures = notes->parse_failures;
  std::int64_t count = notes->inserted;

  report(70, "Indexing time entries...");
  TV_INFO(kLog, "Looking for time entries at {} (exists: {})", path_text(logs), logs_exist);
  if (!logs_exist) {
    TV_WARN(kLog, "Time logs path does not exist: {}", path_text(logs));
  } else {
    time_log_reader.join();
    auto entries = insert_time_entries_bulk(db, std::move(time_logs), in.identities, progress);
    if (!entries) return fail(entries.error());
    count += *entries;
    TV_INFO(kLog, "Indexed {} time log entries", *entries);
  }
  phases.mark("time entries");

  if (auto r = db.exec("COMMIT"); !r) return fail(r.error());
  if (auto r = search.put_into(db); !r) return fail(r.error());
  if (auto r = db.exec("PRAGMA synchronous=NORMAL"); !r) return fail(r.error());
  phases.mark("search rows and commit");
  std::optional<SideCheckpoint> side_checkpoint(std::in_place, db);

  report(93, "Swapping tables...");
  if (auto r = swap_tables(db, search, progress); !r) return fail(r.error());
  guard.finish();
  phases.mark("swap");
  report(99, "Finalizing index...");
  if (auto r = write_metadata(db); !r) return fail(r.error());

  report(99, "Indexing entities...");
  std::int64_t entities = 0;
  if (in.passes.entities) {
    entities = in.passes.entities(db, in.registry_dir);
    if (entities > 0) TV_INFO(kLog, "Indexed {} entity files during rebuild", entities);
  }
  if (in.passes.period_close) in.passes.period_close(db, in.notes_dir);
  if (auto r = db.exec(kMarkBuildFinished); !r) return fail(r.error());
  side_checkpoint.reset();
  phases.mark("passes");
  wal_checkpoint(db);
  phases.mark("checkpoint");
  phases.log();

  if (failures > 0)
    report(100, fmt::format("Indexed {} items + {} entities ({} files failed to parse)", count, entities,
                            failures));
  else
    report(100, fmt::format("Indexed {} items + {} entities", count, entities));
  TV_INFO(kLog, "Index build complete: {} total items + {} entities indexed", count, entities);
  return count;
}

}  // namespace tavrin::services
