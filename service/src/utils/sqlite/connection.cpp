/*
 * Wraps a SQLite handle so that its statements, errors and transactions follow C++ lifetimes.
 * Opening sets up the handle and an empty statement cache; the prepare calls hand out Statement
 * objects that either own their statement or borrow one from the cache through an in-use flag.
 * Failed prepares share failure(), which picks out a missing table, while exec passes on SQLite's
 * text alone. Savepoint builds nested transactions on exec and keeps a plain pointer to its
 * Connection, which must stay in place until the savepoint ends.
 */
#include "utils/sqlite/connection.h"

#include <sqlite3.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace tavrin::utils::sqlite {

// Entries are keyed by the exact SQL text, so a difference in white space makes another entry.
// None is evicted; they stay until close().
struct Connection::Cache {
  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;  // address stays put: unordered_map nodes do not move
  };
  std::unordered_map<std::string, Entry> entries;
  std::size_t limit = 0;
};

// Extended codes keep their primary code in the low eight bits: SQLITE_BUSY_SNAPSHOT is 517, and
// 517 & 0xff is 5, SQLITE_BUSY.
FailureKind classify_result_code(int code) {
  switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return FailureKind::none;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return FailureKind::busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return FailureKind::damaged;
    default:
      return FailureKind::other;
  }
}

namespace {
// SQLite's memory statistics, which nothing here reads, take one process-wide lock on every
// allocation: two connections writing on two threads (the rebuild's items and its search rows)
// spent a third of the item insert waiting on it. The setting only holds before SQLite starts,
// so it is made before the process's first open.
void configure_sqlite_once() {
  static std::once_flag once;
  // The result is dropped: if SQLite has already started, the call is refused and the statistics
  // merely stay on.
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}
}  // namespace

Result<Connection> Connection::open(const std::filesystem::path& path, const OpenOptions& options) {
  configure_sqlite_once();
  int flags = options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  // SQLite does not take the create flag together with read-only, so read_only wins.
  if (options.create && !options.read_only) flags |= SQLITE_OPEN_CREATE;
  if (options.uri) flags |= SQLITE_OPEN_URI;
  if (options.no_mutex) flags |= SQLITE_OPEN_NOMUTEX;
  if (options.extended_codes_flag) flags |= SQLITE_OPEN_EXRESCODE;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and has to be closed.
    // The text is copied first, as it dies with the handle.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return fail(std::move(message));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db, options.statement_cache_limit);
}

Connection::Connection(sqlite3* db, std::size_t cache_limit) : db_(db), cache_(std::make_unique<Cache>()) {
  cache_->limit = cache_limit;
}

Connection::Connection(Connection&& other) noexcept : db_(other.db_), cache_(std::move(other.cache_)) {
  // A null db_ marks the value as closed, so its destructor leaves the handle to the new owner.
  other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // Our own handle and cached statements go first; overwriting the members would leak them.
    close();
    db_ = other.db_;
    cache_ = std::move(other.cache_);
    other.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() {
  close();
}

void Connection::close() {
  // Makes a second close, or closing a moved-from value, do nothing.
  if (!db_) return;
  if (cache_) {
    // Statements go before the handle: sqlite3_close_v2 keeps a connection alive in the background
    // while any statement on it remains.
    for (auto& [sql, entry] : cache_->entries) sqlite3_finalize(entry.stmt);
    cache_->entries.clear();
  }
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

Error Connection::failure() const {
  const std::string message = sqlite3_errmsg(db_);
  // SQLite has no result code of its own for a statement that names a table the file lacks (an
  // index from before the table existed); its text is the one sign, read here and nowhere else.
  if ((sqlite3_extended_errcode(db_) & 0xff) == SQLITE_ERROR && message.starts_with("no such table: "))
    return Error(ErrorKind::not_found, message);
  return Error(message);
}

std::int64_t Connection::last_insert_rowid() const {
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_));
}

std::string Connection::file_name() const {
  const char* name = sqlite3_db_filename(db_, "main");
  return name ? name : "";
}

bool Connection::idle() const {
  // sqlite3_next_stmt with a null start gives the first statement on the connection, so null means
  // there is none. Autocommit is off while a transaction or savepoint is open.
  return db_ != nullptr && sqlite3_next_stmt(db_, nullptr) == nullptr && sqlite3_get_autocommit(db_) != 0;
}

