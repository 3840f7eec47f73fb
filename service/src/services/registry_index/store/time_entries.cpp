/*
 * Turns the entries arrays of data.json time logs into registry_items rows, one per array element,
 * keyed by file path plus #entry- and a number. A full rebuild calls read_time_logs, which needs
 * no database, and hands the result to insert_time_entries_bulk, which fills registry_items_new. A
 * change to one file goes through registry_update_time_entries, which replaces that file's rows in
 * the live table under the index lock. Both ways share the parser and bind_entry, so their columns
 * agree. A row that cannot be inserted is logged and skipped, while a statement that cannot be
 * prepared ends the call with an error.
 */
#include "services/registry_index/store/time_entries.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "codec/json_read.h"
#include "services/registry_index/rebuild/parallel_map.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "time/duration_text.h"
#include "utils/files/file_io.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

using utils::sqlite::Connection;
using Clock = std::chrono::steady_clock;

struct ParsedEntry {
  std::optional<std::int64_t> captured_at;
  std::string file_path, item_type, client, project, category, text, log_name;
  double hours = 0;
};

// A missing key and a value of another type both give an empty string; converting a number or null
// to a string here would throw.
std::string text_of(const nlohmann::json& e, const char* key) {
  auto it = e.find(key);
  return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string log_name_of(const std::filesystem::path& path) {
  auto name = path.parent_path().filename();
  if (name.empty()) return "unknown";
  auto text = path_text(name);
  return text.find("\xEF\xBF\xBD") == std::string::npos ? text : "unknown";
}

Result<nlohmann::json> read_json(const std::filesystem::path& path) {
  auto text = utils::file_io::read_text(path);
  if (!text) return fail(text.error().flattened(fmt::format("cannot read {}", path_text(path))));
  auto doc = codec::parse_json(*text);
  if (!doc) return fail(fmt::format("{} is not valid JSON", path_text(path)));
  return doc;
}

// The entries of one parsed data file, in array order.
std::vector<ParsedEntry> entries_of(const nlohmann::json& doc, const std::filesystem::path& path) {
  std::vector<ParsedEntry> out;
  std::string item_type = "time_entry";
  if (doc.is_object()) {
    auto meta = doc.find("metadata");
    if (meta != doc.end() && meta->is_object()) {
      auto t = meta->find("itemType");
      if (t != meta->end() && t->is_string()) item_type = t->get<std::string>();
    }
  }
  const bool breadcrumb = item_type == "breadcrumb";
  auto arr = doc.is_object() ? doc.find("entries") : doc.end();
  // A document without an entries array counts as empty, not as an error, so updating such a file
  // removes its old rows.
  if (!doc.is_object() || arr == doc.end() || !arr->is_array()) return out;
  const auto base = path_text(path) + "#entry-";
  const auto log_name = log_name_of(path);
  std::size_t n = 0;
  for (const auto& e : *arr) {
    ParsedEntry p;
    // The number advances for elements that are not objects too, and those still get a row, so the
    // key suffix is the position in the array.
    p.file_path = base + std::to_string(n++);
    p.item_type = item_type;
    p.log_name = log_name;
    if (!e.is_object()) {
      out.push_back(std::move(p));
      continue;
    }
    auto ts = e.find("ts");
    if (ts != e.end() && ts->is_number_integer()) {
      // Non-negative JSON integers are held as unsigned. One above 9223372036854775807 leaves
      // captured_at empty, where a plain cast would turn it negative.
      if (ts->is_number_unsigned()) {
        auto u = ts->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          p.captured_at = static_cast<std::int64_t>(u);
      } else {
        p.captured_at = ts->get<std::int64_t>();
      }
    }
    // Breadcrumb files reuse the client and project columns for source and source_detail, and
    // leave the category empty.
    p.client = text_of(e, breadcrumb ? "source" : "client");
    p.project = text_of(e, breadcrumb ? "source_detail" : "project");
    p.category = breadcrumb ? std::string() : text_of(e, "category");
    p.text = text_of(e, "text");
    auto h = e.find("hours");
    if (h != e.end() && h->is_number()) p.hours = h->get<double>();
    out.push_back(std::move(p));
  }
  return out;
}

// No source, a failing source and a list without a usable identity all lead to the same result:
// rows are written without an owner.
std::optional<std::string> owner_of(const IdentitySource& identities) {
  if (!identities) return std::nullopt;
  auto list = identities();
  return list ? owner_identity_id(*list) : std::nullopt;
}

// Binds the twelve (bulk, with file_mtime) or eleven (per-file) columns of a time-entry row.
// The texts are bound without a copy: `e` and `owner` outlive the statement's run.
Result<> bind_entry(utils::sqlite::Statement& st, const ParsedEntry& e, bool with_mtime,
                    const std::optional<std::string>& owner) {
  // The order must match the column lists of both INSERT statements. After a failed bind the rest
  // are skipped and its error is returned. The owner's position shifts: 12 with file_mtime, 11
  // without.
  int i = 0;
  Result<> ok = st.bind_borrowed_text(++i, e.file_path);
  if (ok) ok = st.bind_borrowed_text(++i, e.item_type);
  if (ok) ok = st.bind(++i, e.captured_at);
  if (ok) ok = st.bind_borrowed_text(++i, "done");
  if (ok) ok = st.bind_borrowed_text(++i, e.client);
  if (ok) ok = st.bind_borrowed_text(++i, e.project);
  if (ok) ok = st.bind_borrowed_text(++i, e.category);
  if (ok) ok = st.bind_double(++i, e.hours);
  if (ok) ok = st.bind_borrowed_text(++i, e.text);
  if (ok) ok = st.bind_borrowed_text(++i, e.log_name);
  // file_mtime gets the entry's captured_at, or 0 without one, not the time of the file on disk.
  if (ok && with_mtime) ok = st.bind_int64(++i, e.captured_at.value_or(0));
  if (ok) ok = st.bind_borrowed(++i, owner);
  return ok;
}

// A missing folder gives an empty list, and an error during the walk ends it with the files found
// so far.
std::vector<std::filesystem::path> data_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(
      folder, std::filesystem::directory_options::skip_permission_denied, ec);
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Kept apart from ec, so a failed check on one file skips that file and does not end the walk.
    std::error_code fec;
    if (it->path().filename() == "data.json" && it->is_regular_file(fec)) out.push_back(it->path());
  }
  return out;
}

}  // namespace

