/*
 * Reads the named sets of books of a vault, creates a set's file, and turns the unnamed
 * bookkeeping set into a named one. The flag `money_sets` picks both the folder and the reader of
 * an entry, so a listing of one layout does not see the other. Reading is lenient and falls back
 * to the slug, while creating reports its failures as errors. Promotion builds on both: it lists
 * first, creates the set file next and moves period folders last, so a refused name leaves the
 * folders where they were.
 */
#include "services/period_close/books_sets.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "base/log.h"
#include "decisions/money_round/books_folders.h"
#include "decisions/money_round/books_set_name_error.h"
#include "services/period_close/period_close_files.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"
#include "utils/files/note_write_lock.h"
#include "utils/frontmatter.h"

namespace tavrin::services::period_close {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::services::period_close::books_sets";

// A set file is a few lines; a larger one reads as empty and lists under its slug.
constexpr std::size_t kSetFileLimit = std::size_t{1} << 20;

// The trimmed text under `key`; none unless it is a non-blank text.
std::optional<std::string> trimmed_text(const codec::YamlMapping& m, std::string_view key) {
  // A null pointer stands for a missing or non-text value, so `name: 42` and a blank name both end
  // as none and the caller picks the fallback.
  const std::string* v = frontmatter_string(m, key);
  return v ? text::non_empty_trimmed(*v) : std::nullopt;
}

// Looks at the name only, not at the kind of entry, so a directory `folder.md` is listed as
// "folder". The extension is compared exactly, which leaves out `upper.MD`.
std::optional<decisions::SetSummary> book_entry(const fs::directory_entry& entry) {
  const fs::path& path = entry.path();
  if (path.extension() != ".md" || path.stem().empty()) return std::nullopt;
  decisions::SetSummary s;
  s.slug = text::utf8_lossy(path.stem().string());
  codec::YamlMapping fm = read_period_close_run_file(path);
  s.name = trimmed_text(fm, "name").value_or(s.slug);
  s.recipient = trimmed_text(fm, "recipient");
  return s;
}

std::optional<decisions::SetSummary> set_entry(const fs::directory_entry& entry) {
  std::error_code ec;
  // Follows links, so a link to a regular file passes; a FIFO or a directory does not, and is
  // never opened.
  if (!entry.is_regular_file(ec) || ec) return std::nullopt;
  auto slug = decisions::set_note_slug(text::utf8_lossy(entry.path().filename().string()), true);
  if (!slug) return std::nullopt;
  auto text = utils::file_io::read_text(entry.path(), kSetFileLimit);
  // A failed read becomes an empty note rather than a dropped entry, so the set stays in the
  // listing under its slug.
  return decisions::set_summary_from_note(*slug, text ? *text : std::string());
}

// The text of the unnamed set's accountant file after its frontmatter (all of it without one);
// empty when it cannot be read.
std::string accountant_notes(const fs::path& vault) {
  auto text = utils::file_io::read_text(vault / "Notes" / "bookkeeping" / "accountant.md", kSetFileLimit);
  if (!text) return {};
  auto split = utils::split_markdown_frontmatter(*text);
  return split ? std::move(split->body) : std::move(*text);
}

// Moves one period folder of the unnamed set under `destination_root`; false (logged) when it
// stays where it is.
bool move_period_folder(const fs::path& from, const fs::path& destination_root, const std::string& period) {
  const fs::path to = destination_root / period;
  // Needed before the rename, because POSIX rename silently replaces an empty directory at the
  // destination.
  if (utils::file_io::entry_exists(to)) {
    TV_WARN(kLog, "promote: destination already exists, leaving in place period={}", period);
    return false;
  }
  auto made = utils::file_io::make_dirs(destination_root);
  std::error_code ec;
  // Runs only when the parent exists; otherwise `ec` stays clear and the log line below takes its
  // error from `made`.
  if (made) fs::rename(from, to, ec);
  if (!made || ec) {
    TV_WARN(kLog, "promote: could not move period folder period={} error={}", period,
            made ? utils::io_error(ec.value()).to_string() : made.error().to_string());
    return false;
  }
  return true;
}

}  // namespace

