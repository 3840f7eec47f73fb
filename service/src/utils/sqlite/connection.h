// A thin RAII handle on one SQLite connection, with a cache of prepared statements.
//
// Not thread-safe by itself: callers that share a Connection serialise its use (the registry
// index holds a mutex around it). Moving is allowed; the moved-from value is closed.
// Closing finalises every cached statement first, so statements handed out must not outlive it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "utils/sqlite/statement.h"

struct sqlite3;

namespace tavrin::utils::sqlite {

struct OpenOptions {
  bool read_only = false;
  bool create = true;                // create the file when missing (ignored when read_only)
  bool uri = true;                   // allow "file:" URI names
  bool no_mutex = true;              // no SQLite-internal mutex: the owner serialises use
  bool extended_codes_flag = false;  // pass SQLITE_OPEN_EXRESCODE with the open flags
  // Most statements the cache keeps (0: no bound); past it, statements are prepared afresh.
  std::size_t statement_cache_limit = 0;
};

// What a failed call says about the file: busy/locked is passing, damaged means the bytes on
// disk are not a usable database, other is everything else (SQL errors, I/O, permissions).
enum class FailureKind { none, busy, damaged, other };

class Connection {
 public:
  // Opens `path`; SQLite's message on failure.
  static Result<Connection> open(const std::filesystem::path& path, const OpenOptions& options = {});

  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool is_open() const { return db_ != nullptr; }

  // Runs one or more statements separated by ";" (no results). SQLite's message on failure.
  Result<> exec(std::string_view sql);

  // A statement of its own, finalised when dropped.
  // A statement that names a table the file does not hold fails with ErrorKind::not_found (so
  // do prepare_single and prepare_cached); every other failure has SQLite's message alone.
  Result<Statement> prepare(std::string_view sql);
  // prepare() for a text that must hold exactly one statement: anything but white space and
  // comments after it fails with "only one statement may be given", so a text from outside
  // cannot smuggle a second statement past checks made on the first.
  Result<Statement> prepare_single(std::string_view sql);
  // A statement from the cache, prepared on first use and kept until the connection closes.
  // When the cached one is already handed out, a fresh owned statement is returned instead.
  Result<Statement> prepare_cached(std::string_view sql);

  void set_busy_timeout(std::chrono::milliseconds timeout);

  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // The rowid of the most recent successful INSERT on this connection.
  std::int64_t last_insert_rowid() const;
  // The file behind the main database; empty for an in-memory one.
  std::string file_name() const;
  // No statement prepared (cached ones count) and no transaction open: as a fresh connection is.
  bool idle() const;

  // Attaches `source`'s main database as `schema`, read-only and in place (no copy): for an
  // in-memory database built on another connection. `source` must outlive the attachment and
  // stay unchanged meanwhile. A source that cannot be read in place fails with
  // ErrorKind::unavailable; SQLite's message otherwise, with nothing left attached.
  Result<> attach_in_place(const Connection& source, std::string_view schema);

  // What the result of the most recent call on this connection says about the file (SQLite
  // keeps one result code per connection; read it right after the failing call).
  FailureKind last_failure_kind() const;

  sqlite3* handle() const { return db_; }

 private:
  friend class Statement;
  struct Cache;
  Connection(sqlite3* db, std::size_t cache_limit);
  Error failure() const;
  void close();

  sqlite3* db_ = nullptr;
  std::unique_ptr<Cache> cache_;
};

// The kind of failure a primary or extended SQLite result code stands for.
FailureKind classify_result_code(int code);

// A nestable transaction (a SAVEPOINT). Rolled back when dropped without commit(), so an
// early return on error leaves nothing half written.
class Savepoint {
 public:
  static Result<Savepoint> begin(Connection& db);
  Savepoint(Savepoint&& other) noexcept;
  Savepoint& operator=(Savepoint&&) = delete;
  Savepoint(const Savepoint&) = delete;
  ~Savepoint();

  Result<> commit();

 private:
  explicit Savepoint(Connection* db) : db_(db) {}
  Connection* db_ = nullptr;
};

}  // namespace tavrin::utils::sqlite
