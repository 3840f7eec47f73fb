/*
 * Reads sets of books from two places: small Markdown files in the vault, and the period-close
 * table of an SQLite index. The file side scans lines for two keys, and the folder listing reuses
 * that scan to get names. The index side opens a new read-only connection for each public call and
 * hands it to private helpers that run the SQL. Failures turn into empty or shortened results, so
 * callers cannot tell a missing index from one without runs.
 */
#include "vault/books.h"

#include <array>
#include <system_error>

#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"
#include "vault/index_access.h"

namespace tavrin::desktop::vault {

namespace fs = std::filesystem;

namespace {

// A books file is a few lines; anything near this is not one.
constexpr std::size_t kBooksFileLimit = std::size_t{1} << 20;

constexpr std::string_view kRunsOfBooks =
    "SELECT period, status, updated_at FROM period_close_runs WHERE books = ?1";
constexpr std::string_view kRunBooks = "SELECT DISTINCT books FROM period_close_runs";

// Folds "no cache folder" and "could not be opened" into one empty result; the error text is
// dropped here.
std::optional<Connection> open_vault_index(const fs::path& vault,
                                           std::chrono::milliseconds busy_timeout = kIndexBusyTimeout) {
  auto path = gui_registry_index_path(vault);
  if (!path) return std::nullopt;
  auto db = open_index_file_read_only(*path, busy_timeout);
  if (!db) return std::nullopt;
  return std::move(*db);
}

std::vector<PeriodCloseRun> runs_of(Connection& db, std::string_view books) {
  std::vector<PeriodCloseRun> out;
  const std::array<SqlParam, 1> params{std::string(books)};
  // A failed step ends the list with the runs read so far.
  (void)query_each_row(db, kRunsOfBooks, params, [&](const Statement& row) -> Result<void> {
    // An unreadable period becomes "" and is skipped, and returning success moves on to the next
    // row. For the other two columns an unreadable value ends up the same as NULL.
    PeriodCloseRun run;
    run.period = column_text(row, 0).value_or(std::string());
    if (run.period.empty()) return {};
    run.status = column_opt_text(row, 1).value_or(std::nullopt);
    run.updated_at = column_opt_text(row, 2).value_or(std::nullopt);
    out.push_back(std::move(run));
    return {};
  });
  return out;
}

// Unlike runs_of, a query that fails midway gives an empty list, not the names read so far. A
// single unreadable name is just passed over.
std::vector<std::string> books_of(Connection& db) {
  std::vector<std::string> out;
  auto ran = query_each_row(db, kRunBooks, {}, [&](const Statement& row) -> Result<void> {
    if (auto books = column_opt_text(row, 0)) out.push_back(books->value_or(std::string()));
    return {};
  });
  if (!ran) return {};
  return out;
}

}  // namespace

BooksFile read_books_file(const fs::path& vault, std::string_view key) {
  BooksFile out;
  // The suffix is appended, not set as an extension, so a key with a dot keeps it: "a.b" reads
  // "a.b.md", which matches the stem the folder listing takes from that file.
  auto text = utils::file_io::read_text_beneath(
      vault, fs::path("Notes") / "bookkeeping" / "books" / (std::string(key) + ".md"), kBooksFileLimit);
  if (!text) return out;
  bool name_seen = false, recipient_seen = false;
  std::string_view rest = *text;
  // Stops as soon as both keys are found. Front matter marks have no meaning here, so a key line
  // counts wherever it stands in the file.
  while (!rest.empty() && !(name_seen && recipient_seen)) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without a line feed, `end` is npos: the line is then the whole remainder, and the rest is
    // emptied so that the loop ends.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!name_seen && line.starts_with("name:")) {
      // Marked as seen before the value is checked, so a blank first "name:" line leaves the name
      // unset and a later one cannot fill it.
      name_seen = true;
      const std::string_view value = text::trim(line.substr(5));
      if (!value.empty()) out.name = std::string(value);
    } else if (!recipient_seen && line.starts_with("recipient:")) {
      recipient_seen = true;
      out.recipient = std::string(text::trim(line.substr(10)));
    }
  }
  return out;
}

std::optional<std::string> book_display_name(const fs::path& vault, std::string_view key) {
  return read_books_file(vault, key).name;
}

std::vector<BookListing> list_bookkeeping_books(const fs::path& vault) {
  std::vector<BookListing> out;
  std::error_code ec;
  // With `ec` passed, a missing folder gives an end iterator instead of an exception, and an error
  // while stepping ends the list with the entries found so far.
  fs::directory_iterator it(vault / "Notes" / "bookkeeping" / "books", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& entry = it->path();
    if (entry.extension() != ".md") continue;
    const std::string stem = entry.stem().string();
    if (!text::is_valid_utf8(stem)) continue;
    if (auto name = book_display_name(vault, stem)) out.push_back({stem, std::move(*name)});
  }
  return out;
}

std::vector<PeriodCloseRun> period_close_runs_for_books(const fs::path& vault, std::string_view books) {
  auto db = open_vault_index(vault);
  if (!db) return {};
  return runs_of(*db, books);
}

std::vector<PeriodCloseRun> period_close_runs_for_books(const fs::path& vault, std::string_view books,
                                                        std::chrono::milliseconds busy_timeout) {
  auto db = open_vault_index(vault, busy_timeout);
  if (!db) return {};
  return runs_of(*db, books);
}

std::vector<std::string> list_period_close_books(const fs::path& vault) {
  auto db = open_vault_index(vault);
  if (!db) return {};
  return books_of(*db);
}

std::vector<std::string> all_run_periods(const fs::path& vault) {
  auto db = open_vault_index(vault);
  if (!db) return {};
  std::vector<std::string> out;
  // The names are read in full before the runs of each are queried on the same connection. runs_of
  // has dropped empty periods already; the trim here also drops those made of whitespace, but the
  // kept text is not trimmed.
  for (const std::string& books : books_of(*db))
    for (PeriodCloseRun& run : runs_of(*db, books))
      if (!text::trim(run.period).empty()) out.push_back(std::move(run.period));
  return out;
}

}  // namespace tavrin::desktop::vault
