/*
 * Brings a registry index database, new or old, to the current table layout. Opening runs one
 * fixed sequence of SQL steps under the connection lock: tables are created if absent, missing
 * columns are added, tables whose key changed are dropped and made again, and the stored version
 * is compared last. Steps that may fail are kept apart from those that must succeed, and the kind
 * of a real failure goes back to the opener, which uses it to decide whether to replace the file.
 * The public helpers produce the same SQL for other table names, so that copies of the tables
 * match.
 */
#include "services/registry_index/store/registry_schema.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/log.h"
#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

using utils::sqlite::Connection;
using utils::sqlite::FailureKind;

// One column of registry_items: its definition, and for a column appended after the table's first
// release, its place in the order the columns came (1 first); 0 for the first release's own.
struct ItemColumn {
  // The column name must come first and be followed by a space, because
  // registry_item_column_names() cuts the definition at its first space.
  std::string_view definition;
  // A new column needs the next higher number. With 0 it would appear in new files only, since the
  // upgrade of an existing table skips it.
  int added = 0;
};

// The columns in table order, each listed once: the create statement and the upgrade of an
// older table both come from here.
constexpr ItemColumn kItemColumns[] = {
    {"file_path TEXT PRIMARY KEY"},
    {"item_type TEXT NOT NULL"},
    {"captured_at INTEGER"},
    {"status TEXT"},
    {"visual_status TEXT"},
    {"audio_status TEXT"},
    {"photo_uuid TEXT"},
    {"cloud_identifier TEXT"},
    {"media_type TEXT"},
    {"is_favorite INTEGER"},
    {"is_hidden INTEGER"},
    {"caption TEXT"},
    {"caption_model TEXT", 4},
    {"caption_retry_after INTEGER", 5},
    {"transcription TEXT"},
    {"voice_source TEXT"},
    {"source_file TEXT"},
    {"source_file_xxhash TEXT"},
    {"transcript_only INTEGER"},
    {"transcription_error TEXT", 1},
    {"transcription_accepted INTEGER", 2},
    {"duration_secs REAL", 3},
    {"time_client TEXT"},
    {"time_project TEXT"},
    {"time_category TEXT"},
    {"time_hours REAL"},
    {"time_text TEXT"},
    {"time_log_name TEXT"},
    {"identity_id TEXT"},
    {"source_type TEXT"},
    {"source_name TEXT"},
    {"life_domains TEXT"},
    {"file_mtime INTEGER"},
    {"indexed_at TEXT DEFAULT CURRENT_TIMESTAMP"},
    {"people TEXT"},
    {"latitude REAL"},
    {"longitude REAL"},
    {"locality TEXT"},
    {"country TEXT"},
    {"location_name TEXT"},
    {"albums TEXT"},
    {"triage_status TEXT"},
    {"triage_is_task INTEGER"},
    {"triage_urgency TEXT"},
    {"triage_needs_claude INTEGER"},
    {"triage_extracted_task TEXT"},
    {"triage_reminder_created INTEGER"},
    {"ocr_text TEXT"},
    {"device_make TEXT", 6},
    {"device_model TEXT", 7},
    {"title TEXT", 8},
    {"source_clip TEXT", 9},
    {"no_location INTEGER", 10},
    {"utc_offset INTEGER", 11},
    {"time_zone TEXT", 12},
    {"live_photo INTEGER", 13},
    {"origin TEXT", 14},
    {"origin_app TEXT", 15},
    {"received INTEGER", 16},
    {"live_video TEXT", 17},
    // The note's modification time below the second and its size when indexed: an edit within
    // the second the note was indexed changes neither the whole seconds nor, often, the size.
    {"file_mtime_nsec INTEGER", 18},
    {"file_size INTEGER", 19},
};

