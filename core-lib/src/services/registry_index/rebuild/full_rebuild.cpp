#include "services/registry_index/rebuild/full_rebuild.h"

#include <fmt/format.h>

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/item_row.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/store/note_file.h"
#include "services/registry_index/store/registry_schema.h"
#include "time/civil.h"
#include "time/duration_text.h"
#include "time/rfc3339.h"
#include "utils/sqlite/statement.h"
#include "utils/utf8.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";
constexpr int kLoggedParseFailures = 20;
constexpr std::string_view kMarkBuildUnfinished =
    "INSERT OR REPLACE INTO index_metadata (key, value) VALUES ('full_build_unfinished', '1')";
constexpr std::string_view kMarkBuildFinished = "DELETE FROM index_metadata WHERE key = 'full_build_unfinished'";

using utils::sqlite::Connection;
using Clock = std::chrono::steady_clock;

std::string join_paths(const std::vector<std::filesystem::path>& dirs) {
  std::string out;
  for (const auto& d : dirs) out += (out.empty() ? "" : ", ") + path_text(d);
  return out;
}

void append_notes(const std::vector<std::filesystem::path>& dirs, std::vector<std::string>& out) {
  for (const auto& d : dirs) {
    auto files = list_markdown_paths(d);
    if (files) out.insert(out.end(), std::make_move_iterator(files->begin()), std::make_move_iterator(files->end()));
  }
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

// Notes are parsed in chunks on worker threads while this thread inserts the finished chunks in
// file order, so the single-threaded database work runs alongside the parse instead of after it.
constexpr std::size_t kChunkFiles = 128;
// How far the parse may run ahead of the insert: enough that the inserting thread never waits
// on a loaded machine, bounded so the parsed rows do not pile up in memory.
constexpr std::size_t kParseAheadChunks = 48;
// The parse workers yield to the inserting thread: the run is bound by the database work on that
// one thread, and under other load the parse must not take its core.
constexpr int kParseNiceness = 4;

struct ParseChunk {
  std::vector<RegistryItemRow> rows;  // the rows that could be built, in file order
  std::size_t built = 0, visual = 0;  // rows built, and how many of them are photo/media notes
  std::atomic<bool> ready{false};
};

struct NotesInsert {
  std::int64_t inserted = 0;
  std::size_t visual_rows = 0, voice_rows = 0;
  int parse_failures = 0;
};

// Parses `files` (the first `visual_count` of them photo/media notes) in chunks on worker threads,
// which start with the object and are joined by join() or the destructor. Each chunk is flagged
// ready when its rows are built; parse reports come from the workers.
class ChunkedParse {
 public:
  ChunkedParse(const std::vector<std::string>& files, std::size_t visual_count, const IndexProgress& progress)
      : files_(files), visual_count_(visual_count), progress_(progress),
        chunks_((files.size() + kChunkFiles - 1) / kChunkFiles) {
    const auto workers =
        std::min<std::size_t>(std::max(2u, std::thread::hardware_concurrency()) - 1, chunks_.size());
    for (std::size_t t = 0; t < workers; ++t) pool_.emplace_back([this] { work(); });
  }

  // An insert that ends early leaves workers waiting for it: let them go before they are joined.
  ~ChunkedParse() {
    next_chunk_.store(chunks_.size());
    taken_.store(chunks_.size());
    taken_.notify_all();
  }
  ChunkedParse(const ChunkedParse&) = delete;
  ChunkedParse& operator=(const ChunkedParse&) = delete;

  std::vector<ParseChunk>& chunks() { return chunks_; }
  const std::vector<ParseChunk>& chunks() const { return chunks_; }
  // Every chunk's rows are built; after true, every chunk's counts may be read.
  bool all_parsed() const { return chunks_parsed() == chunks_.size(); }
  std::size_t chunks_parsed() const { return chunks_done_.load(std::memory_order_acquire); }
  int failures() const { return failed_; }
  void join() { pool_.clear(); }
  // Hands an inserted chunk's row buffer back for a later chunk; the worker that takes it empties
  // it, so the inserting thread, the one the rebuild waits on, does not free the rows' texts.
  void recycle(std::vector<RegistryItemRow>&& rows) {
    {
      std::lock_guard lock(spare_mutex_);
      spare_.push_back(std::move(rows));
    }
    taken_.fetch_add(1, std::memory_order_release);
    taken_.notify_all();
  }

 private:
  void work() {
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()),
                        ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())) + kParseNiceness);
    NoteFolderReader reader;
    for (std::size_t c = next_chunk_++; c < chunks_.size(); c = next_chunk_++) {
      for (std::size_t taken = taken_.load(std::memory_order_acquire); c >= taken + kParseAheadChunks;
           taken = taken_.load(std::memory_order_acquire))
        taken_.wait(taken, std::memory_order_acquire);
      parse_chunk(c, reader);
    }
  }

  void parse_chunk(std::size_t c, NoteFolderReader& reader) {
    const auto total = files_.size();
    auto& chunk = chunks_[c];
    const auto end = std::min(total, (c + 1) * kChunkFiles);
    {
      std::lock_guard lock(spare_mutex_);
      if (!spare_.empty()) {
        chunk.rows = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    chunk.rows.clear();
    chunk.rows.reserve(end - c * kChunkFiles);
    for (std::size_t i = c * kChunkFiles; i < end; ++i) {
      auto row = build_item_row(files_[i], reader);
      const auto done = ++processed_;
      if (done % 5000 == 0 && progress_)
        progress_(static_cast<unsigned>(5 + done * 30 / std::max<std::size_t>(total, 1)),
                  fmt::format("Parsing files... ({}/{})", done, total));
      if (row) {
        chunk.rows.push_back(std::move(*row));
        if (i < visual_count_) ++chunk.visual;
      } else if (++failed_ <= kLoggedParseFailures) {
        TV_WARN(kLog, "Failed to parse {}: {}", utils::utf8_lossy(files_[i]), row.error().to_string());
      }
    }
    chunk.built = chunk.rows.size();
    chunk.ready.store(true, std::memory_order_release);
    chunk.ready.notify_one();
    ++chunks_done_;
  }

  const std::vector<std::string>& files_;
  const std::size_t visual_count_;
  const IndexProgress& progress_;
  std::vector<ParseChunk> chunks_;
  std::atomic<std::size_t> next_chunk_{0}, processed_{0}, chunks_done_{0};
  std::atomic<std::size_t> taken_{0};  // chunks the insert has taken and handed back
  std::atomic<int> failed_{0};
  std::mutex spare_mutex_;
  std::vector<std::vector<RegistryItemRow>> spare_;
  std::vector<std::jthread> pool_;  // last, so the workers are joined before the rest goes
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
    for (const auto& c : parse_.chunks()) {
      out_.visual_rows += c.visual;
      out_.voice_rows += c.built - c.visual;
    }
    to_insert_ = out_.visual_rows + out_.voice_rows;
    out_.parse_failures = parse_.failures();
    if (out_.parse_failures > 0)
      TV_ERROR(kLog, "Registry index build: {} files failed to parse (check warnings above)", out_.parse_failures);
    if (out_.parse_failures > kLoggedParseFailures)
      TV_ERROR(kLog, "(Only first 20 errors were logged, {} more suppressed)", out_.parse_failures - kLoggedParseFailures);
    TV_INFO(kLog, "Parsed {} photo files and {} voice files ({} errors) in {}", out_.visual_rows, out_.voice_rows,
            out_.parse_failures, timefmt::duration_text(Clock::now() - parse_start_));
    if (progress_) progress_(40, "Inserting into index...");
    TV_INFO(kLog, "Starting bulk insert with prepared statement...");
    TV_INFO(kLog, "Inserting {} items in single transaction...", to_insert_);
    for (std::int64_t k = 10000; k <= out_.inserted; k += 10000) report(k);
  }

 private:
  void report(std::int64_t done) {
    if (progress_)
      progress_(static_cast<unsigned>(40 + done * 30 / std::max<std::int64_t>(static_cast<std::int64_t>(to_insert_), 1)),
                fmt::format("Indexing... ({}/{})", done, to_insert_));
  }

  const ChunkedParse& parse_;
  NotesInsert& out_;
  const IndexProgress& progress_;
  const Clock::time_point parse_start_;
  std::size_t to_insert_ = 0;
  bool parse_reported_ = false;
};

