#include "client/private_records.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "client/closed_folders.h"
#include "client/person_stamp.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;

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
  const auto text = read_private_file_text(private_record_file(name));
  if (!text) return std::nullopt;
  std::optional<std::string> found;
  for_each_line(*text, [&](std::string_view line) {
    if (!found && line_key(line) == key) found = std::string(line);
  });
  return found;
}

Result<void> put_private_record_line(std::string_view name, std::string_view key, std::string_view line) {
  if (key.find('\t') != std::string_view::npos || line.find('\n') != std::string_view::npos ||
      line_key(line) != key)
    return fail(ErrorKind::invalid_input, "a record whose key holds a tab or line break");
  auto folder = private_folder();
  if (!folder) return fail(std::move(folder.error()));
  const int dir = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return fail(record_os_error("cannot open the private folder for", name, errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{dir};
  while (::flock(dir, LOCK_EX) != 0)
    if (errno != EINTR) return fail(record_os_error("cannot lock the private folder for", name, errno));
  const fs::path file = private_record_file(name);
  std::string text;
  if (auto old = read_private_file_text(file)) {
    std::size_t of_key = 0;
    bool same = false;
    for_each_line(*old, [&](std::string_view kept) {
      if (line_key(kept) != key) {
        text.append(kept).push_back('\n');
        return;
      }
      ++of_key;
      same = kept == line;
    });
    if (of_key == 1 && same) return {};
  } else if (::access(file.c_str(), F_OK) == 0 || errno != ENOENT) {
    return fail(ErrorKind::io, "the record " + std::string(name) + " is not a plain file");
  }
  text.append(line).push_back('\n');
  std::random_device random;
  const fs::path temporary =
      file.parent_path() / ("." + std::string(name) + "-" + std::to_string(random()) + ".tmp");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(record_os_error("cannot write the record", name, errno));
  const bool written = write_and_sync(fd, text);
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return fail(record_os_error("cannot write the record", name, err));
  }
  return {};
}

}  // namespace tavrin::client
