// The full rebuild's search rows, built beside its insert.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "services/registry_index/rebuild/rebuild_threads.h"
#include "services/registry_index/store/item_row.h"
#include "utils/sqlite/connection.h"

namespace tavrin::services {

// The search rows of the new table, built on a thread of their own while this thread inserts the
// item rows: after the rows themselves they are the largest part of the insert, and SQLite lets
// one connection write a database at a time. The thread writes a search table of the same
// definition into a private in-memory database, whose tables are then copied into
// registry_fts_new, one statement each. Its rowids are the item rowids and its texts the rows'
// own, so the search rows are the ones a fill from registry_items_new makes; where this way
// fails, that fill is made instead.
class SearchBuild {
 public:
  explicit SearchBuild(OtherCores cores);
  ~SearchBuild() { stop(); }
  SearchBuild(const SearchBuild&) = delete;
  SearchBuild& operator=(const SearchBuild&) = delete;

  // The row just inserted as `rowid`: its texts move to the search rows when it has any, a
  // missing one as "", as registry_fts_fill_sql makes them.
  void add(std::int64_t rowid, RegistryItemRow& row);

  // Puts the search rows into `db`'s registry_fts_new, which nothing else has written.
  Result<> put_into(utils::sqlite::Connection& db);
  // This thread's time for the search rows, once they are in.
  std::chrono::steady_clock::duration spent() const { return spent_; }

 private:
  static constexpr std::string_view kTable = "registry_fts_new";
  static constexpr std::size_t kBatchRows = 512;
  struct Row {
    std::int64_t rowid;
    std::string file_path, caption, transcription, ocr_text;
  };

  void hand_over();
  void run();
  void stop();
  Result<> finish();
  // The private search tables copied into the new table's own, which hold only what creating
  // it wrote, in one transaction; the private database is attached meanwhile, read in place.
  Result<> copy_into(utils::sqlite::Connection& db);

  std::optional<utils::sqlite::Connection> side_;  // its memory stays while the inserting connection reads it
  std::vector<Row> filling_;                       // this thread's next batch
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::vector<Row>> batches_;
  bool ended_ = false;
  std::optional<Error> error_;
  std::chrono::steady_clock::duration spent_{};
  std::jthread thread_;  // last, so it is joined first
};

}  // namespace tavrin::services
