#include "vault/index_access.h"

#include <sys/stat.h>

#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "desktop/app_paths.h"
#include "utils/utf8.h"

namespace tavrin::desktop::vault {

namespace fs = std::filesystem;
using utils::sqlite::StorageClass;

namespace {

constexpr std::chrono::milliseconds kBusyTimeout{5000};
constexpr std::size_t kStatementCache = 16;

Read<void> check_column(const Statement& row, int column) {
  if (column < 0 || column >= row.column_count())
    return std::unexpected(
        fmt::format("column index {} out of range (the row has {})", column, row.column_count()));
  return {};
}

Read<void> bind_params(Statement& st, std::span<const SqlParam> params) {
  if (static_cast<int>(params.size()) != st.parameter_count())
    return std::unexpected(fmt::format("wrong number of parameters: the statement takes {}, {} given",
                                       st.parameter_count(), params.size()));
  int index = 1;
  for (const SqlParam& p : params) {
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
    if (!bound) return std::unexpected(bound.error().to_string());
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

Read<Connection> open_index_file_read_only(const fs::path& file) {
  const std::string& name = file.native();
  if (name.find('\0') != std::string::npos)
    return std::unexpected(std::string("the index path holds a NUL character"));
  if (!utils::is_valid_utf8(name)) return std::unexpected(std::string("the index path is not valid UTF-8"));
  utils::sqlite::OpenOptions options{.read_only = true,
                                     .create = false,
                                     .uri = false,
                                     .no_mutex = false,
                                     .extended_codes_flag = true,
                                     .statement_cache_limit = kStatementCache};
  auto db = Connection::open(file, options);
  if (!db) return std::unexpected(db.error().to_string());
  db->set_busy_timeout(kBusyTimeout);
  // SQLite reads nothing until the first statement: reading the schema here makes a file that is
  // no database fail the open, not the first query.
  if (auto read = db->exec("SELECT 1 FROM sqlite_master LIMIT 1"); !read)
    return std::unexpected(read.error().to_string());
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
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
  auto db = open_index_file_read_only(*path);
  if (!db) {
    out.state = IndexOpen::State::failed;
    out.error = fmt::format("{}: {}", utils::utf8_lossy(path->string()), db.error());
    return out;
  }
  out.state = IndexOpen::State::open;
  out.connection.emplace(std::move(*db));
  return out;
}

Read<std::int64_t> query_count(Connection& db, std::string_view sql, std::span<const SqlParam> params) {
  auto framed = [&](std::string error) { return std::unexpected(fmt::format("{} — {}", error, sql)); };
  auto st = db.prepare_cached(sql);
  if (!st) return framed(st.error().to_string());
  if (auto bound = bind_params(*st, params); !bound) return framed(std::move(bound.error()));
  auto row = st->step();
  if (!row) return framed(row.error().to_string());
  if (!*row) return framed("the query returned no row");
  auto value = column_opt_i64(*st, 0);
  if (!value) return framed(std::move(value.error()));
  return value->value_or(0);
}

Read<void> query_each_row(Connection& db, std::string_view sql, std::span<const SqlParam> params,
                          const std::function<Read<void>(const Statement&)>& each) {
  auto st = db.prepare_cached(sql);
  if (!st) return std::unexpected(st.error().to_string());
  if (auto bound = bind_params(*st, params); !bound) return bound;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error().to_string());
    if (!*row) return {};
    if (auto done = each(*st); !done) return done;
  }
}

Read<std::string> column_text(const Statement& row, int column) {
  if (auto in = check_column(row, column); !in) return std::unexpected(std::move(in.error()));
  auto text = row.text(column);
  if (!text) return std::unexpected(text.error().to_string());
  if (!utils::is_valid_utf8(*text))
    return std::unexpected(fmt::format("column {} holds text that is not valid UTF-8", column));
  return std::move(*text);
}

Read<std::optional<std::string>> column_opt_text(const Statement& row, int column) {
  if (auto in = check_column(row, column); !in) return std::unexpected(std::move(in.error()));
  if (row.column_class(column) == StorageClass::null) return std::optional<std::string>();
  auto text = column_text(row, column);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

Read<std::int64_t> column_i64(const Statement& row, int column) {
  if (auto in = check_column(row, column); !in) return std::unexpected(std::move(in.error()));
  auto v = row.int64(column);
  if (!v) return std::unexpected(v.error().to_string());
  return *v;
}

Read<std::optional<std::int64_t>> column_opt_i64(const Statement& row, int column) {
  if (auto in = check_column(row, column); !in) return std::unexpected(std::move(in.error()));
  auto v = row.optional_int64(column);
  if (!v) return std::unexpected(v.error().to_string());
  return *v;
}

Read<std::optional<std::int32_t>> column_opt_i32(const Statement& row, int column) {
  auto v = column_opt_i64(row, column);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!*v) return std::optional<std::int32_t>();
  if (**v < std::numeric_limits<std::int32_t>::min() || **v > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(fmt::format("column {}: {} is out of range for a 32-bit integer", column, **v));
  return std::optional<std::int32_t>(static_cast<std::int32_t>(**v));
}

Read<std::optional<double>> column_opt_f64(const Statement& row, int column) {
  if (auto in = check_column(row, column); !in) return std::unexpected(std::move(in.error()));
  auto v = row.optional_number(column);
  if (!v) return std::unexpected(v.error().to_string());
  return *v;
}

}  // namespace tavrin::desktop::vault