// "(\n  <column>,\n  ...\n)", the column list of a create statement.
std::string item_columns_sql() {
  std::string sql = "(\n";
  for (const auto& column : kItemColumns) {
    // The opening "(\n" is two characters long, so the size exceeds 2 from the second column on
    // and the first gets no comma before it.
    if (sql.size() > 2) sql += ",\n";
    sql += "  ";
    sql += column.definition;
  }
  return sql + "\n)";
}

// The definitions of the columns appended after the first release, in the order they came.
std::vector<std::string_view> item_added_columns() {
  std::vector<const ItemColumn*> added;
  for (const auto& column : kItemColumns)
    if (column.added > 0) added.push_back(&column);
  // Table order and order of arrival differ: caption_model (4) is listed before
  // transcription_error (1), yet is added after it. ALTER appends at the end of the table, so an
  // upgraded table has its columns in other positions than a new one, and queries should go by
  // name.
  std::sort(added.begin(), added.end(), [](auto* a, auto* b) { return a->added < b->added; });
  std::vector<std::string_view> out;
  for (const auto* column : added) out.push_back(column->definition);
  return out;
}

// This table must exist before the later steps, which read and write their markers and the version
// in it.
constexpr std::string_view kMetadataTable =
    "CREATE TABLE IF NOT EXISTS index_metadata (key TEXT PRIMARY KEY, value TEXT)";

constexpr std::string_view kPhotoFactsTable = R"(CREATE TABLE IF NOT EXISTS photo_facts (
  photo_uuid TEXT PRIMARY KEY,
  utc_offset INTEGER,
  time_zone TEXT,
  live_photo INTEGER,
  origin TEXT,
  origin_app TEXT,
  received INTEGER,
  location_name TEXT,
  no_location INTEGER
))";

// Coordinates of exactly 0, 0 are treated as no location. The statement runs at every open and is
// repeatable: once the values are NULL the condition no longer matches the row.
constexpr std::string_view kClearNullIsland =
    "UPDATE registry_items SET latitude = NULL, longitude = NULL, no_location = 1 "
    "WHERE latitude = 0 AND longitude = 0";

// The indexes on registry_items: name and indexed columns.
struct ItemIndex {
  std::string_view name, columns;
};

// SQLite checks only the name for IF NOT EXISTS, so changing the columns under an existing name
// leaves older files with the old index. A changed index needs a new name or an explicit drop.
constexpr ItemIndex kItemIndexes[] = {
    {"idx_captured_at", "captured_at"},
    {"idx_item_type", "item_type"},
    {"idx_status", "status"},
    {"idx_identity_id", "identity_id"},
    {"idx_photo_uuid", "photo_uuid"},
    {"idx_source_file", "source_file"},
    {"idx_cloud_identifier", "cloud_identifier"},
    {"idx_timeline", "captured_at DESC, file_path"},
    {"idx_time_client", "time_client"},
    {"idx_time_log_name", "time_log_name"},
    {"idx_source_file_xxhash", "source_file_xxhash"},
    {"idx_life_domains", "life_domains"},
    {"idx_triage_status", "triage_status"},
    {"idx_people", "people"},
    {"idx_locality", "locality"},
    {"idx_location_name", "location_name"},
    {"idx_device_model", "device_model"},
};

// `file_path` is stored with the row but not searchable. The tokenizer folds case and removes
// diacritics, so "cafe" finds "Café". The table name must keep one space on each side, since
// registry_fts_create_sql(table) finds it that way.
constexpr std::string_view kFtsTable =
    "CREATE VIRTUAL TABLE IF NOT EXISTS registry_fts USING fts5("
    "file_path UNINDEXED, caption, transcription, ocr_text, "
    "tokenize='unicode61 remove_diacritics 2')";

// Not the full layout: identity_id, status, is_me and best_photo_uuid are added by ALTER steps in
// run_steps, for new files too.
constexpr std::string_view kEntitiesTable = R"(CREATE TABLE IF NOT EXISTS entities (
  file_path TEXT PRIMARY KEY,
  entity_type TEXT NOT NULL,
  name TEXT NOT NULL,
  slug TEXT NOT NULL,
  date_start TEXT,
  date_end TEXT,
  confidence TEXT,
  related_people TEXT,
  related_places TEXT,
  asset_count INTEGER DEFAULT 0,
  file_mtime INTEGER,
  indexed_at TEXT DEFAULT CURRENT_TIMESTAMP
))";

