/*
 * Each append rebuilds a period's whole Markdown log: it reads the old text, adds one entry after
 * it and rewrites the file, under one note lock that spans the read and the write. Marking a
 * period sent checks the evidence, the names and the presence of run.md, then leaves the writing
 * to the run's status change. Errors from the helpers are passed up as they come.
 */
#include "services/period_close/correspondence.h"

#include <fmt/format.h>

#include <system_error>

#include "services/period_close/period_close_files.h"
#include "services/period_close/run_transitions.h"
#include "text/trim.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"

namespace tavrin::services::period_close {

namespace fs = std::filesystem;

namespace {

// Far beyond any household's years of letters; a larger file is not read into memory.
constexpr std::size_t kCorrespondenceLimit = std::size_t{64} << 20;

}  // namespace

// Joins names without checking them, so callers must have run check_period_and_books first.
fs::path correspondence_path(const fs::path& vault, const std::optional<std::string>& books,
                             std::string_view period) {
  return bookkeeping_dir(vault, books, period) / "accountant-correspondence.md";
}

Result<fs::path> append_accountant_correspondence(const fs::path& vault,
                                                  const std::optional<std::string>& books,
                                                  std::string_view period, std::string_view kind,
                                                  std::string_view text) {
  // The names become folder names, so they are checked before make_dirs can create anything.
  if (auto ok = check_period_and_books(books, period); !ok) return fail(std::move(ok.error()));
  const fs::path path = correspondence_path(vault, books, period);
  if (auto made = utils::file_io::make_dirs(path.parent_path()); !made) return fail(std::move(made.error()));
  // Held until the function returns. Two appends that take this lock cannot both start from the
  // same old text and lose one entry.
  utils::NoteWriteLock lock(path);
  std::string log;
  if (utils::file_io::entry_exists(path)) {
    // Only a missing log starts afresh: replacing one we could not read would lose its entries.
    auto old = utils::file_io::read_text(path, kCorrespondenceLimit);
    if (!old) return fail(std::move(old.error()));
    log = std::move(*old);
  }
  // Tests the raw text, not the trimmed one: a log of " \n\n" is not empty here, so it gets no
  // title and the result starts with "\n## ".
  if (log.empty()) log = "# Accountant correspondence \xE2\x80\x94 " + std::string(period) + "\n";
  // Trimming removes the old final line break too, and the "\n## " below puts one back:
  // "entry\n\n\n\n" becomes "entry\n## K".
  std::string out(text::trim_end(log));
  out += "\n## ";
  out += kind;
  out += " \xC2\xB7 " + period_close_now() + "\n\n";
  out += text::trim(text);
  out += '\n';
  if (auto written = utils::atomic_rewrite_file_blocking(path, out); !written)
    return fail(std::move(written.error()));
  return path;
}

Result<fs::path> mark_period_close_sent(const fs::path& vault, const std::optional<std::string>& books,
                                        std::string_view period, std::string_view evidence,
                                        const std::optional<std::string>& activity) {
  // A view into the caller's evidence, valid for this call. The trimmed form is what gets logged.
  const std::string_view said = text::trim(evidence);
  if (said.empty())
    return fail(ErrorKind::invalid_input, "say how you know it went (where you saw it after sending)");
  if (auto ok = check_period_and_books(books, period); !ok) return fail(std::move(ok.error()));
  std::error_code ec;
  // A run.md whose status cannot be determined counts as no run, the same as a missing one.
  if (!fs::exists(fs::status(run_md_path(vault, books, period), ec)) || ec) {
    // An empty books name means the unnamed set, so it is left out of the message as an absent one
    // is.
    const std::string in_books = books && !books->empty() ? " in books " + *books : std::string();
    return fail(
        ErrorKind::invalid_input,
        fmt::format("no run for period {}{} \xE2\x80\x94 check the period and books", period, in_books));
  }
  return set_period_close_run_status(vault, books, period, "sent", activity, said);
}

}  // namespace tavrin::services::period_close
