#include "services/registry_index/rebuild/full_rebuild.h"

#include <fmt/format.h>

#include <sched.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
constexpr std::string_view kMarkBuildFinished =
    "DELETE FROM index_metadata WHERE key = 'full_build_unfinished'";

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

// The cores a run's threads other than the inserting one keep to.
class OtherCores {
 public:
  // On such a thread, as it starts.
  void keep_to() const {
    if (on_) (void)::sched_setaffinity(0, sizeof set_, &set_);
  }
  unsigned count() const {
    return on_ ? static_cast<unsigned>(CPU_COUNT(&set_)) : std::max(1u, std::thread::hardware_concurrency());
  }

 private:
  friend class ReservedCore;
  cpu_set_t set_{};
  bool on_ = false;
};

// The core the inserting thread runs on while it inserts the notes, left to it alone: the thread
// is kept on it and the run's other threads (lister, parse workers, search rows, time logs) are
// kept off it. Niceness alone leaves the workers beside it on its core: in alternating runs at
// load 17-19 on 15 cores it waited 0.47-0.81 s for a core that way, 0.24-0.75 s with its core
// left to it. Nothing is reserved where the thread may run on one core only or its mask cannot
// be read; the thread's own mask comes back when the object goes.
class ReservedCore {
 public:
  ReservedCore() {
    if (::sched_getaffinity(0, sizeof own_, &own_) != 0) return;
    const int cpu = ::sched_getcpu();
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &own_) || CPU_COUNT(&own_) < 2) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    others_.set_ = own_;
    CPU_CLR(cpu, &others_.set_);
    others_.on_ = reserved_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~ReservedCore() {
    if (reserved_) (void)::sched_setaffinity(0, sizeof own_, &own_);
  }
  ReservedCore(const ReservedCore&) = delete;
  ReservedCore& operator=(const ReservedCore&) = delete;

  OtherCores others() const { return others_; }

 private:
  cpu_set_t own_{};
  OtherCores others_;
  bool reserved_ = false;
};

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

// The chunks in listing order, in blocks that never move once made: the lister appends, and any
// thread reads a chunk the lister has published, without a lock.
class ChunkTable {
 public:
  static constexpr std::size_t kBlockChunks = 1024, kBlocks = std::size_t{1} << 16;

  ChunkTable() : blocks_(new std::atomic<ParseChunk*>[kBlocks]()) {}
  ~ChunkTable() {
    for (std::size_t b = 0; b < kBlocks && blocks_[b].load(std::memory_order_relaxed); ++b)
      delete[] blocks_[b].load(std::memory_order_relaxed);
  }
  ChunkTable(const ChunkTable&) = delete;
  ChunkTable& operator=(const ChunkTable&) = delete;

  // Chunk `c`, once it has been made.
  ParseChunk& operator[](std::size_t c) const {
    return blocks_[c / kBlockChunks].load(std::memory_order_acquire)[c % kBlockChunks];
  }
  // The lister's next chunk, or none when the table is full (over eight billion notes).
  ParseChunk* make(std::size_t c) {
    const std::size_t b = c / kBlockChunks;
    if (b >= kBlocks) return nullptr;
    if (c % kBlockChunks == 0) blocks_[b].store(new ParseChunk[kBlockChunks], std::memory_order_release);
    return &(*this)[c];
  }

 private:
  std::unique_ptr<std::atomic<ParseChunk*>[]> blocks_;
};

struct NotesInsert {
  std::int64_t inserted = 0;
  std::size_t visual_rows = 0, voice_rows = 0;
  int parse_failures = 0;
};

// Lists the notes of `visual` (photo/media) and then `voice` folders and parses them in chunks on
// worker threads; the lister and the workers start with the object and are joined by join() or
// the destructor. Each chunk is flagged ready when its rows are built; parse reports come from
// the workers, held back until the listing has counted the notes. The inserting thread takes no
// lock a worker holds: a worker at its niceness, put off its core while holding one, would hold
// up the insert.
class ChunkedParse {
 public:
  ChunkedParse(std::vector<std::filesystem::path> visual, std::vector<std::filesystem::path> voice,
               const IndexProgress& progress, OtherCores cores, const RebuildSettings& settings)
      : progress_(progress),
        cores_(cores),
        chunk_files_(std::max<std::size_t>(settings.chunk_files, 1)),
        ahead_(std::max<std::uint32_t>(settings.parse_ahead_chunks, 1)),
        niceness_(settings.parse_niceness) {
    // The cores but the inserting thread's, less one for the search rows' thread.
    const unsigned workers =
        settings.parse_workers > 0 ? settings.parse_workers : std::max(2u, cores.count()) - 1;
    for (unsigned t = 0; t < workers; ++t) pool_.emplace_back([this] { work(); });
    lister_ = std::jthread([this, visual = std::move(visual), voice = std::move(voice)] {
      cores_.keep_to();
      list(visual, voice);
    });
  }

