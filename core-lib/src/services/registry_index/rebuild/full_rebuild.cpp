#include "services/registry_index/rebuild/full_rebuild.h"

#include <fmt/format.h>

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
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

// The calling thread's time on a core and time ready but waiting for one, from the scheduler's
// own counts: against the wall clock, how much of a phase went to other load.
struct SchedTimes {
  std::chrono::nanoseconds ran{}, queued{};
  SchedTimes operator-(const SchedTimes& o) const { return {ran - o.ran, queued - o.queued}; }
};
SchedTimes thread_sched() {
  SchedTimes out;
  if (FILE* f = std::fopen("/proc/thread-self/schedstat", "re")) {
    unsigned long long ran = 0, queued = 0;
    if (std::fscanf(f, "%llu %llu", &ran, &queued) == 2)
      out = {std::chrono::nanoseconds(ran), std::chrono::nanoseconds(queued)};
    std::fclose(f);
  }
  return out;
}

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

// Notes are listed on a thread of their own and parsed in chunks on worker threads as the listing
// finds them, while this thread inserts the finished chunks in listing order: the listing, the
// parse and the single-threaded database work overlap instead of following one another.
constexpr std::size_t kChunkFiles = 128;
// How far the parse may run ahead of the insert: enough that the inserting thread never waits
// on a loaded machine, bounded so the parsed rows do not pile up in memory.
constexpr std::size_t kParseAheadChunks = 48;
// The parse workers yield to the inserting thread: the run is bound by the database work on that
// one thread, and under other load the parse must not take its core. Not further: at load 14-38
// on 8 cores, workers at niceness 19 fell so far behind that the insert waited 2.5-17 s for them
// (0.3-1.8 s at 4), and 10 did no better than 4.
constexpr int kParseNiceness = 4;

using RowSlots = std::vector<std::optional<RegistryItemRow>>;

// A run of notes in listing order. Its notes are taken one at a time, so the inserting thread can
// join a worker on the chunk it needs next instead of waiting for that worker alone.
struct ParseChunk {
  std::vector<std::string> files;  // the chunk's notes in listing order
  std::size_t visual_files = 0;    // how many of them, the first ones, are photo/media notes
  RowSlots rows;                   // one per note: its row, or none where none could be built
  std::once_flag rows_made;
  std::atomic<std::size_t> next_file{0}, files_done{0};
  std::atomic<bool> ready{false};  // every note's row is built or has failed
};

struct NotesInsert {
  std::int64_t inserted = 0;
  std::size_t visual_rows = 0, voice_rows = 0;
  int parse_failures = 0;
};

// Lists the notes of `visual` (photo/media) and then `voice` folders and parses them in chunks on
// worker threads; the lister and the workers start with the object and are joined by join() or
// the destructor. Each chunk is flagged ready when its rows are built; parse reports come from
// the workers, held back until the listing has counted the notes.
class ChunkedParse {
 public:
  ChunkedParse(std::vector<std::filesystem::path> visual, std::vector<std::filesystem::path> voice,
               const IndexProgress& progress)
      : progress_(progress) {
    const auto workers = std::max(2u, std::thread::hardware_concurrency()) - 1;
    for (std::size_t t = 0; t < workers; ++t) pool_.emplace_back([this] { work(); });
    lister_ = std::jthread([this, visual = std::move(visual), voice = std::move(voice)] { list(visual, voice); });
  }

  // An insert that ends early leaves workers waiting for it: let them go before they are joined.
  ~ChunkedParse() {
    next_chunk_.store(kDone);
    taken_.store(kDone);
    taken_.notify_all();
    lister_ = {};  // its end of listing lets the workers waiting for notes go
  }
  ChunkedParse(const ChunkedParse&) = delete;
  ChunkedParse& operator=(const ChunkedParse&) = delete;