// A slug is unique within one identity: (a, home) and (b, home) can coexist, but a second (a,
// home) is refused. SQLite treats NULLs as distinct, so rows without an identity are not held to
// this. The identity_id column must exist before these statements run.
constexpr std::string_view kEntityIndexes = R"(
DROP INDEX IF EXISTS idx_entities_slug_unique;
CREATE INDEX IF NOT EXISTS idx_entities_type ON entities(entity_type);
CREATE INDEX IF NOT EXISTS idx_entities_slug ON entities(slug);
CREATE UNIQUE INDEX IF NOT EXISTS idx_entities_identity_slug_unique ON entities(identity_id, slug);
CREATE INDEX IF NOT EXISTS idx_entities_identity_id ON entities(identity_id);
)";

// Has to run before kSocialGraphTables, whose IF NOT EXISTS would otherwise keep tables of the old
// shape.
constexpr std::string_view kDropSocialGraph = R"(
DROP TABLE IF EXISTS social_graph_yearly_counts;
DROP TABLE IF EXISTS social_graph_cooccurrence;
DROP TABLE IF EXISTS social_graph_places;
DROP TABLE IF EXISTS social_graph_place_countries;
)";

constexpr std::string_view kSocialGraphTables = R"(
CREATE TABLE IF NOT EXISTS social_graph_yearly_counts (
  identity_id TEXT NOT NULL, person_name TEXT NOT NULL, year INTEGER NOT NULL,
  photo_count INTEGER NOT NULL,
  PRIMARY KEY (identity_id, person_name, year));
CREATE TABLE IF NOT EXISTS social_graph_cooccurrence (
  identity_id TEXT NOT NULL, person_a TEXT NOT NULL, person_b TEXT NOT NULL, year INTEGER NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY (identity_id, person_a, person_b, year));
CREATE TABLE IF NOT EXISTS social_graph_places (
  identity_id TEXT NOT NULL, place_name TEXT NOT NULL, year_month TEXT NOT NULL,
  photo_count INTEGER NOT NULL,
  PRIMARY KEY (identity_id, place_name, year_month));
CREATE TABLE IF NOT EXISTS social_graph_place_countries (
  identity_id TEXT NOT NULL, place_name TEXT NOT NULL, country_code TEXT NOT NULL,
  PRIMARY KEY (identity_id, place_name));
)";

// Run columns, shared by the first create and the re-create with the composite key.
constexpr std::string_view kRunColumns = R"(
  books TEXT NOT NULL DEFAULT '',
  period TEXT NOT NULL,
  phase TEXT,
  steps TEXT,
  current_activity TEXT,
  status TEXT,
  accountant TEXT,
  started_at TEXT,
  updated_at TEXT,
  file_path TEXT,
  closed_via TEXT,
  interruptions TEXT,
  PRIMARY KEY (books, period))";

// migrate_period_close() searches the stored CREATE text for the exact words "PRIMARY KEY (books,
// line_key)". If the spelling here changes without the search, the table is dropped and recreated
// empty at every open.
constexpr std::string_view kMaterialColumns = R"(
  line_key TEXT NOT NULL,
  books TEXT NOT NULL DEFAULT '',
  period TEXT,
  kind TEXT,
  sort_order INTEGER DEFAULT 0,
  date TEXT,
  vendor TEXT,
  amount REAL,
  currency TEXT,
  category TEXT,
  receipt_path TEXT,
  staged_as TEXT,
  confidence TEXT,
  status TEXT,
  question_slug TEXT,
  label TEXT,
  source TEXT,
  detail TEXT,
  why TEXT,
  photo_uuid TEXT,
  instrument TEXT,
  allocation TEXT,
  updated_at TEXT,
  file_path TEXT,
  PRIMARY KEY (books, line_key))";

