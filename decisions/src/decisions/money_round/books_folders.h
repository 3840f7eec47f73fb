// The fixed layout of a set of books under Notes/money: the household's own books are the
// folder itself, a named set lives in Notes/money/<slug> with the same entries inside. Only
// paths are built here; callers make, read and write the files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

enum class BooksEntry : std::uint8_t {
  Round,
  Ledger,
  Accepted,
  Favours,
  Axes,
  Requests,
  Actions,
  Rows,
  Reports,
  Items,
  Views,
  Raw,
  Asks,
  Evidence,
  Lines,
  Share,
  Phone,
  BillsFile,
  Bills,
  BillsFiles,
  Holdings,
  Debts,
  Costs,
  Research,
};

inline constexpr std::size_t kBooksEntryCount = 24;

// Every entry in declaration order.
const std::array<BooksEntry, kBooksEntryCount>& all_books_entries();

// The entry's path inside the set's folder, "/"-separated ("bills/files").
std::string_view books_entry_relative_path(BooksEntry entry);

// The work folder of a set of books as vault-relative text: "Notes/money" or
// "Notes/money/<slug>" in the money layout, "Notes/bookkeeping" or "Notes/bookkeeping/<slug>"
// otherwise. No slug, or an empty one, names the unnamed set.
std::string books_set_root(bool money_layout, const std::optional<std::string>& slug);

// <vault>/Notes/money, then /<books> when `books` is given and not empty.
std::filesystem::path money_books_dir(const std::filesystem::path& vault,
                                      const std::optional<std::string>& books);

std::filesystem::path money_books_entry_path(const std::filesystem::path& vault,
                                             const std::optional<std::string>& books, BooksEntry entry);

// The entry's folder joined with <name>.md.
std::filesystem::path money_books_entry_file(const std::filesystem::path& vault,
                                             const std::optional<std::string>& books, BooksEntry entry,
                                             std::string_view name);

// rows/<name>.md of the set.
std::filesystem::path money_books_row_file(const std::filesystem::path& vault,
                                           const std::optional<std::string>& books, std::string_view name);

// Names a new named set may not take in the money layout, so that its folder cannot shadow an
// entry of the household's own books: blank, "." or "..", a path separator, "sets", or an
// entry's first path component (with or without ".md"), in any letter case, after trimming.
bool books_name_is_reserved(std::string_view name);

// The description file of a named set: frontmatter with name, slug and an optional recipient,
// then the prose. Name and recipient are written as books_yaml_scalar gives them, in both
// layouts, so that a name such as "Harbour: Tools" reads back as written.
std::string render_books_set_file(bool money_layout, std::string_view name, std::string_view slug,
                                  const std::optional<std::string>& recipient, std::string_view prose);

}  // namespace tavrin::decisions
