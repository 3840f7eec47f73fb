// The service's index, read by the application's screens: where the file lies for a vault, the
// read-only open that never creates it, the two query shapes and the typed column readers. The
// service owns the file and every write; a connection here lives for one command call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "utils/sqlite/connection.h"
#include "utils/sqlite/statement.h"

namespace tavrin::desktop::vault {

using utils::sqlite::Connection;
using utils::sqlite::Statement;

// registry_index.sqlite in the vault's per-vault cache folder; none without a local data folder
// (a relative path would name a file below whatever folder the process stands in).
std::optional<std::filesystem::path> gui_registry_index_path(const std::filesystem::path& vault);

// How long a read waits for the service's writer by default.
inline constexpr std::chrono::milliseconds kIndexBusyTimeout{5000};

// The index file opened read-only, waiting up to `busy_timeout` for a writer, with a
// 16-statement cache. A path that is not UTF-8 or holds a NUL is refused; SQLite's text on failure.
Result<Connection> open_index_file_read_only(const std::filesystem::path& file,
                                             std::chrono::milliseconds busy_timeout = kIndexBusyTimeout);

// The current vault's index: absent when there is no regular file of that name (nothing is
// created), else open, else failed with "<path>: <error>" ("no local data folder" without one).
struct IndexOpen {
  enum class State { absent, open, failed };
  State state = State::absent;
  std::optional<Connection> connection;  // set when open
  std::string error;
};
IndexOpen open_index_read_only();

// A value bound to the statement's parameters 1..n, in order.
using SqlParam = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// The first column of the first row as an integer, NULL giving 0. Any failure, a missing row
// included, is "<error> — <sql>".
Result<std::int64_t> query_count(Connection& db, std::string_view sql, std::span<const SqlParam> params);

// Runs the statement and hands every row to `each`, in order; the first failure (prepare, bind,
// step or `each`) ends the run with its bare text.
Result<void> query_each_row(Connection& db, std::string_view sql, std::span<const SqlParam> params,
                            const std::function<Result<void>(const Statement&)>& each);

// One record per row, in row order; on any failure the bare error text and nothing partial.
template <class T>
Result<std::vector<T>> query_rows(Connection& db, std::string_view sql, std::span<const SqlParam> params,
                                  const std::function<Result<T>(const Statement&)>& reader) {
  std::vector<T> out;
  auto ran = query_each_row(db, sql, params, [&](const Statement& row) -> Result<void> {
    auto record = reader(row);
    if (!record) return fail(std::move(record.error()));
    out.push_back(std::move(*record));
    return {};
  });
  if (!ran) return fail(std::move(ran.error()));
  return out;
}

// Column readers (columns counted from 0). Each accepts only the storage classes its form names
// and fails on any other, on a text that is not UTF-8 and on a column past the row's last:
//   text: TEXT; opt_text: TEXT or NULL (absent); i64: INTEGER; opt_i64: INTEGER or NULL;
//   opt_i32: as opt_i64, out of range past a signed 32-bit value; opt_f64: REAL, INTEGER
//   (converted) or NULL.
Result<std::string> column_text(const Statement& row, int column);
Result<std::optional<std::string>> column_opt_text(const Statement& row, int column);
Result<std::int64_t> column_i64(const Statement& row, int column);
Result<std::optional<std::int64_t>> column_opt_i64(const Statement& row, int column);
Result<std::optional<std::int32_t>> column_opt_i32(const Statement& row, int column);
Result<std::optional<double>> column_opt_f64(const Statement& row, int column);

}  // namespace tavrin::desktop::vault