// Dropping the materials table drops its indexes too, so the migration runs these statements again
// after recreating it.
constexpr std::string_view kMaterialIndexes =
    "CREATE INDEX IF NOT EXISTS idx_pcm_period ON period_close_materials(period);\n"
    "CREATE INDEX IF NOT EXISTS idx_pcm_date ON period_close_materials(date);\n";

// Columns an older materials table may lack, all added as TEXT. They are in kMaterialColumns as
// well, so on a new table each of these ALTER steps fails harmlessly.
constexpr std::array kMaterialAddedColumns = {"label",      "source",     "detail",     "why",
                                              "photo_uuid", "instrument", "allocation", "staged_as"};

// Search rows share their item's rowid (single-item writes find them through it). Files whose
// search rows were numbered on their own are refilled once; the marker says it is done.
constexpr std::string_view kSearchRowidsQuery =
    "SELECT value FROM index_metadata WHERE key = 'registry_fts_rowids'";
// Written in the same savepoint as the refill, so the marker cannot be stored without the rows it
// vouches for.
constexpr std::string_view kSearchRowidsMark =
    "INSERT OR REPLACE INTO index_metadata (key, value) VALUES ('registry_fts_rowids', 'registry_items')";

// {0} the search table, {1} the items table. The rebuild's search rows follow the same rule.
constexpr std::string_view kSearchFillTemplate =
    "INSERT INTO {0} (rowid, file_path, caption, transcription, ocr_text) "
    "SELECT rowid, file_path, COALESCE(caption, ''), COALESCE(transcription, ''), COALESCE(ocr_text, '') "
    "FROM {1} WHERE caption IS NOT NULL OR transcription IS NOT NULL OR ocr_text IS NOT NULL";

constexpr std::string_view kSchemaVersionQuery =
    "SELECT value FROM index_metadata WHERE key = 'schema_version'";

// Runs the steps in order; remembers what the failing "stops" step said about the file.
class Steps {
 public:
  explicit Steps(Connection& db) : db_(db) {}

  // A step whose failure ends the schema run.
  Result<> must(std::string_view sql) {
    // The failure kind is read straight after the failing statement, before another statement on
    // this connection can replace it.
    auto r = db_.exec(sql);
    if (!r) kind_ = db_.last_failure_kind();
    return r;
  }
  // A step that fails in the normal case (an ALTER whose column exists).
  void may(std::string_view sql) { (void)db_.exec(sql); }
  // Records a failure raised by a statement that `must` did not run.
  Error note(Error error) {
    // Call this right after the failure, for the same reason as in `must`.
    kind_ = db_.last_failure_kind();
    return error;
  }

  FailureKind kind() const { return kind_; }

 private:
  // Borrowed: the connection, and the lock that guards it, must outlive this object.
  Connection& db_;
  FailureKind kind_ = FailureKind::none;
};

bool social_graph_is_identity_scoped(Connection& db, bool& pragma_ran) {
  pragma_ran = false;
  auto st = db.prepare("PRAGMA table_info(social_graph_yearly_counts)");
  if (!st) return false;
  bool found = false;
  for (;;) {
    auto row = st->step();
    if (!row) return false;
    if (!*row) break;
    // Column 1 of table_info is the column name; column 0 is its position.
    auto name = st->text(1);
    if (name && *name == "identity_id") found = true;
  }
  pragma_ran = true;
  return found;
}

