/*
 * Gives read-only access to the SQLite index and typed reads of its rows. A caller opens a
 * connection, runs SQL through one of the two query functions, and takes values with the column
 * readers inside the row callback. Each step hands its error back as a Result, so nothing is
 * logged or thrown on purpose here. The optional readers keep three outcomes apart: an error, NULL
 * and a value.
 */
#include "vault/index_access.h"

#include <sys/stat.h>

#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "desktop/app_paths.h"
#include "text/utf8.h"

namespace tavrin::desktop::vault {

namespace fs = std::filesystem;
using utils::sqlite::StorageClass;

namespace {

// How many prepared statements a connection may keep for reuse; it is passed on when the file is
// opened.
constexpr std::size_t kStatementCache = 16;

// Columns count from 0. The column readers test this first because SQLite leaves the result
// undefined for an index outside the row.
Result<void> check_column(const Statement& row, int column) {
  if (column < 0 || column >= row.column_count())
    return fail(ErrorKind::invalid_input,
                fmt::format("column index {} out of range (the row has {})", column, row.column_count()));
  return {};
}

Result<void> bind_params(Statement& st, std::span<const SqlParam> params) {
  // SQLite treats a parameter that was never bound as NULL, so with too few values a test such as
  // `books = ?1` would quietly match nothing. The count check turns that into an error.
  if (static_cast<int>(params.size()) != st.parameter_count())
    return fail(ErrorKind::invalid_input,
                fmt::format("wrong number of parameters: the statement takes {}, {} given",
                            st.parameter_count(), params.size()));
  // SQLite numbers parameters from 1, unlike columns.
  int index = 1;
  for (const SqlParam& p : params) {
    // The bind call is chosen at compile time for each type the variant can hold. The decay is
    // needed because `v` is a const reference: without it none of the type tests would match, and
    // numbers would be sent to the text branch.
    Result<> bound = std::visit(
        [&](const auto& v) -> Result<> {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::nullptr_t>)
            return st.bind_null(index);
          else if constexpr (std::is_same_v<V, std::int64_t>)
            return st.bind_int64(index, v);
          else if constexpr (std::is_same_v<V, double>)
            return st.bind_double(index, v);
          else
            return st.bind_text(index, v);
        },
        p);
    if (!bound) return fail(std::move(bound.error()));
    ++index;
  }
  return {};
}

}  // namespace

std::optional<fs::path> gui_registry_index_path(const fs::path& vault) {
  auto dir = gui_vault_cache_dir(vault);
  if (!dir) return std::nullopt;
  return *dir / "registry_index.sqlite";
}

Result<Connection> open_index_file_read_only(const fs::path& file, std::chrono::milliseconds busy_timeout) {
  const std::string& name = file.native();
  // SQLite takes the path as a C string, which ends at the first NUL, so "a\0b" would open "a".
  if (name.find('\0') != std::string::npos)
    return fail(ErrorKind::invalid_input, "the index path holds a NUL character");
  if (!text::is_valid_utf8(name)) return fail(ErrorKind::invalid_input, "the index path is not valid UTF-8");
  // With creation off, a missing file is an error and does not leave a new empty database behind.
  utils::sqlite::OpenOptions options{.read_only = true,
                                     .create = false,
                                     .uri = false,
                                     .no_mutex = false,
                                     .extended_codes_flag = true,
                                     .statement_cache_limit = kStatementCache};
  auto db = Connection::open(file, options);
  if (!db) return fail(std::move(db.error()));
  // Set before the first read below, which can already meet a lock held by a writer.
  db->set_busy_timeout(busy_timeout);
  // SQLite reads nothing until the first statement: reading the schema here makes a file that is
  // no database fail the open, not the first query.
  if (auto read = db->exec("SELECT 1 FROM sqlite_master LIMIT 1"); !read)
    return fail(std::move(read.error()));
  return std::move(*db);
}

IndexOpen open_index_read_only() {
  IndexOpen out;
  auto path = gui_registry_index_path(fs::path(current_vault_display()));
  if (!path) {
    out.state = IndexOpen::State::failed;
    out.error = "no local data folder";
    return out;
  }
  struct stat st {};
  // A missing index is not a failure: the result goes back in its initial state with no error
  // text. Without this check the open would fail and be reported as an error. A folder or other
  // non-regular file at that path is treated the same way.
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
  auto db = open_index_file_read_only(*path);
  if (!db) {
    out.state = IndexOpen::State::failed;
    // The path may have been refused for not being UTF-8, so it is converted with replacements
    // before it enters the message.
    out.error = fmt::format("{}: {}", text::utf8_lossy(path->string()), db.error().to_string());
    return out;
  }
  out.state = IndexOpen::State::open;
  out.connection.emplace(std::move(*db));
  return out;
}

