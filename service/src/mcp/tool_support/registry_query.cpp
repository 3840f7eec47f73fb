#include "mcp/tool_support/registry_query.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>  // the agent-SQL guard only: authorizer, attachment limit, progress handler
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>

#include "text/case.h"
#include "text/trim.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;

namespace {

// Functions an agent's statement may not call: they load code into the process or reach
// files and pointers outside the index.
constexpr std::array<std::string_view, 6> kRefusedFunctions = {"load_extension", "fts3_tokenizer", "readfile",
                                                               "writefile",      "edit",           "zipfile"};
// PRAGMAs that act even when asked without a value.
constexpr std::array<std::string_view, 5> kActingPragmas = {"optimize", "shrink_memory", "wal_checkpoint",
                                                            "incremental_vacuum", "analysis_limit"};
// PRAGMAs whose argument names what to describe rather than a value to set.
constexpr std::array<std::string_view, 7> kDescribingPragmas = {
    "table_info", "table_xinfo", "table_list", "index_info", "index_xinfo", "index_list", "foreign_key_list"};

bool one_of(const char* name, std::span<const std::string_view> names) {
  if (!name) return false;
  const std::string lower = text::to_lower(name);
  return std::find(names.begin(), names.end(), lower) != names.end();
}

// Writes are stopped by the read-only connection and the read-only statement check; this keeps
// out what a reading statement could still do: attach another file, set a PRAGMA, load code.
// Reading, virtual tables (full text, JSON) and SQLite's own schema steps are left alone.
int authorize_reading(void*, int action, const char* first, const char* second, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      return one_of(second, kRefusedFunctions) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_UPDATE: {
      // A full-text table declares its columns when a statement first reads it, which SQLite
      // checks as an update of the schema table. Nothing can be written through that: the
      // connection is read-only and a statement that would write is refused before it runs.
      const std::string_view table = first ? first : "";
      return table == "sqlite_master" || table == "sqlite_schema" ? SQLITE_OK : SQLITE_DENY;
    }
    case SQLITE_PRAGMA:
      if (one_of(first, kActingPragmas)) return SQLITE_DENY;
      return second == nullptr || one_of(first, kDescribingPragmas) ? SQLITE_OK : SQLITE_DENY;
    default:
      return SQLITE_OK;
  }
}

std::uint32_t plus_one_capped(std::uint32_t cap) {
  return cap == std::numeric_limits<std::uint32_t>::max() ? cap : cap + 1;
}

}  // namespace

// The deadline the progress handler checks; it lives on the heap so SQLite's pointer to it
// survives a move of the connection.
struct RegistryConnection::Clock {
  std::chrono::steady_clock::duration limit = kRegistryQueryTimeLimit;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

  static int past_deadline(void* self) {
    return std::chrono::steady_clock::now() > static_cast<Clock*>(self)->deadline ? 1 : 0;
  }
};

// The index's schema version as `db` reads it now; none when it cannot be read.
std::optional<std::int64_t> schema_version(utils::sqlite::Connection& db) {
  auto st = db.prepare("PRAGMA schema_version");
  if (!st || !st->step().value_or(false)) return std::nullopt;
  return st->int64(0).value_or(-1);
}

// Idle connections between calls, newest last. A few per index file: parallel calls each take
// one of their own, and most processes read one index.
class KeptRegistryConnections {
 public:
  using FileId = RegistryConnection::FileId;

  static KeptRegistryConnections& instance() {
    static auto* kept = new KeptRegistryConnections;  // never destroyed: calls may end at exit
    return *kept;
  }

  // An idle connection to the file `id` at `path`; connections to another file at that path go.
  // A connection whose schema is not the file's now (a rebuild swapped its tables) would still
  // prepare by the old one: such a connection goes too.
  std::optional<RegistryConnection> take(const std::string& path, FileId id) {
    std::optional<RegistryConnection> found;
    std::optional<std::int64_t> found_schema;
    std::vector<Idle> stale;  // closed once the lock is let go
    {
      std::lock_guard lock(mutex_);
      for (auto it = idle_.end(); it != idle_.begin();) {
        --it;
        if (it->path != path || (it->id == id && found)) continue;
        if (it->id == id) {
          found.emplace(std::move(it->connection));
          found_schema = it->schema;
        } else {
          stale.push_back(std::move(*it));
        }
        it = idle_.erase(it);
      }
    }
    if (found && schema_version(found->db_) != found_schema) found.reset();
    if (found) {
      found->clock_->deadline = std::chrono::steady_clock::time_point::max();
      found->keep_as_.emplace(path, id);
    }
    return found;
  }
  // Forgets every connection to `path` (its file is gone).
  void forget(const std::string& path) {
    std::vector<Idle> stale;
    std::lock_guard lock(mutex_);
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (it->path == path) {
        stale.push_back(std::move(*it));
        it = idle_.erase(it);
      } else {
        ++it;
      }
    }
  }
  void keep(std::string path, FileId id, RegistryConnection connection) {
    const auto schema = schema_version(connection.db_);
    if (!schema) return;
    std::vector<Idle> dropped;
    std::lock_guard lock(mutex_);
    if (idle_.size() >= kMostKept) {
      dropped.push_back(std::move(idle_.front()));
      idle_.erase(idle_.begin());
    }
    idle_.push_back({std::move(path), id, *schema, std::move(connection)});
  }

 private:
  static constexpr std::size_t kMostKept = 8;
  struct Idle {
    std::string path;
    FileId id;
    std::int64_t schema = 0;        // its schema version when it was kept
    RegistryConnection connection;  // not kept again when it goes
  };
  std::mutex mutex_;
  std::vector<Idle> idle_;
};

