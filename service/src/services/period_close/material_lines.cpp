/*
 * Stores each material line as a frontmatter file and merges new values into what the file already
 * holds, with a lock around the read, the merge and the write. The file name comes from the slug
 * of the line key, while the key itself is kept in the frontmatter. The duplicate search reads
 * those files back, compares date and amount, and treats whatever it cannot use as no match.
 */
#include "services/period_close/material_lines.h"

#include <cmath>
#include <system_error>

#include "decisions/money_round/slugify_ascii.h"
#include "services/period_close/period_close_files.h"
#include "text/trim.h"
#include "utils/files/note_write_lock.h"

namespace tavrin::services::period_close {

namespace fs = std::filesystem;

namespace {

// Written as the whole body on each upsert, so only frontmatter carries over from one write to the
// next.
constexpr std::string_view kLineBody = "Bookkeeping line item (managed by the period-close workflow).";
// Amounts closer than this are the same amount.
constexpr double kSameAmount = 0.005;

// YAML reads "amount: 100" as an integer and "99.5" as a double, so all three number types are
// accepted. A quoted '100' is a string and gives none.
std::optional<double> number_value(const codec::YamlMapping& m, std::string_view key) {
  const codec::YamlValue* v = frontmatter_value(m, key);
  if (!v) return std::nullopt;
  if (auto* d = v->get<double>()) return *d;
  if (auto* i = v->get<std::int64_t>()) return static_cast<double>(*i);
  if (auto* u = v->get<std::uint64_t>()) return static_cast<double>(*u);
  return std::nullopt;
}

}  // namespace

// Both separators count on every platform: " a/b/ " is trimmed to "a/b/", loses its last slash and
// gives "b"; "C:\docs\a.pdf\" gives "a.pdf".
std::string staged_file_name(std::string_view staged_as) {
  std::string_view s = text::trim(staged_as);
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
  const auto cut = s.find_last_of("/\\");
  const std::string_view part = cut == std::string_view::npos ? s : s.substr(cut + 1);
  // For "/" nothing is left after the slashes go, so the untrimmed input comes back instead of an
  // empty name.
  return std::string(part.empty() ? staged_as : part);
}

fs::path material_line_path(const fs::path& vault, const std::optional<std::string>& books,
                            std::string_view period, std::string_view line_key) {
  // The line key is not covered by check_period_and_books; the slug turns it into a file name, so
  // "2026-05:BANK:txn-8841" becomes "2026-05-bank-txn-8841.md".
  return bookkeeping_dir(vault, books, period) / "items" / (decisions::slugify_ascii(line_key) + ".md");
}

Result<fs::path> upsert_period_close_materials(const fs::path& vault, const std::optional<std::string>& books,
                                               std::string_view period, std::string_view line_key,
                                               const MaterialLine& line) {
  if (auto ok = check_period_and_books(books, period, true); !ok) return fail(std::move(ok.error()));
  fs::path path = material_line_path(vault, books, period, line_key);
  // Covers the read as well as the write, so a second upsert that takes the lock merges into this
  // one's result.
  utils::NoteWriteLock lock(path);
  // A missing file reads as an empty mapping, so a first write and a later merge run the same
  // code.
  codec::YamlMapping m = read_period_close_run_file(path);
  m.set("line_key", line_key);
  // Only the stored key follows line.period; the folder always comes from the `period` argument.
  m.set("period", line.period ? std::string_view(*line.period) : period);
  // Writes only values that were given. In a new file the order of the calls below is the order of
  // the keys, so moving one changes the layout.
  auto text = [&m](std::string_view key, const std::optional<std::string>& value) {
    if (value) m.set(key, *value);
  };
  text("kind", line.kind);
  if (line.sort_order) m.set("sort_order", *line.sort_order);
  text("date", line.date);
  text("vendor", line.vendor);
  if (line.amount) m.set("amount", *line.amount);
  text("currency", line.currency);
  text("category", line.category);
  text("receipt_path", line.receipt_path);
  if (line.staged_as) m.set("staged_as", staged_file_name(*line.staged_as));
  text("confidence", line.confidence);
  text("status", line.status);
  text("question_slug", line.question_slug);
  text("why", line.why);
  text("photo_uuid", line.photo_uuid);
  text("label", line.label);
  text("source", line.source);
  text("detail", line.detail);
  text("instrument", line.instrument);
  text("allocation", line.allocation);
  // Comes after the caller's status has been merged, so the default applies only when neither the
  // caller nor the file has one.
  if (!m.find("status")) m.set("status", "skeleton");
  m.set("updated_at", period_close_now());
  if (auto written = write_frontmatter_file(path, m, kLineBody); !written)
    return fail(std::move(written.error()));
  return path;
}

std::vector<std::string> find_possible_duplicate_lines(const fs::path& vault, std::string_view period,
                                                       std::string_view line_key,
                                                       const std::optional<std::string>& date,
                                                       std::optional<double> amount) {
  std::vector<std::string> out;
  // This is only a warning aid, so a bad period gives an empty list rather than an error. The
  // period must pass before it is used in a path.
  if (!date || !amount || !check_period_and_books(std::nullopt, period, true)) return out;
  std::error_code ec;
  // A missing folder sets ec, and the loop then does not run at all.
  fs::directory_iterator it(bookkeeping_dir(vault, std::nullopt, period) / "items", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".md") continue;
    const codec::YamlMapping m = read_period_close_run_file(it->path());
    const std::string* key = frontmatter_string(m, "line_key");
    // Skipping the line's own key keeps a line that is already stored from being reported as its
    // own copy.
    if (!key || key->empty() || *key == line_key) continue;
    if (frontmatter_string_is(m, "kind", "deliverable") || frontmatter_string_is(m, "status", "excluded"))
      continue;
    if (!frontmatter_string_is(m, "date", *date)) continue;
    const auto stored = number_value(m, "amount");
    // Against 100, a stored 100.004 differs by 0.004 and matches, while 100.01 differs by 0.01 and
    // does not.
    if (stored && std::fabs(*stored - *amount) < kSameAmount) out.push_back(*key);
  }
  return out;
}

}  // namespace tavrin::services::period_close