// Fills in the owner on time entries and breadcrumbs that have no identity. It is best effort:
// without identities, without an owner or when the statement fails it returns quietly and the
// schema run goes on. Rows that already have an identity are left alone, so repeating it at each
// open is harmless.
void stamp_owner_identity(Connection& db, const IdentitySource& identities) {
  auto list = identities ? identities() : fail("no identity source");
  if (!list) return;
  auto owner = owner_identity_id(*list);
  if (!owner) return;
  auto st = db.prepare(
      "UPDATE registry_items SET identity_id = ?1 "
      "WHERE item_type IN ('time_entry', 'breadcrumb') AND (identity_id IS NULL OR identity_id = '')");
  if (!st || !st->bind_text(1, *owner) || !st->run()) return;
  if (auto changed = db.changes(); changed > 0)
    TV_INFO(kLog, "Stamped {} Notes-derived rows with owner identity '{}'", changed, *owner);
}

// Gives both period-close tables their composite keys. SQLite cannot change a primary key with
// ALTER, so an old table is dropped and recreated empty; its rows are not carried over.
Result<> migrate_period_close(Steps& steps, Connection& db) {
  // Preparing compiles the query without running it, which is enough to reveal a missing books
  // column. No ALTER step adds that column to this table, so its absence still marks the old
  // layout.
  if (!db.prepare_cached("SELECT books FROM period_close_runs LIMIT 1")) {
    TV_INFO(kLog, "period_close_runs: migrating to composite key (books, period)");
    auto r = steps.must(fmt::format(
        "DROP TABLE IF EXISTS period_close_runs;\nCREATE TABLE period_close_runs ({});", kRunColumns));
    if (!r) return r;
  }

  // The column test would not work here, because run_steps has just added books to an older
  // materials table. The key in the stored CREATE statement is checked instead, and if that cannot
  // be read the table counts as old.
  bool composite = false;
  if (auto st = db.prepare_cached(
          "SELECT sql FROM sqlite_master WHERE type='table' AND name='period_close_materials'")) {
    auto row = st->step();
    if (row && *row) {
      auto sql = st->text(0);
      composite = sql && sql->find("PRIMARY KEY (books, line_key)") != std::string::npos;
    }
  }
  if (!composite) {
    TV_INFO(kLog, "period_close_materials: migrating to composite key (books, line_key)");
    return steps.must(fmt::format(
        "DROP TABLE IF EXISTS period_close_materials;\nCREATE TABLE period_close_materials ({});\n{}",
        kMaterialColumns, kMaterialIndexes));
  }
  return {};
}

// Compares the stored version with the current one and raises the rebuild flag if they differ. A
// mismatch leaves the stored value alone, so later opens flag it again until the current version
// is written. A missing or unreadable version is replaced by the current one and flagged as well.
Result<> check_schema_version(Steps& steps, Connection& db, RegistryIndex& index) {
  auto st = db.prepare_cached(kSchemaVersionQuery);
  // Three states: an error, success with no value (no row), and success with the stored text.
  Result<std::optional<std::string>> stored = std::optional<std::string>();
  if (!st) {
    stored = fail(st.error());
  } else if (auto row = st->step(); !row) {
    stored = fail(row.error());
  } else if (*row) {
    auto v = st->text(0);
    stored = v ? Result<std::optional<std::string>>(std::optional<std::string>(*v)) : fail(v.error());
  }
  if (stored && *stored) {
    if (**stored == kRegistrySchemaVersion) {
      TV_DEBUG(kLog, "Registry index schema version {} is current", **stored);
    } else {
      TV_INFO(kLog, "Registry index schema version mismatch: have {}, need {}. Flagging for rebuild.",
              **stored, kRegistrySchemaVersion);
      index.needs_rebuild = true;
    }
    return {};
  }
  std::string why = stored ? "no row" : stored.error().to_string();
  // Ends the read before the same table is written.
  if (st) st->reset();
  TV_INFO(kLog, "No schema version found ({}). Setting version {} and flagging for rebuild.", why,
          kRegistrySchemaVersion);
  auto write =
      db.prepare_cached("INSERT OR REPLACE INTO index_metadata (key, value) VALUES ('schema_version', ?1)");
  if (!write) return fail(steps.note(write.error()));
  if (auto r = write->bind_text(1, kRegistrySchemaVersion); !r) return r;
  if (auto r = write->run(); !r) return fail(steps.note(r.error()));
  index.needs_rebuild = true;
  return {};
}

