#include "client/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/crypto.h"
#include "base/random.h"
#include "client/person_stamp.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;

Error os_error(std::string_view what, int err) {
  return Error(std::string(what) + ": " + std::error_code(err, std::generic_category()).message());
}

// Closes on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A string whose bytes are wiped when it goes.
struct Wiped {
  std::string bytes;
  ~Wiped() { crypto::wipe(bytes.data(), bytes.size()); }
};

Result<std::string> read_secret(int fd, std::string_view what, std::size_t size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(os_error(fmt::format("cannot read {}", what), errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0 ||
      st.st_size != static_cast<off_t>(size))
    return fail(Error(fmt::format("{} is not a private file of the user's own", what)));
  std::string secret(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, secret.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      crypto::wipe(secret.data(), secret.size());
      return fail(Error(fmt::format("{} is cut short", what)));
    }
    got += static_cast<std::size_t>(n);
  }
  return secret;
}

Result<std::string> make_secret(int dir, const std::string& name, std::string_view what, std::size_t size,
                                PrivateFileMaker make) {
  Wiped random{std::string(size, '\0')};
  if (!os_random_bytes(random.bytes.data(), random.bytes.size()))
    return fail(os_error(fmt::format("no random bytes for {}", what), errno));
  std::string secret = make(random.bytes);
  if (secret.size() != size) return fail(Error(fmt::format("{} was made with the wrong size", what)));
  Fd file{::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (file.fd < 0) {
    crypto::wipe(secret.data(), secret.size());
    return fail(os_error(fmt::format("cannot make {}", what), errno));
  }
  if (::write(file.fd, secret.data(), size) != static_cast<ssize_t>(size) || ::fsync(file.fd) != 0) {
    const int err = errno;
    ::unlinkat(dir, name.c_str(), 0);
    crypto::wipe(secret.data(), secret.size());
    return fail(os_error(fmt::format("cannot write {}", what), err));
  }
  return secret;
}

}  // namespace

Result<int> open_private_folder_fd() {
  const fs::path dir = person_stamp_key_path().parent_path();
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(os_error("cannot make the private folder", errno));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(os_error("cannot open the private folder", errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid()) {
    ::close(fd);
    return fail(Error("the private folder is not the user's own"));
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    ::close(fd);
    return fail(os_error("cannot close the private folder to others", errno));
  }
  return fd;
}

Result<std::string> private_secret(std::string_view name_view, std::string_view what, std::size_t size,
                                   PrivateFileMaker make) {
  const std::string name(name_view);
  auto dir = open_private_folder_fd();
  if (!dir) return fail(std::move(dir.error()));
  Fd folder{*dir};
  for (int attempt = 0; attempt < 2; ++attempt) {
    Fd file{::openat(folder.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd >= 0) return read_secret(file.fd, what, size);
    if (errno != ENOENT) return fail(os_error(fmt::format("cannot open {}", what), errno));
    auto made = make_secret(folder.fd, name, what, size, make);
    // Another program made it first: read theirs.
    if (!made && attempt == 0) {
      struct stat st {};
      if (::fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) continue;
    }
    return made;
  }
  return fail(Error(fmt::format("cannot read {}", what)));
}

}  // namespace tavrin::client
