#include "platform/file_beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/crypto.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> componentwise_only{false};

// The first read's room when the size is not known: most files read so are small.
constexpr std::size_t kFirstRead = 4096;

// Deeper than any tree the service removes; one descriptor is held per level.
constexpr int kRemoveDepth = 512;

Opened failed(int err) {
  return Opened{OwnedFd(), err};
}

bool is_link_at(int dir, const char* name) {
  struct stat st {};
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Without openat2: every folder on the way opened with O_NOFOLLOW, then the last part. With
// `create`, missing folders are made on the way (the last part included).
Opened walk_beneath(int root_fd, const fs::path& relative, int flags, mode_t mode, bool create) {
  std::vector<std::string> parts;
  for (const auto& part : relative) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    if (name == ".." || name == "/") return failed(EXDEV);
    parts.push_back(name);
  }
  // The folder itself, opened as asked.
  if (parts.empty()) parts.emplace_back(".");
  OwnedFd held;
  int dir = root_fd;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    if (i + 1 == parts.size() && !create) {
      OwnedFd fd(::openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC, mode));
      if (!fd) {
        const int err = errno;
        // O_DIRECTORY meets a link as ENOTDIR, not ELOOP.
        return failed(err == ENOTDIR && is_link_at(dir, name) ? ELOOP : err);
      }
      // O_PATH with O_NOFOLLOW opens a link itself rather than failing.
      struct stat st {};
      if ((flags & O_PATH) && ::fstat(fd.get(), &st) == 0 && S_ISLNK(st.st_mode)) return failed(ELOOP);
      return Opened{std::move(fd)};
    }
    if (create && ::mkdirat(dir, name, 0777) != 0 && errno != EEXIST) return failed(errno);
    OwnedFd next(::openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      const int err = errno;
      return failed(is_link_at(dir, name) ? ELOOP : err);
    }
    held = std::move(next);
    dir = held.get();
  }
  return Opened{std::move(held)};
}

bool holds_nul(const fs::path& path) {
  return path.native().find('\0') != std::string::npos;
}

FileRead refused(FileRead read, FileFault fault, int err = 0) {
  crypto::wipe(read.bytes.data(), read.bytes.size());
  read.bytes.clear();
  read.fault = fault;
  read.err = err;
  return read;
}

}  // namespace

Opened open_beneath(int root_fd, const fs::path& relative, int flags, mode_t mode) {
  // The system reads a path only up to a NUL: what it opened would not be what was checked.
  if (holds_nul(relative)) return failed(EINVAL);
  if (relative.empty()) return failed(ENOENT);
  if (!componentwise_only.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return Opened{OwnedFd(static_cast<int>(fd))};
    // Older kernels (and some sandboxes) lack the call; the walk gives the same rule.
    if (errno != ENOSYS && errno != EPERM && errno != E2BIG) return failed(errno);
  }
  return walk_beneath(root_fd, relative, flags, mode, false);
}

Opened make_folders_beneath(int root_fd, const fs::path& relative) {
  if (holds_nul(relative)) return failed(EINVAL);
  return walk_beneath(root_fd, relative, 0, 0, true);
}

FileRead open_refusal(int err) {
  if (err == ENOENT) return FileRead{FileFault::missing, err, {}};
  if (err == ELOOP || err == EXDEV) return FileRead{FileFault::link, err, {}};
  return FileRead{FileFault::cannot_open, err, {}};
}

FileRead check_opened_file(int fd, const FileRules& rules, std::size_t* size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return FileRead{FileFault::cannot_open, errno, {}};
  if (!S_ISREG(st.st_mode)) return FileRead{FileFault::not_plain, 0, {}};
  if (rules.own && st.st_uid != ::getuid()) return FileRead{FileFault::not_own, 0, {}};
  if (rules.closed_to_others && (st.st_mode & 077) != 0) return FileRead{FileFault::open_to_others, 0, {}};
  // A file already over the limit is refused before a byte of it is held.
  if (static_cast<std::uintmax_t>(st.st_size) > rules.limit) return FileRead{FileFault::too_large, 0, {}};
  if (size) *size = static_cast<std::size_t>(st.st_size);
  return {};
}

