// A prepared SQLite statement with parameter binding and strictly typed column reads.
//
// Column reads accept exactly one storage class: a column read as text takes only TEXT, as an
// integer only INTEGER, as a real only REAL (`number` takes INTEGER or REAL). The optional forms
// also take NULL. Any other class is an error that names the column index and the class found,
// so list readers can skip an undecodable row with a warning instead of guessing a value.
//
// A Statement either owns its handle (finalised on destruction) or borrows one from its
// connection's cache (reset and unbound on destruction, so it is ready for the next user).
// Not copyable; it must not outlive the Connection that made it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

struct sqlite3_stmt;

namespace tavrin::utils::sqlite {

enum class StorageClass { integer, real, text, blob, null };

// "INTEGER", "REAL", "TEXT", "BLOB" or "NULL".
std::string_view storage_class_name(StorageClass c);

class Connection;

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as in "?1". Each returns SQLite's error on failure.
  Result<> bind_null(int index);
  Result<> bind_int64(int index, std::int64_t value);
  Result<> bind_double(int index, double value);
  Result<> bind_text(int index, std::string_view value);
  // Binds the text without copying it: the caller keeps it alive and unchanged until the
  // statement is reset. For bulk inserts, where copying every text costs as much as the insert.
  Result<> bind_borrowed_text(int index, std::string_view value);
  Result<> bind_borrowed(int index, const std::optional<std::string>& value);
  // NULL when the optional is empty.
  Result<> bind(int index, const std::optional<std::string>& value);
  Result<> bind(int index, const std::optional<std::int64_t>& value);
  Result<> bind(int index, const std::optional<double>& value);
  Result<> bind(int index, const std::optional<bool>& value);  // 1/0/NULL

  int parameter_count() const;

  // Advances to the next row: true when a row is ready, false when done, or SQLite's error.
  Result<bool> step();
  // Steps through to the end, for statements that return no rows we need.
  Result<> run();

  int column_count() const;
  StorageClass column_class(int index) const;  // columns are numbered from 0
  std::string_view column_name(int index) const;
  // Whether running the statement leaves the database as it was.
  bool read_only() const;

  Result<std::string> text(int index) const;
  // The text without a copy, valid until the next step or reset.
  Result<std::string_view> text_view(int index) const;
  Result<std::optional<std::string>> optional_text(int index) const;
  Result<std::int64_t> int64(int index) const;
  Result<std::optional<std::int64_t>> optional_int64(int index) const;
  Result<std::optional<double>> optional_real(int index) const;
  // INTEGER or REAL, as a float.
  Result<std::optional<double>> optional_number(int index) const;
  // INTEGER only; true when not 0.
  Result<std::optional<bool>> optional_bool(int index) const;

  // Clears the row cursor and the bindings so the statement can run again.
  void reset();

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, bool* in_use) : stmt_(stmt), in_use_(in_use) {}
  Result<> check_bind(int rc);
  Error column_error(int index, std::string_view wanted) const;
  void release();

  sqlite3_stmt* stmt_ = nullptr;
  // Set when the handle belongs to the connection's cache; points at its "in use" mark.
  bool* in_use_ = nullptr;
};

}  // namespace tavrin::utils::sqlite
