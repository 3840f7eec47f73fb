/*
 * Lists the set files of a folder as slug, name and recipient, with `money_sets` choosing both the
 * folder and the rule for reading an entry. The bookkeeping rule goes by the extension alone,
 * while the money rule also wants a regular file and an accepted note name. Entries that fail
 * their rule are left out of the list.
 */
#include "services/period_close/books_sets.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "services/period_close/period_close_files.h"
#include "text/trim.h"
#include "utils/file_io.h"
#include "utils/utf8.h"

namespace tavrin::services::period_close {
namespace {

namespace fs = std::filesystem;

// A set file is a few lines; a larger one reads as empty and lists under its slug.
constexpr std::size_t kSetFileLimit = std::size_t{1} << 20;

// The trimmed text under `key`; none unless it is a non-blank text.
std::optional<std::string> trimmed_text(const codec::YamlMapping& m, std::string_view key) {
  const std::string* v = frontmatter_string(m, key);
  if (!v) return std::nullopt;
  std::string_view t = text::trim(*v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<decisions::SetSummary> book_entry(const fs::directory_entry& entry) {
  const fs::path& path = entry.path();
  // The kind of entry is not looked at, so a folder named "folder.md" is listed as "folder".
  if (path.extension() != ".md" || path.stem().empty()) return std::nullopt;
  decisions::SetSummary s;
  s.slug = utils::utf8_lossy(path.stem().string());
  codec::YamlMapping fm = read_period_close_run_file(path);
  s.name = trimmed_text(fm, "name").value_or(s.slug);
  s.recipient = trimmed_text(fm, "recipient");
  return s;
}

std::optional<decisions::SetSummary> set_entry(const fs::directory_entry& entry) {
  std::error_code ec;
  // is_regular_file follows links, so a link to a regular file passes this test.
  if (!entry.is_regular_file(ec) || ec) return std::nullopt;
  auto slug = decisions::set_note_slug(utils::utf8_lossy(entry.path().filename().string()), true);
  if (!slug) return std::nullopt;
  auto text = utils::file_io::read_text(entry.path(), kSetFileLimit);
  // A failed read is passed on as an empty note, which keeps the set in the list.
  return decisions::set_summary_from_note(*slug, text ? *text : std::string());
}

}  // namespace

fs::path books_sets_dir(const fs::path& vault, bool money_sets) {
  return money_sets ? vault / "Notes" / "money" / "sets" : vault / "Notes" / "bookkeeping" / "books";
}

std::optional<decisions::SetSummary> read_set_summary_entry(const fs::directory_entry& entry, bool money_sets) {
  return money_sets ? set_entry(entry) : book_entry(entry);
}

std::vector<decisions::SetSummary> list_books_set_names(const fs::path& vault, bool money_sets) {
  std::vector<decisions::SetSummary> out;
  std::error_code ec;
  fs::directory_iterator it(books_sets_dir(vault, money_sets), ec);
  // An error while opening or stepping ends the loop, and the entries gathered so far are kept.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    if (auto s = read_set_summary_entry(*it, money_sets)) out.push_back(std::move(*s));
  // Directory order is unspecified, so sorting makes the result repeatable.
  std::ranges::stable_sort(out, [](const auto& a, const auto& b) { return a.slug < b.slug; });
  return out;
}

}  // namespace tavrin::services::period_close
