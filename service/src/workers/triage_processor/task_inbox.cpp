/*
 * Formats tasks as lines of a Markdown inbox, reads task keys back out of such lines, and appends
 * new lines to the file. The reader undoes what the formatter adds: it cuts at " (from " and
 * strips the two urgency markers, so a change to the line form has to be made in both. Nothing is
 * kept in memory between calls; the inbox file carries the state.
 */
#include "workers/triage_processor/task_inbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>

#include "platform/owned_fd.h"
#include "text/case.h"
#include "text/trim.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"

namespace tavrin::workers {
namespace {

constexpr std::string_view kNewInbox = "# Inbox\n\n";

// Whether `n` bytes of `s` end on a character boundary.
bool boundary_at(std::string_view s, std::size_t n) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so a cut is refused when the byte after it is
  // one. In "2024-05-0é" the é fills bytes 9 and 10, and a cut at 10 would halve it.
  return n <= s.size() && (n == s.size() || (static_cast<unsigned char>(s[n]) & 0xC0) != 0x80);
}

std::string strip_suffixes(std::string_view s, std::string_view marker) {
  while (s.ends_with(marker)) s.remove_suffix(marker.size());
  return std::string(s);
}

Error os_error(std::string what) {
  return Error(fmt::format("{}: {} (os error {})", what, std::strerror(errno), errno));
}

}  // namespace

std::string inbox_task_line(std::string_view task, std::string_view urgency,
                            const std::optional<std::string>& captured_at) {
  std::string text(task);
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  const std::string_view marker = urgency == "now" ? " 🔴" : urgency == "soon" ? " 🟡" : "";
  std::string date = "unknown date";
  if (captured_at && captured_at->size() >= 10 && boundary_at(*captured_at, 10))
    date = captured_at->substr(0, 10);
  return fmt::format("- [ ] {}{} (from voice memo {})\n", text, marker, date);
}

KnownTasks known_inbox_tasks(std::string_view inbox) {
  KnownTasks known;
  while (!inbox.empty()) {
    const auto nl = inbox.find('\n');
    std::string_view line = text::trim(inbox.substr(0, nl));
    // Without the npos check, nl + 1 would wrap to 0 and the last line would be read forever.
    inbox = nl == std::string_view::npos ? std::string_view() : inbox.substr(nl + 1);
    // Six bytes cover "- [x] ", so a bare "- [" is skipped.
    if (!line.starts_with("- [") || line.size() < 6 || !boundary_at(line, 6)) continue;
    std::string_view rest = line.substr(6);
    if (const auto from = rest.find(" (from "); from != std::string_view::npos) rest = rest.substr(0, from);
    std::string key = strip_suffixes(text::trim(rest), " 🔴");
    key = strip_suffixes(key, " 🟡");
    known.insert(text::to_lower(key));
  }
  return known;
}

Result<> append_inbox_line(const std::filesystem::path& inbox, std::string_view line) {
  if (auto made = utils::file_io::make_dirs(inbox.parent_path()); !made) return made;
  utils::NoteWriteLock lock(inbox);
  // Looked up under the lock and before O_CREAT makes the file; afterwards a new inbox would look
  // like an existing empty one and miss its heading.
  const bool existed = utils::file_io::entry_exists(inbox);
  const int fd = ::open(inbox.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_error("Failed to open " + inbox.string()));
  const platform::OwnedFd closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(os_error("Failed to read " + inbox.string()));
  std::string out;
  if (!existed) {
    out = std::string(kNewInbox);
  } else if (st.st_size == 0) {
    out = "\n";
  } else {
    char last = '\n';
    if (::pread(fd, &last, 1, st.st_size - 1) != 1) return fail(os_error("Failed to read " + inbox.string()));
    if (last != '\n') out = "\n";
  }
  out += line;
  if (const int err = platform::write_all(fd, out); err != 0) {
    // write_all returns the error number, while os_error reads errno.
    errno = err;
    return fail(os_error("Failed to write " + inbox.string()));
  }
  return {};
}

}  // namespace tavrin::workers