  // Chunk `c` once the listing has filled it, waiting for it when `wait`; none when the listing
  // ended before it (or, without `wait`, has not reached it yet).
  ParseChunk* listed(std::size_t c, bool wait) {
    for (auto s = published_.load(std::memory_order_acquire);; s = published_.load(std::memory_order_acquire)) {
      if (c < (s & ~kDone)) {
        std::lock_guard lock(chunks_mutex_);
        return &chunks_[c];
      }
      if ((s & kDone) || !wait) return nullptr;
      published_.wait(s, std::memory_order_acquire);
    }
  }
  // Every note is listed and every chunk's rows are built; after true, the totals may be read.
  bool all_parsed() const {
    const auto s = published_.load(std::memory_order_acquire);
    return (s & kDone) && chunks_done_.load(std::memory_order_acquire) == (s & ~kDone);
  }
  std::size_t visual_rows() const { return visual_rows_; }
  std::size_t voice_rows() const { return voice_rows_; }
  int failures() const { return failed_; }
  void join() {
    lister_ = {};
    pool_.clear();
  }
  // On the inserting thread, for the chunk it needs next: parses its notes that no worker has
  // taken yet. The workers yield to the other load, so on a busy machine they may be slow to
  // finish a chunk; this thread then parses rather than waits.
  void parse_here(ParseChunk& chunk) { parse_chunk(chunk, insert_reader_); }
  // Hands an inserted chunk's row buffer back for a later chunk; the first thread to parse that
  // chunk empties it, mostly a worker, so the inserting thread seldom frees the rows' texts.
  void recycle(RowSlots&& rows) {
    {
      std::lock_guard lock(spare_mutex_);
      spare_.push_back(std::move(rows));
    }
    taken_.fetch_add(1, std::memory_order_release);
    taken_.notify_all();
  }

 private:
  // Marks the listing ended in `published_`, whose other bits count the chunks listed so far.
  static constexpr std::size_t kDone = std::size_t{1} << (std::numeric_limits<std::size_t>::digits - 1);

  void list(const std::vector<std::filesystem::path>& visual, const std::vector<std::filesystem::path>& voice) {
    std::size_t total = 0, visual_total = 0;
    bool in_visual = true;
    const std::function<void(std::string&&)> found = [&](std::string&& path) {
      pending_.push_back(std::move(path));
      if (in_visual) ++pending_visual_;
      ++total;
      if (pending_.size() == kChunkFiles) publish();
    };
    // One folder that cannot be listed costs its own notes only, not its whole note folder.
    const std::function<void(const std::string&, const Error&)> skipped = [](const std::string& dir,
                                                                              const Error& e) {
      TV_WARN(kLog, "Skipped folder {}: {}", utils::utf8_lossy(dir), e.to_string());
    };
    for (const auto& d : visual) walk_markdown_paths(d, found, skipped);
    visual_total = total;
    in_visual = false;
    for (const auto& d : voice) walk_markdown_paths(d, found, skipped);
    if (!pending_.empty()) publish();
    {
      std::lock_guard lock(reports_mutex_);
      total_ = total;
      if (progress_) progress_(5, fmt::format("Found {} files to index", total));
      TV_INFO(kLog, "Found {} photo/media files and {} voice files to index", visual_total, total - visual_total);
      if (progress_)
        for (std::size_t done = 5000; done <= processed_.load(); done += 5000) report_parsed(flushed_ = done);
    }
    published_.fetch_or(kDone, std::memory_order_release);
    published_.notify_all();
  }

  void publish() {
    {
      std::lock_guard lock(chunks_mutex_);
      auto& chunk = chunks_.emplace_back();
      chunk.files = std::move(pending_);
      chunk.visual_files = pending_visual_;
    }
    pending_ = {};
    pending_.reserve(kChunkFiles);
    pending_visual_ = 0;
    published_.fetch_add(1, std::memory_order_release);
    published_.notify_all();
  }

