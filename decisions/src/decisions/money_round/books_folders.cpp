/*
 * Builds each path of a set of books from one table of relative paths and reserves names from that
 * same table, so an entry added to the table also blocks its name for new sets. The path functions
 * stack: a row file is an entry file under Rows, an entry file is the entry's path plus a file
 * name, and an entry's path starts from the set's folder. They only join text and paths and do not
 * look at the disk. The last function renders a named set's description file as a string for the
 * caller to write.
 */
#include "decisions/money_round/books_folders.h"

#include "decisions/money_round/money_text.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace fs = std::filesystem;

namespace {

// Indexed by the numeric value of BooksEntry, so the strings must stand in the enum's order. One
// string too few still compiles and leaves an empty path at the end.
constexpr std::array<std::string_view, kBooksEntryCount> kRelativePaths = {
    "round.md",   "ledger.md",   "accepted.md", "favours.md", "axes.md", "requests.md",
    "actions.md", "rows",        "reports",     "items",      "views",   "raw",
    "asks",       "evidence",    "lines",       "share",      "phone",   "bills.md",
    "bills",      "bills/files", "holdings",    "debts.md",   "costs",   "research",
};

}  // namespace

const std::array<BooksEntry, kBooksEntryCount>& all_books_entries() {
  static const auto entries = [] {
    std::array<BooksEntry, kBooksEntryCount> out{};
    // The cast relies on the enumerators running from 0 without gaps up to kBooksEntryCount.
    for (std::size_t i = 0; i < kBooksEntryCount; ++i) out[i] = static_cast<BooksEntry>(i);
    return out;
  }();
  return entries;
}

std::string_view books_entry_relative_path(BooksEntry entry) {
  return kRelativePaths[static_cast<std::size_t>(entry)];
}

std::string books_set_root(bool money_layout, const std::optional<std::string>& slug) {
  std::string root = money_layout ? "Notes/money" : "Notes/bookkeeping";
  if (slug && !slug->empty()) root += "/" + *slug;
  return root;
}

fs::path money_books_dir(const fs::path& vault, const std::optional<std::string>& books) {
  fs::path dir = vault / "Notes" / "money";
  if (books && !books->empty()) dir /= *books;
  return dir;
}

fs::path money_books_entry_path(const fs::path& vault, const std::optional<std::string>& books,
                                BooksEntry entry) {
  fs::path out = money_books_dir(vault, books);
  std::string_view rest = books_entry_relative_path(entry);
  // Adds one component at a time, so the separators are the platform's own. For "bills/files" the
  // first pass appends "bills" and keeps "files"; the second finds no slash, takes the whole rest
  // and stops.
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (!part.empty()) out /= part;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

fs::path money_books_entry_file(const fs::path& vault, const std::optional<std::string>& books,
                                BooksEntry entry, std::string_view name) {
  return money_books_entry_path(vault, books, entry) / (std::string(name) + ".md");
}

fs::path money_books_row_file(const fs::path& vault, const std::optional<std::string>& books,
                              std::string_view name) {
  return money_books_entry_file(vault, books, BooksEntry::Rows, name);
}

bool books_name_is_reserved(std::string_view name) {
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty() || trimmed == "." || trimmed == "..") return true;
  if (trimmed.find_first_of("/\\") != std::string_view::npos) return true;
  const std::string lower = text::to_lower(trimmed);
  // Tested apart because "sets" is not an entry in the table.
  if (lower == "sets") return true;
  for (const std::string_view path : kRelativePaths) {
    // Only the first component can clash with a set's folder: "bills/files" reserves "bills" but
    // leaves "files" free. An entry "round.md" blocks both "round.md" and "round", while the
    // folder "rows" does not block "rows.md".
    const std::string_view first = path.substr(0, path.find('/'));
    if (lower == first) return true;
    if (first.ends_with(".md") && lower == first.substr(0, first.size() - 3)) return true;
  }
  return false;
}

std::string render_books_set_file(bool /*money_layout*/, std::string_view name, std::string_view slug,
                                  const std::optional<std::string>& recipient, std::string_view prose) {
  // The slug goes in exactly as given, whereas the name is trimmed and passed through
  // books_yaml_scalar. A recipient that is blank after trimming gets no line at all, the same as
  // none.
  std::string out = "---\nname: " + books_yaml_scalar(text::trim(name)) + "\nslug: ";
  out += slug;
  out += '\n';
  if (recipient) {
    const std::string_view r = text::trim(*recipient);
    if (!r.empty()) out += "recipient: " + books_yaml_scalar(r) + "\n";
  }
  out += "---\n";
  const std::string_view p = text::trim(prose);
  if (!p.empty()) {
    out += '\n';
    out += p;
    out += '\n';
  }
  return out;
}

}  // namespace tavrin::decisions