  // An insert that ends early leaves workers waiting for it: let them go before they are joined.
  ~ChunkedParse() {
    end_claims();
    lister_ = {};  // its end of listing lets the workers waiting for notes go
  }
  ChunkedParse(const ChunkedParse&) = delete;
  ChunkedParse& operator=(const ChunkedParse&) = delete;

  // Chunk `c` once the listing has filled it, waiting for it; none when the listing ended before it.
  ParseChunk* listed(std::size_t c) {
    for (auto s = published_.load(std::memory_order_acquire);;
         s = published_.load(std::memory_order_acquire)) {
      if (c < (s & ~kDone)) return &chunks_[c];
      if (s & kDone) return nullptr;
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
  // Once the insert has taken every chunk.
  void join() {
    lister_ = {};
    end_claims();
    pool_.clear();
  }
  // On the inserting thread, for the chunk it needs next: parses its notes that no worker has
  // taken yet. The workers yield to the other load, so on a busy machine they may be slow to
  // finish a chunk; this thread then parses rather than waits.
  void parse_here(std::size_t c) { parse_chunk(c, insert_reader_); }
  // The insert is done with the chunk it took last: a worker may claim one more. Its rows and
  // names are left to the worker that parses the chunk the parse-ahead window later, which frees them,
  // so the inserting thread seldom frees the rows' texts.
  void taken() {
    taken_.fetch_add(1, std::memory_order_release);
    taken_.notify_one();
  }

 private:
  // Marks the listing ended in `published_`, whose other bits count the chunks listed so far.
  static constexpr std::size_t kDone = std::size_t{1} << (std::numeric_limits<std::size_t>::digits - 1);

  void list(const std::vector<std::filesystem::path>& visual,
            const std::vector<std::filesystem::path>& voice) {
    std::size_t total = 0, visual_total = 0;
    bool in_visual = true;
    const std::function<void(std::string &&)> found = [&](std::string&& path) {
      pending_.push_back(std::move(path));
      if (in_visual) ++pending_visual_;
      ++total;
      if (pending_.size() == chunk_files_) publish();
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
      TV_INFO(kLog, "Found {} photo/media files and {} voice files to index", visual_total,
              total - visual_total);
      if (progress_)
        for (std::size_t done = 5000; done <= processed_.load(); done += 5000) report_parsed(flushed_ = done);
    }
    published_.fetch_or(kDone, std::memory_order_release);
    published_.notify_all();
  }

  void publish() {
    const std::size_t c = published_.load(std::memory_order_relaxed);
    ParseChunk* chunk = chunks_.make(c);
    if (!chunk) {  // beyond what the table holds: the notes past it are not indexed
      if (!overflowed_)
        TV_WARN(kLog, "Too many notes to index: the notes after the first {} are left out", c * chunk_files_);
      overflowed_ = true;
      pending_.clear();
      pending_visual_ = 0;
      return;
    }
    chunk->files = std::move(pending_);
    chunk->visual_files = pending_visual_;
    pending_ = {};
    pending_.reserve(chunk_files_);
    pending_visual_ = 0;
    published_.fetch_add(1, std::memory_order_release);
    published_.notify_all();
  }

  void work() {
    cores_.keep_to();
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()),
                        ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())) + niceness_);
    NoteFolderReader reader;
    for (std::uint32_t c = claim(); c != kNoChunk; c = claim()) {
      if (!listed(c)) return;
      parse_chunk(c, reader);
    }
  }

  static constexpr std::uint32_t kNoChunk = std::numeric_limits<std::uint32_t>::max();

  // The next chunk in listing order once it is within the parse-ahead window, or kNoChunk when
  // the run is over.
  std::uint32_t claim() {
    for (;;) {
      if (claims_ended_.load(std::memory_order_acquire)) return kNoChunk;
      const std::uint32_t t = taken_.load(std::memory_order_acquire);
      std::uint32_t c = next_chunk_.load(std::memory_order_relaxed);
      while (c < t + ahead_ && c != kNoChunk)
        if (next_chunk_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) return c;
      taken_.wait(t, std::memory_order_acquire);
    }
  }

  void end_claims() {
    claims_ended_.store(true, std::memory_order_release);
    taken_.fetch_add(1, std::memory_order_release);
    taken_.notify_all();
  }

  // Parses chunk c's notes not yet taken, one at a time, alongside any other thread doing so.
  void parse_chunk(std::size_t c, NoteFolderReader& reader) {
    ParseChunk& chunk = chunks_[c];
    std::call_once(chunk.rows_made, [&] {
      // A chunk is claimed only once the insert is done with the one this far before it.
      if (c >= ahead_) {
        ParseChunk& done = chunks_[c - ahead_];
        chunk.rows = std::move(done.rows);
        done.files = {};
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
  const OtherCores cores_;
  const std::size_t chunk_files_;
  const std::uint32_t ahead_;
  const int niceness_;
  ChunkTable chunks_;
  std::vector<std::string> pending_;
  std::size_t pending_visual_ = 0;
  bool overflowed_ = false;
  std::atomic<std::size_t> published_{0};
  std::atomic<std::size_t> processed_{0}, chunks_done_{0};
  std::atomic<std::size_t> visual_rows_{0}, voice_rows_{0};
  // The parse-ahead window: workers claim chunks in order, up to ahead_ past the ones
  // the insert has taken. Counts of 32 bits, so a wait is one futex.
  std::atomic<std::uint32_t> next_chunk_{0}, taken_{0};
  std::atomic<bool> claims_ended_{false};
  std::atomic<int> failed_{0};
  std::mutex reports_mutex_;
  std::optional<std::size_t> total_;  // the notes listed, once the listing ends
  std::size_t flushed_ = 0;           // parse reports up to here were made when the listing ended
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

// The search rows of the new table, built on a thread of their own while this thread inserts the
// item rows: after the rows themselves they are the largest part of the insert, and SQLite lets
// one connection write a database at a time. The thread writes a search table of the same
// definition into a private in-memory database, whose tables are then copied into
// registry_fts_new, one statement each. Its rowids are the item rowids and its texts the rows'
// own, so the search rows are the ones a fill from registry_items_new makes; where this way
// fails, that fill is made instead.
class SearchBuild {
 public:
  explicit SearchBuild(OtherCores cores) {
    // SQLite's in-memory file system: its database is one block of memory that the inserting
    // connection can read as its own without a copy.
    utils::sqlite::OpenOptions options;
    options.uri = true;
    auto side = Connection::open("file:rebuild-search?vfs=memdb", options);
    Result<> r = side ? Result<>{} : fail(side.error());
    if (r) r = side->exec("PRAGMA journal_mode=OFF");
    if (r) r = side->exec(registry_fts_create_sql(kTable));
    if (r) r = side->exec("BEGIN");
    if (!r) {
      TV_WARN(kLog, "Search rows are filled after the insert: {}", r.error().to_string());
      return;
    }
    side_.emplace(std::move(*side));
    thread_ = std::jthread([this, cores] {
      cores.keep_to();
      run();
    });
  }
  ~SearchBuild() { stop(); }
  SearchBuild(const SearchBuild&) = delete;
  SearchBuild& operator=(const SearchBuild&) = delete;

  // The row just inserted as `rowid`: its texts move to the search rows when it has any, a
  // missing one as "", as registry_fts_fill_sql makes them.
  void add(std::int64_t rowid, RegistryItemRow& row) {
    if (!side_ || (!row.caption && !row.transcription && !row.ocr_text)) return;
    filling_.push_back({rowid, std::move(row.file_path), std::move(row.caption).value_or(""),
                        std::move(row.transcription).value_or(""), std::move(row.ocr_text).value_or("")});
    if (filling_.size() >= kBatchRows) hand_over();
  }

  // Puts the search rows into `db`'s registry_fts_new, which nothing else has written.
  Result<> put_into(Connection& db) {
    const auto start = Clock::now();
    Result<> r = side_ ? finish() : fail("no search build");
    if (r) r = copy_into(db);
    side_.reset();
    if (!r) {
      TV_WARN(kLog, "Search rows are filled from the new table: {}", r.error().to_string());
      r = db.exec(registry_fts_fill_sql(kTable, "registry_items_new"));
    }
    spent_ = Clock::now() - start;
    return r;
  }
  // This thread's time for the search rows, once they are in.
  Clock::duration spent() const { return spent_; }

 private:
  static constexpr std::string_view kTable = "registry_fts_new";
  static constexpr std::size_t kBatchRows = 512;
  struct Row {
    std::int64_t rowid;
    std::string file_path, caption, transcription, ocr_text;
  };

  void hand_over() {
    {
      std::lock_guard lock(mutex_);
      batches_.push_back(std::move(filling_));
    }
    filling_ = {};
    filling_.reserve(kBatchRows);
    wake_.notify_one();
  }

  void run() {
    auto st = side_->prepare(fmt::format(
        "INSERT INTO {} (rowid, file_path, caption, transcription, ocr_text) VALUES (?1, ?2, ?3, ?4, ?5)",
        kTable));
    Result<> r = st ? Result<>{} : fail(st.error());
    for (;;) {
      std::vector<Row> batch;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !batches_.empty() || ended_; });
        if (batches_.empty()) break;
        batch = std::move(batches_.front());
        batches_.pop_front();
      }
      for (const Row& row : batch) {
        if (!r) break;
        r = st->bind_int64(1, row.rowid);
        if (r) r = st->bind_borrowed_text(2, row.file_path);
        if (r) r = st->bind_borrowed_text(3, row.caption);
        if (r) r = st->bind_borrowed_text(4, row.transcription);
        if (r) r = st->bind_borrowed_text(5, row.ocr_text);
        if (r) r = st->run();
        st->reset();
      }
    }
    st = fail("released");
    if (r) r = side_->exec("COMMIT");
    std::lock_guard lock(mutex_);
    if (!r) error_ = r.error();
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    wake_.notify_one();
    thread_ = {};
  }

  Result<> finish() {
    if (!filling_.empty()) hand_over();
    stop();
    std::lock_guard lock(mutex_);
    return error_ ? fail(*error_) : Result<>{};
  }

  // The private search tables copied into the new table's own, which hold only what creating
  // it wrote, in one transaction; the private database is attached meanwhile, read in place.
  Result<> copy_into(Connection& db) {
    sqlite3_int64 size = 0;
    unsigned char* image = sqlite3_serialize(side_->handle(), "main", &size, SQLITE_SERIALIZE_NOCOPY);
    if (!image) return fail("the search rows' database cannot be read in place");
    if (auto r = db.exec("ATTACH DATABASE ':memory:' AS rebuild_search"); !r) return r;
    Result<> r = sqlite3_deserialize(db.handle(), "rebuild_search", image, size, size,
                                     SQLITE_DESERIALIZE_READONLY) == SQLITE_OK
                     ? Result<>{}
                     : fail(sqlite3_errmsg(db.handle()));
    if (r) r = db.exec("BEGIN");
    for (std::string_view part : {"data", "idx", "content", "docsize"}) {
      if (r) r = db.exec(fmt::format("DELETE FROM main.{0}_{1}", kTable, part));
      if (r)
        r = db.exec(
            fmt::format("INSERT INTO main.{0}_{1} SELECT * FROM rebuild_search.{0}_{1}", kTable, part));
    }
    if (r) r = db.exec("COMMIT");
    if (!r) (void)db.exec("ROLLBACK");
    if (auto d = db.exec("DETACH DATABASE rebuild_search"); !d && r) r = d;
    return r;
  }

  std::optional<Connection> side_;  // its memory stays while the inserting connection reads it
  std::vector<Row> filling_;        // this thread's next batch
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::vector<Row>> batches_;
  bool ended_ = false;
  std::optional<Error> error_;
  Clock::duration spent_{};
  std::jthread thread_;  // last, so it is joined first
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
        search.add(sqlite3_last_insert_rowid(db.handle()), row);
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
