// The sets of books of the bookkeeping edition: the books files in the vault
// (Notes/bookkeeping/books/<key>.md) and the period-close runs the service indexed. Every reader
// is best-effort: a missing folder, file or index gives an empty result, never an error.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::desktop::vault {

// What the period screens take from one books file.
struct BooksFile {
  // The first "name:" line's value, trimmed; none when that value is blank or there is no such line.
  std::optional<std::string> name;
  // The first "recipient:" line's value, trimmed; "" without one.
  std::string recipient;
};
// Reads <vault>/Notes/bookkeeping/books/<key>.md without passing through a link; an unreadable
// file gives the empty record. Lines split at line feeds (a CR before one dropped); a key line
// must start the line, in lower case.
BooksFile read_books_file(const std::filesystem::path& vault, std::string_view key);

std::optional<std::string> book_display_name(const std::filesystem::path& vault, std::string_view key);

struct BookListing {
  std::string key;
  std::string name;
};
// The books files with a name, in the folder listing's order; only entries whose extension is
// exactly ".md".
std::vector<BookListing> list_bookkeeping_books(const std::filesystem::path& vault);

struct PeriodCloseRun {
  std::string period;
  std::optional<std::string> status;
  std::optional<std::string> updated_at;
};
// The indexed runs of one set of books, in the database's order, rows without a period left out.
std::vector<PeriodCloseRun> period_close_runs_for_books(const std::filesystem::path& vault,
                                                        std::string_view books);
// The same waiting at most `busy_timeout` for the service's writer: for a read on the window's
// own thread, which must not stall the window.
std::vector<PeriodCloseRun> period_close_runs_for_books(const std::filesystem::path& vault,
                                                        std::string_view books,
                                                        std::chrono::milliseconds busy_timeout);
// The books names the index has runs for (a NULL one as "").
std::vector<std::string> list_period_close_books(const std::filesystem::path& vault);
// The periods of every run, books by books, blank ones left out, duplicates kept; one connection.
std::vector<std::string> all_run_periods(const std::filesystem::path& vault);

}  // namespace tavrin::desktop::vault