  void work() {
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()),
                        ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())) + kParseNiceness);
    NoteFolderReader reader;
    for (std::size_t c = next_chunk_++; c < kDone; c = next_chunk_++) {
      auto* chunk = listed(c, true);
      if (!chunk) return;
      for (std::size_t taken = taken_.load(std::memory_order_acquire); c >= taken + kParseAheadChunks;
           taken = taken_.load(std::memory_order_acquire))
        taken_.wait(taken, std::memory_order_acquire);
      parse_chunk(*chunk, reader);
    }
  }

  // Parses the chunk's notes not yet taken, one at a time, alongside any other thread doing so.
  void parse_chunk(ParseChunk& chunk, NoteFolderReader& reader) {
    std::call_once(chunk.rows_made, [&] {
      {
        std::lock_guard lock(spare_mutex_);
        if (!spare_.empty()) {
          chunk.rows = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      chunk.rows.clear();
      chunk.rows.resize(chunk.files.size());
    });
    const auto count = chunk.files.size();
    for (std::size_t i = chunk.next_file++; i < count; i = chunk.next_file++) {
      const auto& file = chunk.files[i];
      auto row = build_item_row(file, reader);
      const auto done = ++processed_;
      if (done % 5000 == 0 && progress_) {
        std::lock_guard lock(reports_mutex_);
        if (total_ && done > flushed_) report_parsed(done);
      }
      if (row) {
        ++(i < chunk.visual_files ? visual_rows_ : voice_rows_);
        chunk.rows[i] = std::move(*row);
      } else if (++failed_ <= kLoggedParseFailures) {
        TV_WARN(kLog, "Failed to parse {}: {}", utils::utf8_lossy(file), row.error().to_string());
      }
      if (chunk.files_done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
        chunk.ready.store(true, std::memory_order_release);
        chunk.ready.notify_all();
        chunks_done_.fetch_add(1, std::memory_order_release);
      }
    }
  }

  // Under reports_mutex_, once total_ is known.
  void report_parsed(std::size_t done) {
    progress_(static_cast<unsigned>(5 + done * 30 / std::max<std::size_t>(*total_, 1)),
              fmt::format("Parsing files... ({}/{})", done, *total_));
  }

  const IndexProgress& progress_;
  std::mutex chunks_mutex_;
  std::deque<ParseChunk> chunks_;  // grows at the back only, so a chunk stays where it is
  std::vector<std::string> pending_;
  std::size_t pending_visual_ = 0;
  std::atomic<std::size_t> published_{0};
  std::atomic<std::size_t> next_chunk_{0}, processed_{0}, chunks_done_{0};
  std::atomic<std::size_t> visual_rows_{0}, voice_rows_{0};
  std::atomic<std::size_t> taken_{0};  // chunks the insert has taken and handed back
  std::atomic<int> failed_{0};
  std::mutex reports_mutex_;
  std::optional<std::size_t> total_;  // the notes listed, once the listing ends
  std::size_t flushed_ = 0;           // parse reports up to here were made when the listing ended
  std::mutex spare_mutex_;
  std::vector<RowSlots> spare_;
  NoteFolderReader insert_reader_;
  std::vector<std::jthread> pool_;
  std::jthread lister_;  // last, so it is joined first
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

// Lists and parses the notes of `dirs` (photo/media folders first, then voice folders) on worker
// threads and inserts their rows into registry_items_new through one prepared statement, in the
// transaction it opens and leaves open for the time entries.
Result<NotesInsert> parse_and_insert(Connection& db, const NoteDirs& dirs, SearchFill& search,
                                     const IndexProgress& progress) {
  TV_INFO(kLog, "Parsing files in parallel...");
  const auto parse_start = Clock::now();
  auto st = begin_bulk_insert(db);
  if (!st) return fail(st.error());

  auto visual = dirs.photos;
  visual.insert(visual.end(), dirs.media.begin(), dirs.media.end());
  ChunkedParse parse(std::move(visual), dirs.voice, progress);
  NotesInsert out;
  InsertReports reports(parse, out, progress, parse_start);
  std::int64_t insert_failed = 0;
  const auto insert_start = Clock::now();
  const auto sched_start = thread_sched();
  Clock::duration waited{};  // the insert's time spent waiting for listed and parsed notes
  for (std::size_t c = 0;; ++c) {
    auto* chunk = parse.listed(c, false);
    if ((!chunk || !chunk->ready.load(std::memory_order_acquire)) && search.pending() >= SearchFill::kBatchRows)
      if (auto r = search.fill(); !r) return fail(r.error());
    const auto wait_start = Clock::now();
    if (!chunk && !(chunk = parse.listed(c, true))) break;
    parse.parse_here(*chunk);
    chunk->ready.wait(false, std::memory_order_acquire);
    waited += Clock::now() - wait_start;
    for (const auto& slot : chunk->rows) {
      if (!slot) continue;
      const auto& row = *slot;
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
    parse.recycle(std::move(chunk->rows));
    reports.after_parse();
  }
  parse.join();
  reports.after_parse();
  st = fail("released");
  TV_INFO(kLog, "Prepared statement bulk insert complete: {} items ({} errors) in {}", out.inserted, insert_failed,
          timefmt::duration_text(Clock::now() - insert_start));
  const auto sched = thread_sched() - sched_start;
  TV_DEBUG(kLog,
           "The insert waited {} for listed and parsed notes (parsing some itself), ran {} on its core, waited {} "
           "for a core, filled search rows for {}",
           timefmt::duration_text(waited), timefmt::duration_text(sched.ran), timefmt::duration_text(sched.queued),
           timefmt::duration_text(search.spent()));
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

  // The time logs are read and parsed while the notes are; their rows go in after the notes'.
  const auto logs = in.notes_dir / "parsed-time-logs";
  std::error_code ec;
  const bool logs_exist = std::filesystem::exists(logs, ec);
  TimeLogReadPtr time_logs;
  std::jthread time_log_reader;
  if (logs_exist) time_log_reader = std::jthread([&] { time_logs = read_time_logs(logs); });

  auto notes = parse_and_insert(db, dirs, search, progress);
  if (!notes) return fail(notes.error());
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