RegistryConnection::RegistryConnection(utils::sqlite::Connection db, std::unique_ptr<Clock> clock)
    : db_(std::move(db)), clock_(std::move(clock)) {}
RegistryConnection::RegistryConnection(RegistryConnection&& o) noexcept
    : db_(std::move(o.db_)), clock_(std::move(o.clock_)), keep_as_(std::exchange(o.keep_as_, std::nullopt)) {}
RegistryConnection& RegistryConnection::operator=(RegistryConnection&& o) noexcept {
  db_ = std::move(o.db_);
  clock_ = std::move(o.clock_);
  keep_as_ = std::exchange(o.keep_as_, std::nullopt);
  return *this;
}

RegistryConnection::~RegistryConnection() {
  auto key = std::exchange(keep_as_, std::nullopt);
  if (!key || !clock_) return;
  // Kept only as a new connection would be: no statement prepared, no transaction open.
  if (!db_.idle()) return;
  KeptRegistryConnections::instance().keep(std::move(key->first), key->second, std::move(*this));
}

void RegistryConnection::set_time_limit(std::chrono::milliseconds limit) {
  clock_->limit = limit;
}

Result<utils::sqlite::Statement> RegistryConnection::prepare_query(std::string_view sql) {
  auto statement = db_.prepare_single(sql);
  if (!statement) return statement;
  // The connection is read-only as well; this answers before anything runs.
  if (!statement->read_only()) return fail("attempt to write a readonly database");
  clock_->deadline = std::chrono::steady_clock::now() + clock_->limit;
  return statement;
}

ToolMessageOr<RegistryConnection> open_registry_for_tool(const fs::path& index_path) {
  struct stat st {};
  if (::stat(index_path.c_str(), &st) != 0) {
    KeptRegistryConnections::instance().forget(index_path.native());
    return fail(ErrorKind::not_found,
                fmt::format("SQLite index not found at {}. Run the app first to build the index.",
                            index_path.string()));
  }
  // Opening a FIFO or a device would wait or read what is not a database.
  if (!S_ISREG(st.st_mode)) {
    KeptRegistryConnections::instance().forget(index_path.native());
    return fail(fmt::format("Failed to open SQLite: {} is not a regular file", index_path.string()));
  }
  RegistryConnection::FileId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                st.st_ctim.tv_sec, static_cast<std::uint32_t>(st.st_ctim.tv_nsec)};
  if (struct statx sx{}; ::statx(AT_FDCWD, index_path.c_str(), 0, STATX_BTIME, &sx) == 0 &&
                         (sx.stx_mask & STATX_BTIME) && sx.stx_ino == st.st_ino) {
    id.born_sec = sx.stx_btime.tv_sec;
    id.born_nsec = sx.stx_btime.tv_nsec;
  }
  if (auto kept = KeptRegistryConnections::instance().take(index_path.native(), id)) return std::move(*kept);
  utils::sqlite::OpenOptions options;
  options.read_only = true;
  options.create = false;
  options.uri = false;
  auto db = utils::sqlite::Connection::open(index_path, options);
  if (!db) return fail(db.error().kind(), "Failed to open SQLite: " + db.error().outermost());
  db->set_busy_timeout(kRegistryBusyWait);
  sqlite3* handle = db->handle();
  sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_set_authorizer(handle, authorize_reading, nullptr);
  auto clock = std::make_unique<RegistryConnection::Clock>();
  // Checked every thousand virtual-machine steps: cheap, and a few milliseconds at most late.
  sqlite3_progress_handler(handle, 1000, &RegistryConnection::Clock::past_deadline, clock.get());
  RegistryConnection connection(std::move(*db), std::move(clock));
  connection.keep_as_.emplace(index_path.native(), id);
  return connection;
}