// The search rows of the new table, filled into registry_fts_new by rowid range: while the insert
// waits for parsed notes, and for the rest once every row is in. This thread would otherwise idle
// during the parse and fill the whole search table after it; the rows and texts are the same
// either way, since nothing changes a row's texts between its insert and the swap.
class SearchFill {
 public:
  // Rows waiting for their search rows before a fill during the parse is worth its statement.
  static constexpr std::int64_t kBatchRows = 1000;

  explicit SearchFill(Connection& db) : db_(db) {}

  // The item rowid of the last note row inserted so far.
  void inserted(std::int64_t rowid) { last_ = rowid; }
  std::int64_t pending() const { return last_ - filled_; }
  // The rows inserted so far, or with `to_end` every row of registry_items_new.
  Result<> fill(bool to_end = false) {
    const std::int64_t upto = to_end ? std::numeric_limits<std::int64_t>::max() : last_;
    if (upto <= filled_) return {};
    const auto start = Clock::now();
    if (!st_) {
      auto st = db_.prepare(registry_fts_fill_range_sql("registry_fts_new", "registry_items_new"));
      if (!st) return fail(st.error());
      st_.emplace(std::move(*st));
    }
    Result<> r = st_->bind_int64(1, filled_);
    if (r) r = st_->bind_int64(2, upto);
    if (r) r = st_->run();
    st_->reset();
    if (!r) return r;
    filled_ = upto;
    spent_ += Clock::now() - start;
    return {};
  }
  Clock::duration spent() const { return spent_; }
  void release() { st_.reset(); }

