/*
 * Carries one prepared SQLite statement through its cycle: bind values, step from row to row, read
 * typed columns from the current row, then reset to run again. Bind, step and read failures come
 * back as Result errors, with SQLite's own message for the first two. The readers ask
 * column_class() before they fetch a value, because SQLite's column functions would otherwise
 * convert it silently. in_use_ decides how the handle is given up: null means it is finalised, set
 * means it is cleaned and marked free.
 */
#include "utils/sqlite/statement.h"

#include <sqlite3.h>

#include <fmt/core.h>

namespace tavrin::utils::sqlite {

std::string_view storage_class_name(StorageClass c) {
  switch (c) {
    case StorageClass::integer:
      return "INTEGER";
    case StorageClass::real:
      return "REAL";
    case StorageClass::text:
      return "TEXT";
    case StorageClass::blob:
      return "BLOB";
    case StorageClass::null:
      return "NULL";
  }
  // Reached only by a value outside the enumerators.
  return "NULL";
}

// Both pointers of the source are cleared so that its destructor finds nothing to release;
// otherwise the handle would be finalised twice, or its cache mark cleared while this object still
// uses it.
Statement::Statement(Statement&& other) noexcept : stmt_(other.stmt_), in_use_(other.in_use_) {
  other.stmt_ = nullptr;
  other.in_use_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test a self-move would release the handle and leave the statement empty.
  if (this != &other) {
    release();
    stmt_ = other.stmt_;
    in_use_ = other.in_use_;
    other.stmt_ = nullptr;
    other.in_use_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  release();
}

void Statement::release() {
  // A default-constructed or moved-from statement has no handle.
  if (!stmt_) return;
  if (in_use_) {
    // The reset comes before the mark is cleared, so a handle marked free carries no open cursor
    // and no old bindings.
    reset();
    *in_use_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  in_use_ = nullptr;
}

// Needs a non-null handle. Both calls are required: sqlite3_reset alone keeps the bound values.
// After a step, SQLite refuses new bindings until this has run.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Result<> Statement::check_bind(int rc) {
  if (rc == SQLITE_OK) return {};
  // The message belongs to the connection, and a later call on it may replace it, so it is fetched
  // at once.
  return fail(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
}

Result<> Statement::bind_null(int index) {
  return check_bind(sqlite3_bind_null(stmt_, index));
}
Result<> Statement::bind_int64(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}
Result<> Statement::bind_double(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}
Result<> Statement::bind_text(int index, std::string_view value) {
  // A null data pointer would bind NULL; an empty text must stay an empty TEXT.
  const char* data = value.data() ? value.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the view may point at a
  // temporary. The explicit size means no closing NUL is needed.
  return check_bind(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Result<> Statement::bind_borrowed_text(int index, std::string_view value) {
  const char* data = value.data() ? value.data() : "";
  return check_bind(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_STATIC, SQLITE_UTF8));
}
// Borrows from the string inside the optional, so the optional itself must outlive the binding; a
// temporary will not do.
Result<> Statement::bind_borrowed(int index, const std::optional<std::string>& value) {
  return value ? bind_borrowed_text(index, *value) : bind_null(index);
}
Result<> Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}
Result<> Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind_int64(index, *value) : bind_null(index);
}
Result<> Statement::bind(int index, const std::optional<double>& value) {
  return value ? bind_double(index, *value) : bind_null(index);
}
Result<> Statement::bind(int index, const std::optional<bool>& value) {
  return value ? bind_int64(index, *value ? 1 : 0) : bind_null(index);
}

int Statement::parameter_count() const {
  return sqlite3_bind_parameter_count(stmt_);
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
}

// Rows are discarded. The statement is not reset at the end, so call reset() before binding again.
Result<> Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return fail(more.error());
    if (!*more) return {};
  }
}

int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}

// The view points into SQLite's memory and does not outlive the statement.
std::string_view Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

bool Statement::read_only() const {
  return sqlite3_stmt_readonly(stmt_) != 0;
}

StorageClass Statement::column_class(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return StorageClass::integer;
    case SQLITE_FLOAT:
      return StorageClass::real;
    case SQLITE_TEXT:
      return StorageClass::text;
    case SQLITE_BLOB:
      return StorageClass::blob;
    // SQLITE_NULL arrives here.
    default:
      return StorageClass::null;
  }
}

// An integer in column 2, "hours", read as text gives "Invalid column type INTEGER at index: 2,
// name: hours (expected TEXT)".
Error Statement::column_error(int index, std::string_view wanted) const {
  return Error(fmt::format("Invalid column type {} at index: {}, name: {} (expected {})",
                           storage_class_name(column_class(index)), index, sqlite3_column_name(stmt_, index),
                           wanted));
}

Result<std::string> Statement::text(int index) const {
  auto view = text_view(index);
  if (!view) return fail(view.error());
  return std::string(*view);
}

Result<std::string_view> Statement::text_view(int index) const {
  if (column_class(index) != StorageClass::text) return fail(column_error(index, "TEXT"));
  // The text is fetched before its size: this call may convert the value to UTF-8, and
  // sqlite3_column_bytes then counts the converted bytes. Using that count keeps any NUL inside
  // the text.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

Result<std::optional<std::string>> Statement::optional_text(int index) const {
  // NULL is settled first because text() would report it as an error.
  if (column_class(index) == StorageClass::null) return std::optional<std::string>();
  auto t = text(index);
  if (!t) return fail(t.error());
  return std::optional<std::string>(std::move(*t));
}

Result<std::int64_t> Statement::int64(int index) const {
  if (column_class(index) != StorageClass::integer) return fail(column_error(index, "INTEGER"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<std::optional<std::int64_t>> Statement::optional_int64(int index) const {
  if (column_class(index) == StorageClass::null) return std::optional<std::int64_t>();
  auto v = int64(index);
  if (!v) return fail(v.error());
  return std::optional<std::int64_t>(*v);
}

Result<std::optional<double>> Statement::optional_real(int index) const {
  switch (column_class(index)) {
    case StorageClass::null:
      return std::optional<double>();
    case StorageClass::real:
      return std::optional<double>(sqlite3_column_double(stmt_, index));
    // INTEGER is refused too: a stored 3 is an error here, while optional_number gives 3.0.
    default:
      return fail(column_error(index, "REAL"));
  }
}

Result<std::optional<double>> Statement::optional_number(int index) const {
  switch (column_class(index)) {
    case StorageClass::null:
      return std::optional<double>();
    case StorageClass::integer:
      // Integers beyond 2^53 in magnitude may be rounded by this conversion.
      return std::optional<double>(static_cast<double>(sqlite3_column_int64(stmt_, index)));
    case StorageClass::real:
      return std::optional<double>(sqlite3_column_double(stmt_, index));
    default:
      return fail(column_error(index, "INTEGER or REAL"));
  }
}

Result<std::optional<bool>> Statement::optional_bool(int index) const {
  auto v = optional_int64(index);
  if (!v) return fail(v.error());
  // The outer Result holds a value here, so an empty inner optional means NULL, not failure. Of
  // stored integers, 0 gives false and 2 gives true.
  if (!*v) return std::optional<bool>();
  return std::optional<bool>(**v != 0);
}

}  // namespace tavrin::utils::sqlite
