#include "client/person_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "base/crypto.h"
#include "base/random.h"
#include "platform/host.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kKeySize = 32;
constexpr const char* kKeyName = "person-stamp.key";
using Key = std::array<unsigned char, kKeySize>;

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

// The private folder, made 0700 when missing; refused when it is a link or not ours.
Result<int> open_private_folder() {
  const fs::path dir = person_stamp_key_path().parent_path();
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(os_error("cannot make the stamp folder", errno));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(os_error("cannot open the stamp folder", errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid()) {
    ::close(fd);
    return fail(Error("the stamp folder is not the user's own"));
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    ::close(fd);
    return fail(os_error("cannot close the stamp folder to others", errno));
  }
  return fd;
}

Result<Key> read_key(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(os_error("cannot read the stamp key", errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0 ||
      st.st_size != static_cast<off_t>(kKeySize))
    return fail(Error("the stamp key is not a private file of the user's own"));
  Key key{};
  std::size_t got = 0;
  while (got < kKeySize) {
    const ssize_t n = ::read(fd, key.data() + got, kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(Error("the stamp key is cut short"));
    got += static_cast<std::size_t>(n);
  }
  return key;
}

Result<Key> make_key(int dir) {
  Key key{};
  if (!os_random_bytes(key.data(), kKeySize))
    return fail(os_error("no random bytes for the stamp key", errno));
  Fd file{::openat(dir, kKeyName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (file.fd < 0) return fail(os_error("cannot make the stamp key", errno));
  if (::write(file.fd, key.data(), kKeySize) != static_cast<ssize_t>(kKeySize) || ::fsync(file.fd) != 0) {
    const int err = errno;
    ::unlinkat(dir, kKeyName, 0);
    return fail(os_error("cannot write the stamp key", err));
  }
  return key;
}

Result<Key> load_key() {
  auto dir = open_private_folder();
  if (!dir) return fail(std::move(dir.error()));
  Fd folder{*dir};
  for (int attempt = 0; attempt < 2; ++attempt) {
    Fd file{::openat(folder.fd, kKeyName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd >= 0) return read_key(file.fd);
    if (errno != ENOENT) return fail(os_error("cannot open the stamp key", errno));
    auto made = make_key(folder.fd);
    // Another program made it first: read theirs.
    if (!made && attempt == 0) {
      struct stat st {};
      if (::fstatat(folder.fd, kKeyName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) continue;
    }
    return made;
  }
  return fail(Error("cannot read the stamp key"));
}

}  // namespace

Result<std::filesystem::path> private_folder() {
  auto fd = open_private_folder();
  if (!fd) return fail(std::move(fd.error()));
  ::close(*fd);
  return person_stamp_key_path().parent_path();
}

fs::path person_stamp_key_path() {
  return platform::data_home() / "Quobel" / "private" / kKeyName;
}

Result<std::string> person_stamp(std::string_view text) {
  auto key = load_key();
  if (!key) return fail(std::move(key.error()));
  const std::string mac =
      crypto::hmac_sha256(std::string_view(reinterpret_cast<const char*>(key->data()), key->size()), text);
  crypto::wipe(key->data(), key->size());
  return crypto::to_hex(mac);
}

bool person_stamp_matches(std::string_view text, std::string_view stamp) {
  auto want = person_stamp(text);
  if (!want || want->size() != stamp.size()) return false;
  return crypto::equal_in_constant_time(*want, stamp);
}

}  // namespace tavrin::client