 private:
  Connection& db_;
  std::optional<utils::sqlite::Statement> st_;
  std::int64_t last_ = 0, filled_ = 0;
  Clock::duration spent_{};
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

// Parses `files` (the first `visual_count` of them photo/media notes) on worker threads and
// inserts their rows into registry_items_new through one prepared statement, in the transaction
// it opens and leaves open for the time entries.
Result<NotesInsert> parse_and_insert(Connection& db, const std::vector<std::string>& files, std::size_t visual_count,
                                     SearchFill& search, const IndexProgress& progress) {
  TV_INFO(kLog, "Parsing files in parallel...");
  const auto parse_start = Clock::now();
  auto st = begin_bulk_insert(db);
  if (!st) return fail(st.error());

  ChunkedParse parse(files, visual_count, progress);
  NotesInsert out;
  InsertReports reports(parse, out, progress, parse_start);
  std::int64_t insert_failed = 0;
  const auto insert_start = Clock::now();
  Clock::duration waited{};  // the insert's time spent waiting for parsed notes
  for (auto& chunk : parse.chunks()) {
    if (!chunk.ready.load(std::memory_order_acquire) && search.pending() >= SearchFill::kBatchRows)
      if (auto r = search.fill(); !r) return fail(r.error());
    if (!chunk.ready.load(std::memory_order_acquire)) {
      const auto wait_start = Clock::now();
      chunk.ready.wait(false, std::memory_order_acquire);
      waited += Clock::now() - wait_start;
    }
    for (const auto& row : chunk.rows) {
      auto r = bind_item_row(*st, row);
      if (r) r = st->run();
      st->reset();
      if (r) {
        ++out.inserted;
        search.inserted(sqlite3_last_insert_rowid(db.handle()));
        reports.row_inserted();
      } else if (++insert_failed <= 5) {
        TV_WARN(kLog, "Failed to insert item {}: {}", row.file_path, r.error().to_string());
      }
      reports.after_parse();
    }
    parse.recycle(std::move(chunk.rows));
    reports.after_parse();
  }
  parse.join();
  reports.after_parse();
  st = fail("released");
  TV_INFO(kLog, "Prepared statement bulk insert complete: {} items ({} errors) in {}", out.inserted, insert_failed,
          timefmt::duration_text(Clock::now() - insert_start));
  TV_DEBUG(kLog, "The insert waited {} for parsed notes", timefmt::duration_text(waited));
  return out;
}

// The swap: drop, rename, the stored photo facts, every item index and the full-text rows, in one
// transaction, so readers on other connections see the old table with its search rows or the new
// one with all of its own, never no table, missing indexes or a half-filled search. The old
// search table is dropped and the new one, filled beside it, renamed into its place: deleting its
// rows one by one would re-tokenise every old text only to record that it is gone.
Result<> swap_tables(Connection& db, const SearchFill& search, const IndexProgress& progress) {
  TV_INFO(kLog, "Swapping tables: dropping old, renaming new...");
  if (auto r = db.exec("BEGIN IMMEDIATE"); !r) return fail(r.error());
  Result<> r = db.exec("DROP TABLE IF EXISTS registry_items");
  if (r) r = db.exec("ALTER TABLE registry_items_new RENAME TO registry_items");
  if (r) r = db.exec(photo_facts_create_sql());
  if (r) r = apply_photo_facts(db, std::nullopt);
  if (r && progress) progress(96, "Recreating indexes...");
  if (r) r = db.exec(registry_item_indexes_sql());
  const auto fts_start = Clock::now();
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
    const char* file = sqlite3_db_filename(db.handle(), "main");
    if (file == nullptr || *file == '\0') return;  // an in-memory database has no log
    worker_ = std::jthread([path = std::string(file)] {
      utils::sqlite::OpenOptions options;
      options.create = false;
      options.uri = false;
      if (auto side = Connection::open(path, options)) (void)side->exec("PRAGMA wal_checkpoint(PASSIVE)");
    });
  }