FileRead read_opened_file(int fd, const FileRules& rules) {
  std::size_t size = 0;
  FileRead read = check_opened_file(fd, rules, &size);
  if (read.fault != FileFault::none) return read;
  bool over = false;
  if (const int err = read_up_to(fd, rules.limit, read.bytes, over, size); err != 0)
    return refused(std::move(read), FileFault::cannot_read, err);
  if (over) return refused(std::move(read), FileFault::too_large);
  if (rules.exact_size && read.bytes.size() != rules.limit)
    return refused(std::move(read), FileFault::cut_short);
  if (rules.text && read.bytes.find('\0') != std::string::npos)
    return refused(std::move(read), FileFault::holds_nul);
  return read;
}

FileRead read_file_beneath(int root_fd, const fs::path& relative, const FileRules& rules) {
  Opened opened = open_beneath(root_fd, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened.fd) return open_refusal(opened.err);
  return read_opened_file(opened.fd.get(), rules);
}

int read_up_to(int fd, std::size_t limit, std::string& out, bool& over, std::size_t expected) {
  over = false;
  const std::size_t start = out.size();
  // Room for one byte past the limit, so that a file longer than it is seen to be.
  const std::size_t most = limit < SIZE_MAX ? limit + 1 : limit;
  out.resize(start + std::min(expected > 0 ? std::min(expected, most - 1) + 1 : kFirstRead, most));
  std::size_t got = 0;
  for (;;) {
    if (start + got == out.size()) {
      if (got == most) break;
      out.resize(start + std::min(2 * got, most));
    }
    const ssize_t n = ::read(fd, out.data() + start + got, out.size() - start - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      out.resize(start + got);
      return err;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) {
    over = true;
    got = limit;
  }
  out.resize(start + got);
  return 0;
}

std::vector<FolderEntry> list_folder(int folder_fd) {
  std::vector<FolderEntry> out;
  // A listing of its own: the caller's descriptor keeps its place (and may be O_PATH).
  OwnedFd listing(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return out;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing.get()), ::closedir);
  if (!dir) return out;
  listing.release();
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const EntryType type = S_ISDIR(st.st_mode)   ? EntryType::folder
                           : S_ISREG(st.st_mode) ? EntryType::file
                           : S_ISLNK(st.st_mode) ? EntryType::link
                                                 : EntryType::other;
    out.push_back({std::string(name), type, st});
  }
  std::sort(out.begin(), out.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return out;
}

std::vector<FolderEntry> list_folder_beneath(int root_fd, const fs::path& relative) {
  const Opened folder = open_beneath(root_fd, relative, O_RDONLY | O_DIRECTORY);
  if (!folder.fd) return {};
  return list_folder(folder.fd.get());
}

namespace {

bool remove_tree(int dir, const char* name, int depth) {
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir, name, 0) == 0 || errno == ENOENT;
  if (depth >= kRemoveDepth) return false;
  // The folder itself, reached through no link: a writer may have put a link in its place since
  // it was looked at, and a mode changed by its name would be the link's target's.
  const OwnedFd held(::openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!held) {
    if (errno == ENOENT) return true;
    // No folder any more: it goes as what it is now.
    return (errno == ENOTDIR || errno == ELOOP) && (::unlinkat(dir, name, 0) == 0 || errno == ENOENT);
  }
  if (::fstat(held.get(), &st) != 0) return false;
  // Opened to its owner through the descriptor's own entry in /proc, which names that folder
  // and no other.
  if ((st.st_mode & S_IRWXU) != S_IRWXU)
    ::chmod(("/proc/self/fd/" + std::to_string(held.get())).c_str(), (st.st_mode | S_IRWXU) & 07777);
  const OwnedFd folder(::openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return false;
  // Listed again until it lists nothing: an entry made while the last listing was removed goes
  // too. A listing that fails lists nothing, and the folder's own removal tells what stayed.
  for (bool all = true; all;) {
    const std::vector<FolderEntry> entries = list_folder(folder.get());
    if (entries.empty()) break;
    for (const FolderEntry& e : entries)
      if (!remove_tree(folder.get(), e.name.c_str(), depth + 1)) all = false;
  }
  return ::unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace

bool remove_tree_at(int folder_fd, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return false;
  return remove_tree(folder_fd, name.c_str(), 0);
}

namespace detail {
void force_componentwise_beneath(bool on) {
  componentwise_only.store(on);
}
}  // namespace detail

}  // namespace tavrin::platform