bool search_rowids_follow_items(Connection& db) {
  auto st = db.prepare_cached(kSearchRowidsQuery);
  if (!st) return false;
  auto row = st->step();
  // A failed step, a missing row and any other value all count as not aligned, which leads to one
  // more refill.
  const bool marked = row && *row && st->text(0).value_or("") == "registry_items";
  st->reset();
  return marked;
}

// Refills the search table from registry_items with their rowids, in one transaction.
Result<> align_search_rowids(Steps& steps, Connection& db) {
  // The marker makes this a one-time job; later opens stop here.
  if (search_rowids_follow_items(db)) return {};
  TV_INFO(kLog, "Re-keying the full-text rows by item rowid");
  // Dropping the table is cheaper than deleting its rows, which re-reads every text.
  return steps.must(fmt::format(
      "SAVEPOINT search_rowids;\nDROP TABLE IF EXISTS registry_fts;\n{};\n{};\n{};\nRELEASE search_rowids;",
      kFtsTable, registry_fts_fill_sql(), kSearchRowidsMark));
}

// The order matters. Tables come before their added columns, and columns before the statements
// that use them: no_location before the 0, 0 cleanup, device_model before its index. The run as a
// whole is not one transaction, so a failure keeps the steps already done; since each step can be
// repeated, the next open goes through them again.
Result<> run_steps(Steps& steps, Connection& db, RegistryIndex& index, const IdentitySource& identities) {
  if (auto r = steps.must(kMetadataTable); !r) return r;
  if (auto r = steps.must(registry_items_create_sql("registry_items", true)); !r) return r;
  // Creating with IF NOT EXISTS leaves an older table as it is, so its missing columns are added
  // one by one. Where a column exists the ALTER fails and is ignored.
  for (auto column : item_added_columns())
    steps.may(fmt::format("ALTER TABLE registry_items ADD COLUMN {}", column));
  if (auto r = steps.must(kPhotoFactsTable); !r) return r;
  if (auto r = steps.must(kClearNullIsland); !r) return r;
  if (auto r = steps.must(registry_item_indexes_sql()); !r) return r;
  if (auto r = steps.must(kFtsTable); !r) return r;
  if (auto r = steps.must(kEntitiesTable); !r) return r;
  // Must come before kEntityIndexes, which has two indexes on this column.
  steps.may("ALTER TABLE entities ADD COLUMN identity_id TEXT");
  if (auto r = steps.must(kEntityIndexes); !r) return r;
  steps.may("ALTER TABLE entities ADD COLUMN status TEXT");
  if (auto r = steps.must("CREATE INDEX IF NOT EXISTS idx_entities_status ON entities(status)"); !r) return r;
  steps.may("ALTER TABLE entities ADD COLUMN is_me INTEGER DEFAULT 0");
  steps.may("ALTER TABLE entities ADD COLUMN best_photo_uuid TEXT");

  bool pragma_ran = false;
  // Both conditions are needed: the column is absent and the check really ran.
  if (!social_graph_is_identity_scoped(db, pragma_ran) && pragma_ran) {
    TV_INFO(kLog,
            "Migrating social_graph_* cache tables to be identity-scoped (dropping stale global cache)");
    if (auto r = steps.must(kDropSocialGraph); !r) return r;
  }
  stamp_owner_identity(db, identities);
  if (auto r = steps.must(kSocialGraphTables); !r) return r;

  if (auto r = steps.must(fmt::format("CREATE TABLE IF NOT EXISTS period_close_runs ({});\n"
                                      "CREATE TABLE IF NOT EXISTS period_close_materials ({});\n{}",
                                      kRunColumns, kMaterialColumns, kMaterialIndexes));
      !r)
    return r;
  // These steps come before migrate_period_close(), so a materials table that already has the
  // right key keeps its rows and only gains columns.
  for (auto column : kMaterialAddedColumns)
    steps.may(fmt::format("ALTER TABLE period_close_materials ADD COLUMN {} TEXT", column));
  steps.may("ALTER TABLE period_close_runs ADD COLUMN closed_via TEXT");
  steps.may("ALTER TABLE period_close_runs ADD COLUMN interruptions TEXT");
  steps.may("ALTER TABLE period_close_materials ADD COLUMN books TEXT NOT NULL DEFAULT ''");
  if (auto r = migrate_period_close(steps, db); !r) return r;
  // A failure midway leaves the savepoint open. ROLLBACK TO undoes its changes but keeps it on the
  // stack, and RELEASE then closes it, so the old search table is back. `must` has already saved
  // the failure kind, so this extra statement cannot overwrite it.
  if (auto r = align_search_rowids(steps, db); !r) {
    (void)db.exec("ROLLBACK TO search_rowids; RELEASE search_rowids");
    return r;
  }

  // Last on purpose: a run that stops earlier does not record a version for a layout it never
  // finished.
  return check_schema_version(steps, db, index);
}

}  // namespace

