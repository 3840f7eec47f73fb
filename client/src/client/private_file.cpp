#include "client/private_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "base/crypto.h"
#include "base/random.h"
#include "client/person_stamp.h"
#include "platform/owned_fd.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;

Error os_error(std::string_view what, int err) {
  return Error(ErrorKind::io,
               std::string(what) + ": " + std::error_code(err, std::generic_category()).message());
}

Error refusal(std::string_view what, std::string_view why) {
  return Error(ErrorKind::io, fmt::format("{} {}", what, why));
}

using platform::OwnedFd;

// A string whose bytes are wiped when it goes.
struct Wiped {
  std::string bytes;
  ~Wiped() { crypto::wipe(bytes.data(), bytes.size()); }
};

}  // namespace

Result<PrivateFolder> PrivateFolder::open() {
  const fs::path dir = person_stamp_key_path().parent_path();
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(os_error("cannot make the private folder", errno));
  PrivateFolder folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.fd_ < 0) return fail(os_error("cannot open the private folder", errno));
  struct stat st {};
  if (::fstat(folder.fd_, &st) != 0 || st.st_uid != ::getuid())
    return fail(Error(ErrorKind::io, "the private folder is not the user's own"));
  if ((st.st_mode & 077) != 0 && ::fchmod(folder.fd_, 0700) != 0)
    return fail(os_error("cannot close the private folder to others", errno));
  return folder;
}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PrivateFolder::~PrivateFolder() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> PrivateFolder::lock() const {
  while (::flock(fd_, LOCK_EX) != 0)
    if (errno != EINTR) return fail(os_error("cannot lock the private folder", errno));
  return {};
}

Result<std::optional<std::string>> PrivateFolder::read(std::string_view name,
                                                       const PrivateFileRules& rules) const {
  return read_file_at(fd_, name, rules);
}

namespace {

// `name` in the open folder, opened with `flags` (never through a link, never waiting on a FIFO)
// and checked to be a plain file of the user's own; none when there is no such file.
Result<std::optional<OwnedFd>> open_checked(int folder_fd, std::string_view name, int flags,
                                            const PrivateFileRules& rules) {
  const std::string file_name(name);
  OwnedFd file{::openat(folder_fd, file_name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600)};
  if (file.get() < 0) {
    if (errno == ENOENT) return std::optional<OwnedFd>();
    if (errno == ELOOP) return fail(refusal(rules.what, "is a link, which holds nothing"));
    return fail(os_error(fmt::format("cannot open {}", rules.what), errno));
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return fail(os_error(fmt::format("cannot open {}", rules.what), errno));
  if (!S_ISREG(st.st_mode)) return fail(refusal(rules.what, "is not a plain file"));
  if (st.st_uid != ::getuid()) return fail(refusal(rules.what, "is not the user's own"));
  if (rules.closed_to_others && (st.st_mode & 077) != 0)
    return fail(refusal(rules.what, "is open to others"));
  if (static_cast<std::uintmax_t>(st.st_size) > rules.limit)
    return fail(refusal(rules.what, fmt::format("is larger than {} bytes", rules.limit)));
  return std::optional<OwnedFd>(std::in_place, file.release());
}

}  // namespace

Result<std::optional<std::string>> read_file_at(int folder_fd, std::string_view name,
                                                const PrivateFileRules& rules) {
  auto file = open_checked(folder_fd, name, O_RDONLY, rules);
  if (!file) return fail(std::move(file.error()));
  if (!*file) return std::optional<std::string>();
  struct stat st {};
  if (::fstat((*file)->get(), &st) != 0)
    return fail(os_error(fmt::format("cannot read {}", rules.what), errno));
  // Room for one byte more than the file holds, so a file that grows while it is read is seen
  // to, up to one byte past the limit.
  Wiped contents{std::string(std::min(static_cast<std::size_t>(st.st_size), rules.limit) + 1, '\0')};
  std::size_t got = 0;
  for (;;) {
    if (got == contents.bytes.size()) {
      if (got > rules.limit) break;
      contents.bytes.resize(std::min(2 * got, rules.limit + 1));
    }
    const ssize_t n = ::read((*file)->get(), contents.bytes.data() + got, contents.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error(fmt::format("cannot read {}", rules.what), errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > rules.limit)
    return fail(refusal(rules.what, fmt::format("is larger than {} bytes", rules.limit)));
  if (rules.exact_size && got != rules.limit) return fail(refusal(rules.what, "is cut short"));
  contents.bytes.resize(got);
  if (rules.text && contents.bytes.find('\0') != std::string::npos)
    return fail(refusal(rules.what, "holds a NUL byte"));
  return std::optional<std::string>(std::exchange(contents.bytes, std::string()));
}

Result<void> PrivateFolder::append(std::string_view name, const PrivateFileRules& rules,
                                   std::string_view bytes) const {
  auto file = open_checked(fd_, name, O_WRONLY | O_CREAT | O_APPEND, rules);
  if (!file) return fail(std::move(file.error()));
  if (!*file) return fail(os_error(fmt::format("cannot open {}", rules.what), ENOENT));
  // The folder too, for a file this call made.
  int err = platform::write_all((*file)->get(), bytes);
  if (err == 0 && (::fsync((*file)->get()) != 0 || ::fsync(fd_) != 0)) err = errno;
  if (err != 0) return fail(os_error(fmt::format("cannot write {}", rules.what), err));
  return {};
}

Result<bool> PrivateFolder::write(std::string_view name, std::string_view what, std::string_view contents,
                                  Put how) const {
  return write_file_at(fd_, name, what, contents, how);
}

Result<bool> write_file_at(int folder_fd, std::string_view name, std::string_view what,
                           std::string_view contents, PrivateFolder::Put how) {
  const std::string file_name(name);
  bool placed = false;
  // The umask may have taken bits off; a private file is 0600 exactly.
  if (const int err = platform::write_file_atomically_at(folder_fd, file_name.c_str(), contents,
                                                         {.mode = 0600, .exact_mode = true}, how, &placed);
      err != 0)
    return fail(os_error(fmt::format("cannot write {}", what), err));
  return placed;
}

Result<std::string> private_secret(std::string_view name, std::string_view what, std::size_t size,
                                   PrivateFileMaker make) {
  auto folder = PrivateFolder::open();
  if (!folder) return fail(std::move(folder.error()));
  const PrivateFileRules rules{
      .what = what, .limit = size, .exact_size = true, .text = false, .closed_to_others = true};
  auto kept = folder->read(name, rules);
  if (!kept) return fail(std::move(kept.error()));
  if (*kept) return std::move(**kept);
  Wiped random{std::string(size, '\0')};
  if (!os_random_bytes(random.bytes.data(), random.bytes.size()))
    return fail(os_error(fmt::format("no random bytes for {}", what), errno));
  Wiped secret{make(random.bytes)};
  if (secret.bytes.size() != size) return fail(Error(fmt::format("{} was made with the wrong size", what)));
  auto placed = folder->write(name, what, secret.bytes, PrivateFolder::Put::only_new);
  if (!placed) return fail(std::move(placed.error()));
  if (*placed) return std::exchange(secret.bytes, std::string());
  // Another program made it first: theirs is the secret.
  auto theirs = folder->read(name, rules);
  if (!theirs) return fail(std::move(theirs.error()));
  if (!*theirs) return fail(Error(ErrorKind::io, fmt::format("cannot read {}", what)));
  return std::move(**theirs);
}

}  // namespace tavrin::client