// Holds ParsedEntry, which is local to this source file, so the type is completed here and its
// deleter has to be defined here as well.
struct TimeLogRead {
  std::size_t files = 0;
  std::vector<std::vector<ParsedEntry>> per_file;
  Clock::duration collect{}, parse{};
};

void TimeLogReadDeleter::operator()(TimeLogRead* read) const {
  delete read;
}

TimeLogReadPtr read_time_logs(const std::filesystem::path& folder) {
  TimeLogReadPtr read(new TimeLogRead);
  const auto start = Clock::now();
  auto files = data_files(folder);
  read->files = files.size();
  const auto parse_start = Clock::now();
  read->collect = parse_start - start;
  // Two threads: the rebuild's note parse, running meanwhile, has the other cores.
  const std::size_t per_thread = std::max<std::size_t>(files.size(), 1);
  read->per_file = parallel_map(
      files,
      [](const std::filesystem::path& p) {
        // A file that cannot be read or parsed contributes no entries and does not stop the
        // rebuild; it still counts in files.
        auto doc = read_json(p);
        return doc ? entries_of(*doc, p) : std::vector<ParsedEntry>{};
      },
      per_thread);
  read->parse = Clock::now() - parse_start;
  return read;
}

Result<std::int64_t> insert_time_entries_bulk(Connection& db, TimeLogReadPtr read,
                                              const IdentitySource& identities,
                                              const IndexProgress& progress) {
  // Moved back by the time already spent in read_time_logs: 2 s of collecting and 3 s of parsing
  // put the start 5 s before now. A wait between the two calls is left out.
  const auto start = Clock::now() - read->collect - read->parse;
  TV_INFO(kLog, "Collecting time log files...");
  TV_INFO(kLog, "Found {} time log files to parse", read->files);
  TV_INFO(kLog, "Parsing time log files in parallel...");
  const auto& per_file = read->per_file;
  std::size_t total = 0;
  for (const auto& f : per_file) total += f.size();
  TV_INFO(kLog, "Parsed {} time entries from {} files in {}", total, read->files,
          timefmt::duration_text(read->parse));
  TV_INFO(kLog, "\nInserting {} time entries...", total);
  const auto insert_start = Clock::now();
  const auto owner = owner_of(identities);
  auto st = db.prepare(
      "INSERT INTO registry_items_new (file_path, item_type, captured_at, status, time_client, "
      "time_project, time_category, time_hours, time_text, time_log_name, file_mtime, identity_id) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  if (!st) return fail(st.error());
  std::int64_t count = 0;
  std::size_t seen = 0;
  unsigned last_pct = 0;
  for (const auto& file : per_file) {
    for (const auto& e : file) {
      auto r = bind_entry(*st, e, true, owner);
      if (r) r = st->run();
      st->reset();
      if (r)
        ++count;
      else
        TV_WARN(kLog, "Failed to index time entry {}: {}", e.file_path, r.error().to_string());
      ++seen;
      const auto pct = static_cast<unsigned>(static_cast<std::uint64_t>(count) * 100 / total);
      if (pct != last_pct) {
        last_pct = pct;
        // Maps the percentage onto 70 to 93 of the overall progress: 50 gives 70 + 11 = 81.
        // Reporting on a changed percentage limits this to 100 calls at most.
        if (progress)
          progress(70 + pct * 23 / 100, fmt::format("Indexing time entries... {}/{}", count, total));
      }
      if (count > 0 && count % 50000 == 0 && r) TV_INFO(kLog, "\tInserted {}/{} time entries", count, total);
    }
  }
  st = fail("released");
  TV_INFO(kLog, "Time entry insert complete: {} entries in {}", count,
          timefmt::duration_text(Clock::now() - insert_start));
  TV_INFO(kLog, "Time entries indexed in {} total", timefmt::duration_text(Clock::now() - start));
  return count;
}

// When given, touched receives the timestamps of removed and inserted rows, possibly with repeats.
// A failure in a later batch leaves the earlier batches committed.
Result<std::int64_t> registry_update_time_entries(const RegistryIndex& index,
                                                  const std::filesystem::path& path,
                                                  const IdentitySource& identities,
                                                  std::vector<std::int64_t>* touched) {
  const auto key = path_text(path);
  const auto log_name = log_name_of(path);
  // Read and parsed before the lock is taken: a slow or odd file must not stall every reader of
  // the index.
  // A file that is gone has no entries left: its rows are removed.
  std::vector<ParsedEntry> entries;
  if (utils::file_io::entry_exists(path)) {
    auto doc = read_json(path);
    // Returning here, before anything is deleted, keeps the rows of a file that is present but
    // unreadable or invalid.
    if (!doc) return fail(doc.error());
    entries = entries_of(*doc, path);
  }
  std::string item_type = "time_entry";
  if (!entries.empty()) item_type = entries.front().item_type;
  const auto owner = owner_of(identities);
  TV_DEBUG(kLog, "Updating {} from {} (time_log: {})", item_type, key, log_name);
  // The old rows go with the first batch; a large file is inserted in batches, each in its own
  // transaction, so other users of the index get turns in between.
  constexpr std::size_t kBatch = 5000;
  std::int64_t count = 0;
  std::size_t next = 0;
  // The body runs once even with no entries, as the delete happens in it. With 12000 entries it
  // runs for 5000, 5000 and 2000, and between runs readers can see part of the file.
  do {
    auto lock = index.lock();
    auto& db = lock.db();
    auto sp = utils::sqlite::Savepoint::begin(db);
    if (!sp) return fail(sp.error());
    if (next == 0) {
      // Byte-exact prefix match: paths are case-sensitive here, and "%" or "_" in a folder name
      // must not reach another file's rows.
      if (touched) {
        auto old = db.prepare(
            "SELECT captured_at FROM registry_items WHERE substr(file_path, 1, length(?1)) = ?1 "
            "AND captured_at IS NOT NULL");
        if (!old) return fail(old.error());
        if (auto r = old->bind_text(1, key + "#entry-"); !r) return fail(r.error());
        for (;;) {
          auto row = old->step();
          if (!row) return fail(row.error());
          if (!*row) break;
          if (auto at = old->int64(0)) touched->push_back(*at);
        }
      }
      // The new rows reuse the same keys, so the old ones must go first. The #entry- ending keeps
      // the prefix from matching a longer file name such as data.json2.
      auto del = db.prepare("DELETE FROM registry_items WHERE substr(file_path, 1, length(?1)) = ?1");
      if (!del) return fail(del.error());
      if (auto r = del->bind_text(1, key + "#entry-"); !r) return fail(r.error());
      if (auto r = del->run(); !r) return fail(r.error());
    }
    auto st = db.prepare(
        "INSERT INTO registry_items (file_path, item_type, captured_at, status, time_client, "
        "time_project, time_category, time_hours, time_text, time_log_name, identity_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    if (!st) return fail(st.error());
    const std::size_t end = std::min(entries.size(), next + kBatch);
    for (; next < end; ++next) {
      const auto& e = entries[next];
      auto r = bind_entry(*st, e, false, owner);
      if (r) r = st->run();
      st->reset();
      if (r)
        ++count;
      else
        TV_WARN(kLog, "Failed to insert {} {}: {}", item_type, e.file_path, r.error().to_string());
      if (r && touched && e.captured_at) touched->push_back(*e.captured_at);
    }
    // Replacing the Result destroys the statement before the savepoint is committed.
    st = fail("released");
    if (auto r = sp->commit(); !r) return fail(r.error());
  } while (next < entries.size());
  TV_INFO(kLog, "Updated {} {} from {} (time_log: {})", count, item_type, key, log_name);
  // The batch locks ended with the loop body, so the lock is taken again. SQLite cannot checkpoint
  // inside a write transaction of the same connection, hence the place after the last commit.
  auto lock = index.lock();
  wal_checkpoint(lock.db());
  return count;
}

}  // namespace tavrin::services