// Takes the text before the first space, so "captured_at INTEGER" gives "captured_at". The views
// point into string constants and stay valid for the whole run of the program.
std::vector<std::string_view> registry_item_column_names() {
  std::vector<std::string_view> out;
  for (const auto& column : kItemColumns)
    out.push_back(column.definition.substr(0, column.definition.find(' ')));
  return out;
}

// Index names are unique within a database and do not include the table name. If a name is already
// taken by an index on another table, IF NOT EXISTS skips it and `table` stays without that index.
std::string registry_item_indexes_sql(std::string_view table) {
  std::string sql;
  for (const auto& index : kItemIndexes)
    sql += fmt::format("CREATE INDEX IF NOT EXISTS {} ON {}({});\n", index.name, table, index.columns);
  return sql;
}

std::string_view registry_fts_create_sql() {
  return kFtsTable;
}

// Swaps only the table name: for "x" the result starts "CREATE VIRTUAL TABLE IF NOT EXISTS x USING
// fts5(". The spaces are part of the search text so that just the whole name matches.
std::string registry_fts_create_sql(std::string_view table) {
  std::string sql(kFtsTable);
  constexpr std::string_view name = " registry_fts ";
  sql.replace(sql.find(name), name.size(), fmt::format(" {} ", table));
  return sql;
}

std::string_view photo_facts_create_sql() {
  return kPhotoFactsTable;
}

// Copies each item's rowid to its search row. An item whose three texts are all NULL gets no row;
// if just one is set, the other two are stored as empty strings.
std::string registry_fts_fill_sql(std::string_view fts, std::string_view items) {
  return fmt::format(kSearchFillTemplate, fts, items);
}

std::string_view registry_fts_rowids_mark_sql() {
  return kSearchRowidsMark;
}

// For "t" and false this gives "CREATE TABLE t (" followed by the column list. The name goes into
// the SQL unquoted, so it must be a plain identifier.
std::string registry_items_create_sql(std::string_view table, bool if_not_exists) {
  return fmt::format("CREATE TABLE {}{} {}", if_not_exists ? "IF NOT EXISTS " : "", table,
                     item_columns_sql());
}

// Holds the connection lock for the whole run, so the caller must not hold it already: the mutex
// is not recursive. `failure_kind` is set on success and failure alike. The opener keeps the file
// when it is busy and moves it aside for other kinds.
Result<> init_schema(RegistryIndex& index, const IdentitySource& identities, FailureKind& failure_kind) {
  auto lock = index.lock();
  Steps steps(lock.db());
  auto r = run_steps(steps, lock.db(), index, identities);
  failure_kind = r ? FailureKind::none : steps.kind();
  // Some errors, such as a failed bind, do not pass through `steps`; they become `other`, so that
  // a failed run does not report `none`.
  if (!r && failure_kind == FailureKind::none) failure_kind = FailureKind::other;
  return r;
}

}  // namespace tavrin::services
