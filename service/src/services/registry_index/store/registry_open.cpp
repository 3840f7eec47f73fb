#include "services/registry_index/store/registry_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "base/log.h"
#include "services/registry_index/store/registry_schema.h"
#include "services/vault_cache_dir.h"
#include "utils/files/paths.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

namespace fs = std::filesystem;
using utils::sqlite::Connection;
using utils::sqlite::FailureKind;

fs::path with_extension(fs::path path, std::string_view extension) {
  return path.replace_extension(extension);
}

void remove_old_format_files(const fs::path& db_path) {
  std::error_code ec;
  auto duckdb = db_path.parent_path() / "registry_index.duckdb";
  if (!fs::exists(duckdb, ec)) return;
  TV_INFO(kLog, "Removing old DuckDB index (migrated to SQLite): {}", duckdb.string());
  fs::remove(duckdb, ec);
  fs::remove(db_path.parent_path() / "registry_index.duckdb.wal", ec);
}

Result<Connection> open_connection(const fs::path& db_path) {
  // The index holds the household's records: a new file is the user's alone (0600), and SQLite
  // gives its journal files the database file's mode.
  if (int fd = ::open(db_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  utils::sqlite::OpenOptions flags;  // read-write, create, URI names, no internal mutex
  return Connection::open(db_path, flags);
}

Result<> configure(Connection& db, std::chrono::milliseconds busy_timeout) {
  // Takes effect only while the file is still empty: 16 KiB pages quarter the page writes of a
  // full rebuild (every row, index entry and search row goes through the write-ahead log and
  // back). An existing file keeps its page size.
  if (auto r = db.exec("PRAGMA page_size=16384"); !r) return r;
  if (auto r = db.exec("PRAGMA journal_mode=WAL"); !r) return r;
  db.set_busy_timeout(busy_timeout);
  return db.exec("PRAGMA synchronous=NORMAL");
}

}  // namespace

fs::path registry_index_db_path() {
  return services::vault_cache_dir() / "registry_index.sqlite";
}

Result<RegistryIndex> open_registry_index(const fs::path& registry_dir) {
  return open_registry_database(registry_dir, registry_index_db_path());
}

void backup_corrupt_index(const fs::path& db_path) {
  std::error_code ec;
  auto backup = with_extension(db_path, "sqlite.corrupt");
  if (fs::exists(db_path, ec)) {
    fs::rename(db_path, backup, ec);
    if (!ec) {
      TV_INFO(kLog, "Backed up corrupt index to {}", backup.string());
    } else {
      TV_WARN(kLog, "Failed to back up corrupt index: {}. Removing instead.", ec.message());
      fs::remove(db_path, ec);
    }
  }
  fs::remove(with_extension(db_path, "sqlite-wal"), ec);
  fs::remove(with_extension(db_path, "sqlite-shm"), ec);
}

Result<RegistryIndex> open_registry_database(const fs::path& registry_dir, const fs::path& db_path,
                                             const RegistryOpenOptions& options) {
  if (db_path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(db_path.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  remove_old_format_files(db_path);

  auto db = open_connection(db_path);
  if (!db) {
    TV_ERROR(kLog, "Failed to open SQLite registry index: {}. Backing up corrupt file and recreating.",
             db.error().to_string());
    backup_corrupt_index(db_path);
    db = with_context(open_connection(db_path), "Failed to open SQLite registry index even after recreating");
    if (!db) return fail(db.error());
  }
  if (auto r = configure(*db, options.busy_timeout); !r) {
    // Bytes that are not a database fail here already ("file is not a database"): replaced as
    // any other damaged file. A busy or unwritable file stays where it is.
    if (db->last_failure_kind() != FailureKind::damaged) return fail(r.error());
    TV_ERROR(kLog, "Failed to configure SQLite registry index: {}. Backing up corrupt file and recreating.",
             r.error().to_string());
    db = fail("closed before the file moves");
    backup_corrupt_index(db_path);
    db = with_context(open_connection(db_path), "Failed to open SQLite registry index even after recreating");
    if (!db) return fail(db.error());
    if (auto again = configure(*db, options.busy_timeout); !again) return fail(again.error());
  }

  std::optional<RegistryIndex> index(std::in_place, registry_dir, std::move(*db));
  FailureKind kind = FailureKind::none;
  auto schema = init_schema(*index, options.identities, kind);
  if (schema) return std::move(*index);
  if (kind == FailureKind::busy) {
    // Another connection holds the file; it is not damaged, so it stays in place.
    return fail(std::move(schema.error()).context("Schema initialization failed"));
  }

  TV_ERROR(kLog, "Schema initialization failed: {}. Backing up corrupt file and recreating.",
           schema.error().to_string());
  index.reset();  // close the connection before the file moves
  backup_corrupt_index(db_path);
  auto again =
      with_context(open_connection(db_path), "Failed to open SQLite registry index after schema recovery");
  if (!again) return fail(again.error());
  if (auto r = configure(*again, options.busy_timeout); !r) return fail(r.error());
  index.emplace(registry_dir, std::move(*again));
  if (auto r = init_schema(*index, options.identities, kind); !r) return fail(r.error());
  return std::move(*index);
}

}  // namespace tavrin::services
