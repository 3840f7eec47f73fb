/*
 * Turns bookkeeping notes into rows of period_close_runs and period_close_materials, and routes
 * watched file changes to these or to the entity operations. A note's frontmatter is read first,
 * the set of books is taken from its path, and its `kind` then decides which of the two tables
 * gets the row. Amounts written as text are normalised to a plain decimal on the way. The write
 * functions expect a connection whose lock is already held; the registry_ functions take that lock
 * themselves. Deleting works from the path alone, since the file may be gone.
 */
#include "services/registry_index/store/period_close.h"

#include <cstdlib>
#include <vector>

#include "base/log.h"
#include "decisions/money_round/set_note.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/entities.h"
#include "services/registry_index/store/entities_note.h"
#include "services/registry_index/store/item_writes.h"
#include "text/trim.h"
#include "utils/files/path_inside.h"
#include "utils/sqlite/statement.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

using codec::YamlValue;
using utils::sqlite::Connection;

// A decimal number with an optional sign and an optional point, nothing else.
std::optional<double> parse_decimal(const std::string& s) {
  // The scan comes before strtod because strtod alone would accept "1e5", "inf" or "12abc" and
  // stop where it likes. "-.5" and "5." pass; "1-2" and "1.2.3" do not.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool seen_digit = false, seen_point = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      seen_digit = true;
    } else if (s[i] == '.' && !seen_point) {
      seen_point = true;
    } else {
      return std::nullopt;
    }
  }
  // Refuses a lone "-" or ".", which the scan lets through.
  if (!seen_digit) return std::nullopt;
  return std::strtod(s.c_str(), nullptr);
}

std::string without(std::string_view s, char drop) {
  std::string out;
  for (char c : s)
    if (c != drop) out += c;
  return out;
}

// A value YAML already read as a number is taken as it is; the separator rules apply only to text.
// Any other kind of value gives none, and the column becomes NULL.
std::optional<double> note_amount(const YamlValue& front) {
  auto* v = note_key(front, "amount");
  if (!v) return std::nullopt;
  if (auto* d = v->get<double>()) return *d;
  if (auto* i = v->get<std::int64_t>()) return static_cast<double>(*i);
  if (auto* u = v->get<std::uint64_t>()) return static_cast<double>(*u);
  if (auto* s = v->get<std::string>()) return parse_amount_text(*s);
  return std::nullopt;
}

// Binds the values to consecutive parameters starting at `first`, so their order must match the
// column list of the statement. An absent value is stored as NULL.
Result<> bind_all(utils::sqlite::Statement& st, int first,
                  const std::vector<std::optional<std::string>>& values) {
  int i = first;
  for (const auto& v : values) {
    if (auto r = st.bind(i++, v); !r) return r;
  }
  return {};
}

Result<> write_run(Connection& db, const YamlValue& front, const std::filesystem::path& path,
                   const std::string& books) {
  std::string period;
  // A `period` key wins even when its text is empty, and the note then gets no row. Only without a
  // usable key does the folder name count: ".../2026-05/run.md" gives "2026-05".
  if (auto p = note_text(front, "period")) {
    period = *p;
  } else if (path.has_parent_path()) {
    period = path_text(path.parent_path().filename());
  }
  if (period.empty()) return {};
  auto st = db.prepare_cached(
      "INSERT OR REPLACE INTO period_close_runs (books, period, phase, steps, current_activity, status, "
      "accountant, "
      "started_at, updated_at, file_path, closed_via, interruptions) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  if (!st) return fail(st.error());
  // Each bind runs only if the one before succeeded, so `ok` holds the first error. The list below
  // fills parameters 3 to 9, the path is 10 and the last two are 11 and 12.
  Result<> ok = st->bind_text(1, books);
  if (ok) ok = st->bind_text(2, period);
  if (ok) {
    ok = bind_all(*st, 3,
                  {note_text(front, "phase"), note_text(front, "steps"), note_text(front, "current_activity"),
                   note_text(front, "status"), note_text(front, "accountant"), note_text(front, "started_at"),
                   note_text(front, "updated_at")});
  }
  if (ok) ok = st->bind_text(10, path_text(path));
  if (ok) ok = bind_all(*st, 11, {note_text(front, "closed_via"), note_text(front, "interruptions")});
  if (!ok) return ok;
  return st->run();
}

Result<> write_material(Connection& db, const YamlValue& front, const std::filesystem::path& path,
                        const std::string& books) {
  auto line_key = note_text(front, "line_key");
  // A note without a line key is no material row. That counts as success, so the watcher logs no
  // warning for it.
  if (!line_key || line_key->empty()) return {};
  auto st = db.prepare_cached(
      "INSERT OR REPLACE INTO period_close_materials (line_key, books, period, kind, sort_order, date, "
      "vendor, "
      "amount, currency, category, receipt_path, staged_as, confidence, status, question_slug, label, "
      "source, "
      "detail, why, photo_uuid, instrument, allocation, updated_at, file_path) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, "
      "?21, "
      "?22, ?23, ?24)");
  if (!st) return fail(st.error());
  Result<> ok = st->bind_text(1, *line_key);
  if (ok) ok = st->bind_text(2, books);
  if (ok) ok = bind_all(*st, 3, {note_text(front, "period"), note_text(front, "kind")});
  // A missing or non-integer sort_order, such as 1.5, is stored as 0 and not as NULL.
  if (ok) ok = st->bind_int64(5, note_int(front, "sort_order").value_or(0));
  if (ok) ok = bind_all(*st, 6, {note_text(front, "date"), note_text(front, "vendor")});
  if (ok) ok = st->bind(8, note_amount(front));
  if (ok) {
    // These fifteen keys fill parameters 9 to 23, just before the path at 24. A key added or moved
    // here must be added or moved in the SQL as well.
    std::vector<std::optional<std::string>> rest;
    for (auto key :
         {"currency", "category", "receipt_path", "staged_as", "confidence", "status", "question_slug",
          "label", "source", "detail", "why", "photo_uuid", "instrument", "allocation", "updated_at"}) {
      rest.push_back(note_text(front, key));
    }
    ok = bind_all(*st, 9, rest);
  }
  if (ok) ok = st->bind_text(24, path_text(path));
  if (!ok) return ok;
  return st->run();
}

}  // namespace