Result<std::int64_t> query_count(Connection& db, std::string_view sql, std::span<const SqlParam> params) {
  // The statement follows the cause, so the chain cannot carry it: the text is built whole and
  // the cause's kind kept.
  auto framed = [&](const Error& error) {
    // Reads as cause first, then the SQL after a dash.
    return fail(error.kind(), fmt::format("{} — {}", error.to_string(), sql));
  };
  auto st = db.prepare_cached(sql);
  if (!st) return framed(st.error());
  if (auto bound = bind_params(*st, params); !bound) return framed(bound.error());
  auto row = st->step();
  if (!row) return framed(row.error());
  // The outer test above catches a failed step; this inner one is false when the query ended
  // without a row.
  if (!*row) return framed(Error(ErrorKind::not_found, "the query returned no row"));
  auto value = column_opt_i64(*st, 0);
  if (!value) return framed(value.error());
  // An aggregate such as SUM over no rows gives one row holding NULL, which counts as 0.
  return value->value_or(0);
}

// Runs the callback once per row until the rows end or something fails. An error from the callback
// stops the walk and is returned unchanged, so a callback that wants to skip a row must return
// success. The row is the live statement, which the next step overwrites, so values have to be
// copied out during the call.
Result<void> query_each_row(Connection& db, std::string_view sql, std::span<const SqlParam> params,
                            const std::function<Result<void>(const Statement&)>& each) {
  auto st = db.prepare_cached(sql);
  if (!st) return fail(std::move(st.error()));
  if (auto bound = bind_params(*st, params); !bound) return bound;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return {};
    if (auto done = each(*st); !done) return done;
  }
}

Result<std::string> column_text(const Statement& row, int column) {
  if (auto in = check_column(row, column); !in) return fail(std::move(in.error()));
  auto text = row.text(column);
  if (!text) return fail(std::move(text.error()));
  // SQLite stores text without checking its encoding, so bad bytes are caught here, before the
  // string reaches code that expects UTF-8.
  if (!text::is_valid_utf8(*text))
    return fail(ErrorKind::malformed, fmt::format("column {} holds text that is not valid UTF-8", column));
  return std::move(*text);
}

Result<std::optional<std::string>> column_opt_text(const Statement& row, int column) {
  if (auto in = check_column(row, column); !in) return fail(std::move(in.error()));
  // The storage class is asked before the text is read, because SQLite leaves the type undefined
  // once a read has converted the value.
  if (row.column_class(column) == StorageClass::null) return std::optional<std::string>();
  auto text = column_text(row, column);
  if (!text) return fail(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

// Has no empty outcome, unlike column_opt_i64: the caller gets a number or an error.
Result<std::int64_t> column_i64(const Statement& row, int column) {
  if (auto in = check_column(row, column); !in) return fail(std::move(in.error()));
  auto v = row.int64(column);
  if (!v) return fail(std::move(v.error()));
  return *v;
}

Result<std::optional<std::int64_t>> column_opt_i64(const Statement& row, int column) {
  if (auto in = check_column(row, column); !in) return fail(std::move(in.error()));
  auto v = row.optional_int64(column);
  if (!v) return fail(std::move(v.error()));
  return *v;
}

Result<std::optional<std::int32_t>> column_opt_i32(const Statement& row, int column) {
  auto v = column_opt_i64(row, column);
  if (!v) return fail(std::move(v.error()));
  if (!*v) return std::optional<std::int32_t>();
  // Checked before the cast, which would wrap: 2147483648 would turn into -2147483648. Both limits
  // themselves are accepted.
  if (**v < std::numeric_limits<std::int32_t>::min() || **v > std::numeric_limits<std::int32_t>::max())
    return fail(ErrorKind::malformed,
                fmt::format("column {}: {} is out of range for a 32-bit integer", column, **v));
  return std::optional<std::int32_t>(static_cast<std::int32_t>(**v));
}

// Has the same three outcomes as column_opt_i64, with a double as the value.
Result<std::optional<double>> column_opt_f64(const Statement& row, int column) {
  if (auto in = check_column(row, column); !in) return fail(std::move(in.error()));
  auto v = row.optional_number(column);
  if (!v) return fail(std::move(v.error()));
  return *v;
}

}  // namespace tavrin::desktop::vault