std::string quote_doubled(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

nlohmann::json registry_row_json(const utils::sqlite::Statement& row) {
  using utils::sqlite::StorageClass;
  nlohmann::json object = nlohmann::json::object();
  const int columns = row.column_count();
  for (int i = 0; i < columns; ++i) {
    // Each read matches the class just asked for, so none fails.
    nlohmann::json value;
    switch (row.column_class(i)) {
      case StorageClass::integer:
        value = row.int64(i).value_or(0);
        break;
      case StorageClass::real: {
        const double d = row.optional_real(i).value_or(std::nullopt).value_or(0.0);
        if (std::isfinite(d)) value = d;
        break;
      }
      case StorageClass::text:
        value = std::string(row.text_view(i).value_or(std::string_view()));
        break;
      default:
        break;
    }
    object[std::string(row.column_name(i))] = std::move(value);
  }
  return object;
}

std::optional<std::string> unbound_parameters_error(const utils::sqlite::Statement& statement) {
  const int needed = statement.parameter_count();
  if (needed == 0) return std::nullopt;
  return fmt::format("Wrong number of parameters passed to query. Got 0, needed {}", needed);
}

ToolMessageOr<std::string> render_registry_rows(const std::vector<nlohmann::json>& rows) {
  std::vector<std::string> rendered;
  rendered.reserve(rows.size());
  for (const auto& row : rows) {
    auto one = render_registry_row(row);
    if (!one) return fail(std::move(one.error()));
    rendered.push_back(std::move(one->text));
  }
  return join_registry_rows(rendered);
}

ToolMessageOr<RenderedRow> render_registry_row(const nlohmann::json& row) {
  std::string alone;
  try {
    alone = row.dump(2);
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
  // One level in: every line of the row two spaces further right. A line feed inside a value is
  // escaped in the dump, so every line feed here is one of the layout's.
  RenderedRow out;
  out.text.reserve(alone.size() + alone.size() / 8 + 2);
  out.text += "  ";
  for (char c : alone) {
    out.text += c;
    if (c == '\n') out.text += "  ";
  }
  out.wire_size = json_string_wire_size(out.text) + 3;  // ",\n" before it
  return out;
}

std::string join_registry_rows(const std::vector<std::string>& rows) {
  if (rows.empty()) return "[]";
  std::size_t size = 4;
  for (const auto& row : rows) size += row.size() + 2;
  std::string out;
  out.reserve(size);
  out += "[\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += ",\n";
    out += rows[i];
  }
  out += "\n]";
  return out;
}

std::string more_rows_note(std::size_t shown) {
  return fmt::format(
      "More rows match: only the first {} are shown. Pass a larger `limit`, or page with ORDER BY \u2026 "
      "LIMIT n OFFSET m in `query`.",
      shown);
}

ToolMessageOr<RegistryQueryOutput> run_registry_query(RegistryConnection& registry, std::string_view sql,
                                                      std::uint32_t cap, std::size_t byte_budget) {
  std::string text;
  if (text::to_upper(sql).find("LIMIT") != std::string::npos) {
    text = std::string(sql);
  } else {
    std::string_view body = text::trim(sql);
    while (body.ends_with(';')) body.remove_suffix(1);
    text = fmt::format("{} LIMIT {}", body, plus_one_capped(cap));
  }
  auto statement = registry.prepare_query(text);
  if (!statement) return fail(statement.error().kind(), "SQL error: " + statement.error().outermost());
  if (auto unbound = unbound_parameters_error(*statement)) return fail("Query execution error: " + *unbound);

  // A LIMIT of the text's own may be missing from the statement (the letters were in a string
  // or a name) or larger than the cap: stepping stops at cap+1 rows whatever the text holds.
  // Rows are rendered into the array as they come, so the answer never holds more than its
  // budget; a large one gets the budget's room at once rather than growing by copies.
  const std::uint64_t most = std::uint64_t{cap} + 1;
  constexpr std::size_t kReserveAt = std::size_t{1} << 20;
  RegistryQueryOutput output;
  std::string& json = output.json;
  std::size_t used = kRegistryRowsFrame;
  std::uint64_t read = 0;
  for (;;) {
    if (read >= most) break;
    auto more = statement->step();
    if (!more) return fail(more.error().kind(), "Row read error: " + more.error().outermost());
    if (!*more) break;
    ++read;
    if (read > cap) {
      output.truncated = true;
      break;
    }
    auto row = render_registry_row(registry_row_json(*statement));
    if (!row) return fail(row.error().flattened("JSON serialization error"));
    if (used + row->wire_size > byte_budget) {
      output.truncated = true;
      output.over_size = true;
      break;
    }
    if (used < kReserveAt && used + row->wire_size >= kReserveAt) json.reserve(byte_budget);
    used += row->wire_size;
    json += output.rows == 0 ? "[\n" : ",\n";
    json += row->text;
    ++output.rows;
  }
  json += output.rows == 0 ? "[]" : "\n]";
  return output;
}

}  // namespace tavrin::mcp