Result<> Connection::attach_in_place(const Connection& source, std::string_view schema) {
  sqlite3_int64 size = 0;
  // NOCOPY returns SQLite's own memory, or null when the database is not held in one contiguous
  // block. The check comes before ATTACH, so this failure leaves nothing to undo.
  unsigned char* image = sqlite3_serialize(source.db_, "main", &size, SQLITE_SERIALIZE_NOCOPY);
  if (!image) return fail(ErrorKind::unavailable, "the database cannot be read in place");
  const std::string name(schema);
  if (auto r = exec("ATTACH DATABASE ':memory:' AS \"" + name + "\""); !r) return r;
  // Without the free-on-close flag the image still belongs to `source`; this connection only reads
  // it.
  if (sqlite3_deserialize(db_, name.c_str(), image, size, size, SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
    // Taken before the DETACH, which would replace the connection's message.
    Error error(sqlite3_errmsg(db_));
    (void)exec("DETACH DATABASE \"" + name + "\"");
    return fail(std::move(error));
  }
  return {};
}

FailureKind Connection::last_failure_kind() const {
  return db_ ? classify_result_code(sqlite3_extended_errcode(db_)) : FailureKind::other;
}

Result<> Connection::exec(std::string_view sql) {
  // sqlite3_exec wants a terminating NUL, which a view does not promise.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string error = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return fail(std::move(error));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return fail(failure());
  // Text with only white space or comments compiles without error but to no statement.
  if (!stmt) return fail("Empty SQL statement");
  // The null second argument means no cache flag is tied to this statement.
  return Statement(stmt, nullptr);
}

Result<Statement> Connection::prepare_single(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) return fail(failure());
  if (!stmt) return fail("Empty SQL statement");
  // Owned from here on, so each refusal below also finalises the first statement.
  Statement first(stmt, nullptr);
  const char* end = sql.data() + sql.size();
  // Preparing the rest is the one sure way to tell a comment from a statement; it never runs.
  while (tail && tail < end) {
    sqlite3_stmt* next = nullptr;
    const char* after = nullptr;
    rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &next, &after);
    if (next) sqlite3_finalize(next);
    if (rc != SQLITE_OK || next) return fail("only one statement may be given");
    // Without progress the loop would never end.
    if (after == tail) break;
    tail = after;
  }
  return first;
}

Result<Statement> Connection::prepare_cached(std::string_view sql) {
  auto it = cache_->entries.find(std::string(sql));
  if (it == cache_->entries.end()) {
    // Only new texts are turned away when the cache is full. With a limit of 1 and "SELECT 1"
    // stored, "SELECT 2" gets a statement of its own while "SELECT 1" is still served from the
    // cache.
    if (cache_->limit != 0 && cache_->entries.size() >= cache_->limit) return prepare(sql);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &stmt, nullptr);
    if (rc != SQLITE_OK) return fail(failure());
    if (!stmt) return fail("Empty SQL statement");
    it = cache_->entries.emplace(std::string(sql), Cache::Entry{stmt, false}).first;
  }
  // Two users of one statement would disturb each other's position and bindings.
  if (it->second.in_use) return prepare(sql);
  it->second.in_use = true;
  return Statement(it->second.stmt, &it->second.in_use);
}

void Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
  sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
}

std::int64_t Connection::changes() const {
  return sqlite3_changes64(db_);
}

// --- Savepoint ---------------------------------------------------------------------------

Result<Savepoint> Savepoint::begin(Connection& db) {
  // Nested savepoints share the name: SQLite resolves "tx" to the innermost one, so they must end
  // in reverse order of their start.
  if (auto r = db.exec("SAVEPOINT tx"); !r) return fail(r.error());
  return Savepoint(&db);
}

Savepoint::Savepoint(Savepoint&& other) noexcept : db_(other.db_) {
  other.db_ = nullptr;
}

Savepoint::~Savepoint() {
  if (!db_) return;
  // Rolling back to a savepoint keeps it open; the release then ends it.
  (void)db_->exec("ROLLBACK TO tx");
  (void)db_->exec("RELEASE tx");
}

Result<> Savepoint::commit() {
  auto r = db_->exec("RELEASE tx");
  // Cleared only on success, so a failed release is still rolled back by the destructor. After a
  // success there is nothing left to commit, and commit() must not be called again.
  if (r) db_ = nullptr;
  return r;
}

}  // namespace tavrin::utils::sqlite
