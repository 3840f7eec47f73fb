/*
 * Builds the search rows on a second thread in a private SQLite database, then copies its tables
 * into the main one. The inserting thread calls add for its rows and put_into at the end; batches
 * pass through a queue under mutex_, ended_ closes it and error_ carries the worker's failure
 * back. If opening, writing or copying fails, put_into fills the table from the new item table
 * instead.
 */
#include "services/registry_index/rebuild/search_rows_build.h"

#include <fmt/format.h>

#include <utility>

#include "base/log.h"
#include "services/registry_index/store/registry_schema.h"
#include "utils/sqlite/statement.h"

namespace tavrin::services {

namespace {
constexpr std::string_view kSearchLog = "tavrin::services::registry_index";
using Clock = std::chrono::steady_clock;
using utils::sqlite::Connection;
}  // namespace

SearchBuild::SearchBuild(OtherCores cores) {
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
    TV_WARN(kSearchLog, "Search rows are filled after the insert: {}", r.error().to_string());
    return;
  }
  side_.emplace(std::move(*side));
  // From here until the thread is joined, the connection in side_ is the worker's; the inserting
  // thread only tests whether side_ is set.
  thread_ = std::jthread([this, cores] {
    cores.keep_to();
    run();
  });
}

void SearchBuild::add(std::int64_t rowid, RegistryItemRow& row) {
  // Past this check the strings are moved out of `row`, file_path included, so the caller must be
  // done with them.
  if (!side_ || (!row.caption && !row.transcription && !row.ocr_text)) return;
  filling_.push_back({rowid, std::move(row.file_path), std::move(row.caption).value_or(""),
                      std::move(row.transcription).value_or(""), std::move(row.ocr_text).value_or("")});
  // Of 1200 rows with text, two batches of 512 leave here and finish hands over the last 176.
  if (filling_.size() >= kBatchRows) hand_over();
}

Result<> SearchBuild::put_into(Connection& db) {
  const auto start = Clock::now();
  Result<> r = side_ ? finish() : fail("no search build");
  if (r) r = copy_into(db);
  side_.reset();
  if (!r) {
    TV_WARN(kSearchLog, "Search rows are filled from the new table: {}", r.error().to_string());
    r = db.exec(registry_fts_fill_sql(kTable, "registry_items_new"));
  }
  spent_ = Clock::now() - start;
  return r;
}

void SearchBuild::hand_over() {
  {
    std::lock_guard lock(mutex_);
    batches_.push_back(std::move(filling_));
  }
  filling_ = {};
  filling_.reserve(kBatchRows);
  wake_.notify_one();
}

void SearchBuild::run() {
  auto st = side_->prepare(fmt::format(
      "INSERT INTO {} (rowid, file_path, caption, transcription, ocr_text) VALUES (?1, ?2, ?3, ?4, ?5)",
      kTable));
  Result<> r = st ? Result<>{} : fail(st.error());
  for (;;) {
    std::vector<Row> batch;
    {
      std::unique_lock lock(mutex_);
      // ended_ alone does not end the loop: batches still queued are taken first, so the last one
      // is not lost.
      wake_.wait(lock, [&] { return !batches_.empty() || ended_; });
      if (batches_.empty()) break;
      batch = std::move(batches_.front());
      batches_.pop_front();
    }
    for (const Row& row : batch) {
      // After an error the batches are still taken but dropped, which keeps the queue from growing
      // while the insert goes on.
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
  // Overwriting the result destroys the prepared statement, so it is gone before the COMMIT and
  // before the connection is closed.
  st = fail("released");
  if (r) r = side_->exec("COMMIT");
  std::lock_guard lock(mutex_);
  if (!r) error_ = r.error();
}

void SearchBuild::stop() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  wake_.notify_one();
  // Assigning an empty jthread joins the old one. ended_ has to be set first, as run does not look
  // at the stop token. A second call, from the destructor after finish, finds no thread to join.
  thread_ = {};
}

Result<> SearchBuild::finish() {
  if (!filling_.empty()) hand_over();
  stop();
  std::lock_guard lock(mutex_);
  return error_ ? fail(*error_) : Result<>{};
}

Result<> SearchBuild::copy_into(Connection& db) {
  Result<> r = db.attach_in_place(*side_, "rebuild_search");
  if (!r && r.error().is(ErrorKind::unavailable))
    return fail("the search rows' database cannot be read in place");
  if (!r) return r;
  r = db.exec("BEGIN");
  // These FTS5 shadow tables hold the index itself, so the texts need not be indexed again. Each
  // is emptied first because rows written at creation would clash with the copied ones.
  for (std::string_view part : {"data", "idx", "content", "docsize"}) {
    if (r) r = db.exec(fmt::format("DELETE FROM main.{0}_{1}", kTable, part));
    if (r)
      r = db.exec(fmt::format("INSERT INTO main.{0}_{1} SELECT * FROM rebuild_search.{0}_{1}", kTable, part));
  }
  if (r) r = db.exec("COMMIT");
  if (!r) (void)db.exec("ROLLBACK");
  // Comes after COMMIT or ROLLBACK, since SQLite does not detach a database that an open
  // transaction uses. An earlier error is kept over one from here.
  if (auto d = db.exec("DETACH DATABASE rebuild_search"); !d && r) r = d;
  return r;
}

}  // namespace tavrin::services