// Splits at each "/" and skips empty pieces, so a leading slash can't make the appended part
// absolute and replace the vault root. "/Notes//money/sets/" under "/v" gives
// "/v/Notes/money/sets".
fs::path join_vault_relative(const fs::path& vault, std::string_view relative) {
  fs::path out = vault;
  while (!relative.empty()) {
    const auto slash = relative.find('/');
    const std::string_view piece = relative.substr(0, slash);
    if (!piece.empty()) out /= piece;
    // The last piece has no slash; without this break `npos + 1` wraps to 0, nothing is removed
    // and the loop never ends.
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return out;
}

fs::path books_sets_dir(const fs::path& vault, bool money_sets) {
  return join_vault_relative(vault, money_sets ? "Notes/money/sets" : "Notes/bookkeeping/books");
}

std::optional<decisions::SetSummary> read_set_summary_entry(const fs::directory_entry& entry,
                                                            bool money_sets) {
  return money_sets ? set_entry(entry) : book_entry(entry);
}

std::vector<decisions::SetSummary> list_books_set_names(const fs::path& vault, bool money_sets) {
  std::vector<decisions::SetSummary> out;
  std::error_code ec;
  fs::directory_iterator it(books_sets_dir(vault, money_sets), ec);
  // A folder that can't be opened sets `ec` at once and gives an empty list; an error midway ends
  // the loop and keeps the sets read so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    if (auto s = read_set_summary_entry(*it, money_sets)) out.push_back(std::move(*s));
  std::ranges::stable_sort(out, [](const auto& a, const auto& b) { return a.slug < b.slug; });
  return out;
}

Result<fs::path> create_books_set_folder(const fs::path& vault, bool money_sets, std::string_view name,
                                         const std::optional<std::string>& recipient,
                                         const std::optional<std::string>& notes) {
  // The name is judged before the disk is touched, so a refusal leaves no folder behind.
  auto slug = decisions::classify_books_set_name(money_sets, name);
  if (!slug) return fail(ErrorKind::invalid_input, slug.error().message());
  const fs::path dir = books_sets_dir(vault, money_sets);
  fs::path file = dir / (*slug + ".md");
  // Taken before the existence check and held until return, so the check and the write happen
  // under the same lock.
  utils::NoteWriteLock lock(file);
  if (utils::file_io::entry_exists(file))
    return fail(ErrorKind::invalid_input, "a set of books called " + *slug + " already exists");
  if (auto made = utils::file_io::make_dirs(dir); !made) return fail(std::move(made.error()));
  const std::string text = decisions::render_books_set_file(money_sets, name, *slug, recipient,
                                                            notes ? std::string_view(*notes) : "");
  if (auto written = utils::atomic_write_file_blocking(file, text); !written)
    return fail(std::move(written.error()));
  return file;
}

Result<std::optional<PromotedBooks>> promote_existing_books(const fs::path& vault, std::string_view name) {
  // An empty optional is a success meaning "nothing to do", distinct from an error. It also means
  // that a later call does not retry folders left in place by this one.
  if (!list_books_set_names(vault, false).empty()) return std::optional<PromotedBooks>();
  auto file = create_books_set_folder(vault, false, name, std::nullopt, accountant_notes(vault));
  if (!file) return fail(std::move(file.error()));
  PromotedBooks promoted{*file, {}};
  const fs::path root = join_vault_relative(vault, "Notes/bookkeeping");
  const fs::path destination_root = root / file->stem();
  // The periods are listed before any moves, so the listing never sees its own changes.
  std::vector<std::string> periods;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kind_ec;
    // The link test is separate because `is_directory` follows links and would accept a link to a
    // folder.
    if (it->is_symlink(kind_ec) || !it->is_directory(kind_ec) || kind_ec) continue;
    std::string period = text::utf8_lossy(it->path().filename().string());
    // The second test drops names that the UTF-8 conversion altered, since the path to move is
    // rebuilt from this string.
    if (decisions::looks_like_period(period) && it->path().filename() == period)
      periods.push_back(std::move(period));
  }
  // One folder that can't be moved doesn't stop the others; only those really moved are reported.
  for (const auto& period : periods)
    if (move_period_folder(root / period, destination_root, period)) promoted.moved.push_back(period);
  std::ranges::sort(promoted.moved);
  return std::optional<PromotedBooks>(std::move(promoted));
}

}  // namespace tavrin::services::period_close