 private:
  std::jthread worker_;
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
  SearchFill search(db);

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
  // Photo/media notes first, then voice notes: one parallel pass over both keeps that order.
  std::vector<std::string> files;
  append_notes(photos, files);
  append_notes(media, files);
  const auto visual_count = files.size();
  append_notes(voice, files);
  const auto total = files.size();
  report(5, fmt::format("Found {} files to index", total));
  TV_INFO(kLog, "Found {} photo/media files and {} voice files to index", visual_count, total - visual_count);

  // The time logs are read and parsed while the notes are; their rows go in after the notes'.
  const auto logs = in.notes_dir / "parsed-time-logs";
  std::error_code ec;
  const bool logs_exist = std::filesystem::exists(logs, ec);
  TimeLogReadPtr time_logs;
  std::jthread time_log_reader;
  if (logs_exist) time_log_reader = std::jthread([&] { time_logs = read_time_logs(logs); });

  auto notes = parse_and_insert(db, files, visual_count, search, progress);
  if (!notes) return fail(notes.error());
  files = {};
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

  if (auto r = search.fill(true); !r) return fail(r.error());
  search.release();
  if (auto r = db.exec("COMMIT"); !r) return fail(r.error());
  if (auto r = db.exec("PRAGMA synchronous=NORMAL"); !r) return fail(r.error());
  std::optional<SideCheckpoint> side_checkpoint(std::in_place, db);

  report(93, "Swapping tables...");
  if (auto r = swap_tables(db, search, progress); !r) return fail(r.error());
  guard.finish();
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
  wal_checkpoint(db);

  if (failures > 0)
    report(100, fmt::format("Indexed {} items + {} entities ({} files failed to parse)", count, entities, failures));
  else
    report(100, fmt::format("Indexed {} items + {} entities", count, entities));
  TV_INFO(kLog, "Index build complete: {} total items + {} entities indexed", count, entities);
  return count;
}

}  // namespace tavrin::services
