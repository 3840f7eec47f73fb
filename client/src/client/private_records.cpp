#include "client/private_records.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <random>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "client/closed_folders.h"
#include "client/person_stamp.h"
#include "client/private_file.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;

// The first line after a rewrite: how many bytes the records took then, so that the next
// rewrite waits until the appended lines have doubled them.
constexpr std::string_view kCompactedMark = "#compacted\t";

Error record_os_error(std::string_view what, std::string_view name, int err) {
  return Error(ErrorKind::io, std::string(what) + " " + std::string(name) + ": " +
                                  std::error_code(err, std::generic_category()).message());
}

std::string_view line_key(std::string_view line) {
  return line.substr(0, line.find('\t'));
}

// Calls `each` with every line of `text`, the last without a line end included.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    each(text.substr(at, end - at));
    at = end + 1;
  }
}

struct RecordFd {
  int fd = -1;
  ~RecordFd() {
    if (fd >= 0) ::close(fd);
  }
};

// The whole of an open record file; none when it is no plain file or past the limit.
std::optional<std::string> read_all(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kPrivateRecordLimit) return std::nullopt;
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<off_t>(text.size()) > kPrivateRecordLimit) return std::nullopt;
  }
}

// A record's text, opened as itself: a link in its place holds nothing, and a FIFO never hangs
// the reader.
std::optional<std::string> read_record(const fs::path& file) {
  RecordFd fd{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
  if (fd.fd < 0) return std::nullopt;
  return read_all(fd.fd);
}

// Whether a record's key names a path that is gone: a card deleted or moved takes its record with
// it, and a card put there later is never taken for the one the record was about.
bool key_path_gone(std::string_view key) {
  if (!key.starts_with('/')) return false;
  struct stat st {};
  return ::lstat(std::string(key).c_str(), &st) != 0 && errno == ENOENT;
}

// The records as they stand: the last line of each key, in the order of those lines, without
// the keys of paths that are gone; led by the mark of its size.
std::string compacted(std::string_view text, std::string_view key, std::string_view line) {
  std::unordered_map<std::string_view, std::string_view> last;
  std::vector<std::string_view> order;
  const auto take = [&](std::string_view kept) {
    if (kept.empty() || kept.starts_with('#')) return;
    const std::string_view k = line_key(kept);
    auto [at, added] = last.try_emplace(k, kept);
    if (!added) at->second = kept;
    order.push_back(kept);
  };
  for_each_line(text, take);
  take(line);
  std::string body;
  for (std::string_view kept : order) {
    const std::string_view k = line_key(kept);
    if (last[k].data() != kept.data() || (k != key && key_path_gone(k))) continue;
    body.append(kept).push_back('\n');
  }
  return std::string(kCompactedMark) + std::to_string(body.size()) + "\n" + body;
}

// The size the records had at the last rewrite, from the file's first line; 0 without one.
std::size_t compacted_size(std::string_view text) {
  if (!text.starts_with(kCompactedMark)) return 0;
  const std::string_view rest = text.substr(kCompactedMark.size());
  std::size_t size = 0;
  std::from_chars(rest.data(), rest.data() + rest.size(), size);
  return size;
}

// The first bytes of the file, enough for its mark.
std::string file_head(int fd) {
  char head[64];
  ssize_t n;
  do {
    n = ::pread(fd, head, sizeof head, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0 ? std::string(head, static_cast<std::size_t>(n)) : std::string();
}

bool ends_with_line_feed(int fd, off_t size) {
  if (size == 0) return true;
  char last = '\n';
  ssize_t n;
  do {
    n = ::pread(fd, &last, 1, size - 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 && last == '\n';
}

// `text` in place of the record `name` of the folder `dir`: written aside, then renamed over it.
Result<void> replace_record(int dir, std::string_view name, const std::string& text) {
  std::random_device random;
  const std::string temporary = "." + std::string(name) + "-" + std::to_string(random()) + ".tmp";
  RecordFd fd{::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (fd.fd < 0) return fail(record_os_error("cannot write the record", name, errno));
  const bool written = write_and_sync(fd.fd, text);
  if (!written || ::renameat(dir, temporary.c_str(), dir, std::string(name).c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dir, temporary.c_str(), 0);
    return fail(record_os_error("cannot write the record", name, err));
  }
  return {};
}

}  // namespace

fs::path private_record_file(std::string_view name) {
  return person_stamp_key_path().parent_path() / std::string(name);
}

std::string private_record_path_key(const fs::path& path) {
  std::error_code ec;
  fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) full = fs::absolute(path, ec).lexically_normal();
  std::string key = full.lexically_normal().string();
  while (key.size() > 1 && key.ends_with('/')) key.pop_back();
  return key;
}

std::optional<std::string> private_record_line(std::string_view name, std::string_view key) {
  const auto text = read_record(private_record_file(name));
  if (!text) return std::nullopt;
  // Lines are appended, so the last of a key is its record.
  std::optional<std::string_view> found;
  for_each_line(*text, [&](std::string_view line) {
    if (!line.starts_with('#') && line_key(line) == key) found = line;
  });
  if (!found) return std::nullopt;
  return std::string(*found);
}

Result<void> put_private_record_line(std::string_view name, std::string_view key, std::string_view line) {
  if (key.empty() || key.starts_with('#') || key.find('\t') != std::string_view::npos ||
      line.find('\n') != std::string_view::npos || line_key(line) != key)
    return fail(ErrorKind::invalid_input, "a record whose key is empty or holds a tab or line break");
  auto folder = open_private_folder_fd();
  if (!folder) return fail(std::move(folder.error()));
  RecordFd dir{*folder};
  while (::flock(dir.fd, LOCK_EX) != 0)
    if (errno != EINTR) return fail(record_os_error("cannot lock the private folder for", name, errno));
  const std::string file_name(name);
  RecordFd fd{::openat(dir.fd, file_name.c_str(),
                       O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (fd.fd < 0) {
    if (errno == ELOOP)
      return fail(ErrorKind::io, "the record " + file_name + " is a link, which holds nothing");
    return fail(record_os_error("cannot open the record", name, errno));
  }
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) return fail(record_os_error("cannot read the record", name, errno));
  if (!S_ISREG(st.st_mode)) return fail(ErrorKind::io, "the record " + file_name + " is not a plain file");

  // Appended while the lines added since the last rewrite are fewer than the records were then;
  // past that, the records are rewritten, each key's last line alone.
  const auto size = static_cast<std::size_t>(st.st_size);
  const std::size_t at_rewrite = compacted_size(file_head(fd.fd));
  if (size + line.size() + 1 <= std::max(kPrivateRecordAppendFloor, 2 * at_rewrite)) {
    std::string added = ends_with_line_feed(fd.fd, st.st_size) ? std::string() : std::string("\n");
    added.append(line).push_back('\n');
    if (!write_and_sync(fd.fd, added)) return fail(record_os_error("cannot write the record", name, errno));
    return {};
  }
  const auto text = read_all(fd.fd);
  if (!text) return fail(ErrorKind::io, "the record " + file_name + " cannot be read whole");
  return replace_record(dir.fd, name, compacted(*text, key, line));
}

}  // namespace tavrin::client