std::string books_from_path(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  for (const auto& c : path) parts.push_back(path_text(c));
  // Walks from the end so that the innermost "bookkeeping" decides:
  // "bookkeeping/old/bookkeeping/new/2026/run.md" gives "new". The test in the loop header runs
  // before the decrement, which keeps the unsigned index from wrapping.
  for (std::size_t i = parts.size(); i-- > 0;) {
    if (parts[i] != "bookkeeping") continue;
    // Any component that is not a period name is returned, even a file lying directly in the
    // folder: "bookkeeping/loose.md" gives "loose.md".
    if (i + 1 >= parts.size() || decisions::looks_like_period(parts[i + 1])) return "";
    return parts[i + 1];
  }
  return "";
}

std::optional<double> parse_amount_text(std::string_view text) {
  auto trimmed = text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  // Drops currency signs, letters and inner spaces: "1 234,50 kr" becomes "1234,50".
  std::string s;
  for (char c : trimmed)
    if ((c >= '0' && c <= '9') || c == '+' || c == ',' || c == '-' || c == '.') s += c;
  if (s.empty()) return std::nullopt;
  const auto n = s.size();
  const auto d = s.rfind('.');
  const auto c = s.rfind(',');
  const bool has_dot = d != std::string::npos, has_comma = c != std::string::npos;
  // With both separators present the later one is the decimal mark: "1.234,50" and "$1,234.50"
  // both end as "1234.50".
  if (has_dot && has_comma) {
    if (c > d) {
      s = without(s, '.');
      for (auto& ch : s)
        if (ch == ',') ch = '.';
    } else {
      s = without(s, ',');
    }
  } else if (has_comma) {
    // n - c counts the comma and what follows it. One or two digits after it make a fraction, so
    // "12,5" is 12.5; otherwise commas group thousands, so "1,234" (n = 5, c = 1) is 1234.
    if (n - c == 2 || n - c == 3) {
      for (auto& ch : s)
        if (ch == ',') ch = '.';
    } else {
      s = without(s, ',');
    }
  } else if (has_dot && n - d == 4 && s.find('.') == d && n >= 5 && s.find_first_not_of("+-0") < d) {
    // A group of thousands never follows a bare zero: 0.234 is a fraction, 1.234 is 1234.
    s = without(s, '.');
  }
  // Text that is still no single number ends here as none. "1.234.567" keeps both points, because
  // its first and last point differ, and is refused at the second.
  return parse_decimal(s);
}

Result<> index_period_close_file(Connection& db, const std::filesystem::path& path) {
  auto front = read_note_frontmatter(path, "read period-close file ", "parse frontmatter ");
  if (!front) return fail(std::move(front.error()));
  // The books come from the path alone; a frontmatter key cannot set them.
  const auto books = books_from_path(path);
  // A note with another kind, or with none, is treated as a material note.
  if (note_text(*front, "kind") == "period_close_run") return write_run(db, *front, path, books);
  return write_material(db, *front, path, books);
}

Result<> registry_upsert_period_close_file(const RegistryIndex& index, const std::filesystem::path& path) {
  auto lock = index.lock();
  return index_period_close_file(lock.db(), path);
}

Result<> registry_delete_period_close_file(const RegistryIndex& index, const std::filesystem::path& path) {
  auto lock = index.lock();
  const auto key = path_text(path);
  // A removed note can no longer say which kind it was, so both tables are cleared of its path.
  if (auto r = delete_by_path(lock.db(), "period_close_runs", key); !r) return r;
  return delete_by_path(lock.db(), "period_close_materials", key);
}

WatchedChangeFlags apply_watched_changes(std::span<const std::filesystem::path> changed,
                                         std::span<const std::filesystem::path> removed,
                                         const std::optional<std::filesystem::path>& bookkeeping_dir,
                                         const RegistryIndex& index) {
  WatchedChangeFlags flags;
  // Without a bookkeeping folder no path counts as books, and each one goes to the entity
  // operations.
  auto is_books = [&](const std::filesystem::path& p) {
    return bookkeeping_dir && utils::path_inside(p, *bookkeeping_dir);
  };
  // Changes are applied before removals, so a path in both lists ends up removed.
  for (const auto& p : changed) {
    Result<> r;
    if (is_books(p)) {
      // Set before the write and kept when it fails: the flag tells that such a path was seen, not
      // that a row changed.
      flags.period_close = true;
      r = registry_upsert_period_close_file(index, p);
    } else {
      flags.entities = true;
      r = registry_upsert_entity(index, p);
    }
    if (!r) TV_WARN(kLog, "Watcher: failed to index {}: {}", path_text(p), r.error().to_string());
  }
  for (const auto& p : removed) {
    Result<> r;
    if (is_books(p)) {
      flags.period_close = true;
      r = registry_delete_period_close_file(index, p);
    } else {
      flags.entities = true;
      r = registry_delete_entity(index, p);
    }
    if (!r) TV_WARN(kLog, "Watcher: failed to remove {}: {}", path_text(p), r.error().to_string());
  }
  return flags;
}

}  // namespace tavrin::services
