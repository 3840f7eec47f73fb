/*
 * Whole files are written to a fresh sibling in the same folder, flushed, and only then renamed or
 * linked to their final name through the folder's descriptor. The same creation step serves a
 * git-style lock protocol, where a linked "<name>.lock" later becomes the file itself. That lock
 * is recognised by the identity taken from its temporary, so a caller keeps this identity from
 * `write` or `claim` and passes it to `put` or `drop`. Failures travel as errno values.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/owned_fd.h"

namespace tavrin::platform {
namespace {

// Random, and counted within the process, so two writers (or two threads) never pick one name.
std::string unique_suffix() {
  static std::atomic<unsigned long> counter{0};
  unsigned long random = 0;
  // Without blocking, getrandom can fail early in boot, before the kernel's pool is ready; the
  // clock then stands in.
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
    random = static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
  char text[32];
  // Only the low 32 bits of `random` are printed, so the suffix is at most 8 + 4 hex digits:
  // 0x1a2b with count 3 gives "1a2b3".
  std::snprintf(text, sizeof text, "%x%lx", static_cast<unsigned>(random), counter.fetch_add(1) & 0xffff);
  return text;
}

}  // namespace

std::string temporary_name_for(std::string_view target) {
  // At most 200 + 1 + 12 + 8 = 221 bytes, under the usual limit of 255.
  std::string name(target.substr(0, 200));  // keep the sibling's name within NAME_MAX
  name += '.';
  name += unique_suffix();
  name += kTemporarySuffix;
  return name;
}

bool is_temporary_name(std::string_view name) {
  // A name that is nothing but the suffix does not count.
  return name.size() > kTemporarySuffix.size() && name.ends_with(kTemporarySuffix);
}

int open_new_file_at(int folder_fd, const char* name, const NewFile& how) {
  OwnedFd file(::openat(folder_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, how.mode));
  if (!file) return -1;
  // The umask has already trimmed the mode at open: 0666 under umask 022 arrives as 0644, and
  // fchmod restores 0666.
  if (how.exact_mode && ::fchmod(file.get(), how.mode) != 0) {
    // Closing and unlinking may overwrite errno, which the caller reads.
    const int err = errno;
    file.reset();
    ::unlinkat(folder_fd, name, 0);
    errno = err;
    return -1;
  }
  return file.release();
}

int write_new_file_at(int folder_fd, const char* name, std::string_view contents, const NewFile& how) {
  OwnedFd file(open_new_file_at(folder_fd, name, how));
  // Returns before any unlink, so a file that already held the name is left alone.
  if (!file) return errno;
  int err = write_all(file.get(), contents);
  // Flushed before it is put anywhere, so a crash never leaves an empty or partial file behind
  // the name it is renamed to.
  if (err == 0 && how.sync && ::fsync(file.get()) != 0) err = errno;
  // Close can report a delayed write error. Releasing first keeps the destructor from closing the
  // descriptor again, and an earlier error wins.
  if (::close(file.release()) != 0 && err == 0) err = errno;
  if (err != 0) ::unlinkat(folder_fd, name, 0);
  return err;
}

int write_file_atomically_at(int folder_fd, const char* name, std::string_view contents, const NewFile& how,
                             Put put, bool* placed) {
  if (placed) *placed = false;
  std::string sibling;
  for (int tries = 0;; ++tries) {
    sibling = temporary_name_for(name);
    const int err = write_new_file_at(folder_fd, sibling.c_str(), contents, how);
    if (err == 0) break;
    // Only a taken sibling name is worth another try, up to 101 attempts in all.
    if (err != EEXIST || tries == 100) return err;
  }
  const char* temporary = sibling.c_str();
  bool in_place = true;
  if (put == Put::replace) {
    if (::renameat(folder_fd, temporary, folder_fd, name) != 0) {
      const int err = errno;
      ::unlinkat(folder_fd, temporary, 0);
      return err;
    }
  } else {
    // A link fails where the name is taken, whatever took it: the first file stays.
    if (::linkat(folder_fd, temporary, folder_fd, name, 0) != 0) {
      const int err = errno;
      ::unlinkat(folder_fd, temporary, 0);
      if (err != EEXIST) return err;
      // Not a failure: the call still returns 0, and only `*placed` tells that the contents were
      // not used.
      in_place = false;
    } else {
      ::unlinkat(folder_fd, temporary, 0);
    }
  }
  // Set before the folder flush, so an error from that flush can come with `*placed` true.
  if (placed) *placed = in_place;
  // The rename itself made durable.
  if (how.sync && ::fsync(folder_fd) != 0) return errno;
  return 0;
}

}  // namespace tavrin::platform

namespace tavrin::platform {

namespace {

std::string lock_name(const char* name) {
  return std::string(name) + ".lock";
}

}  // namespace

bool same_file(const FileIdentity& found, const FileIdentity& ours) {
  if (found.device != ours.device || found.inode != ours.inode) return false;
  // Zero means unknown, so birth times decide only when both sides have one.
  if (found.born_ns != 0 && ours.born_ns != 0) return found.born_ns == ours.born_ns;
  // Here an identity from `claim` has size 0 and stops matching once `fill` writes any bytes.
  return found.size == ours.size && found.written_ns == ours.written_ns;
}

int file_identity_at(int folder_fd, const char* name, FileIdentity* identity) {
  struct statx st {};
  if (::statx(folder_fd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return errno;
  const auto ns = [](const struct statx_timestamp& t) {
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  *identity =
      FileIdentity{static_cast<unsigned long long>(makedev(st.stx_dev_major, st.stx_dev_minor)),
                   static_cast<unsigned long long>(st.stx_ino), static_cast<unsigned long long>(st.stx_size),
                   ns(st.stx_mtime), (st.stx_mask & STATX_BTIME) ? ns(st.stx_btime) : 0};
  return 0;
}

int GitLockFile::write(const char* temporary, std::string_view contents, FileIdentity* identity) const {
  if (const int err = write_new_file_at(folder_fd, temporary, contents, {.mode = 0644}); err != 0) return err;
  // Taken after the write, so size and written time are already those of the finished file.
  if (const int err = file_identity_at(folder_fd, temporary, identity); err != 0) {
    ::unlinkat(folder_fd, temporary, 0);
    return err;
  }
  return 0;
}

int GitLockFile::claim(const char* temporary, FileIdentity* identity, int* fd) const {
  OwnedFd file(open_new_file_at(folder_fd, temporary, {.mode = 0644}));
  if (!file) return errno;
  if (const int err = file_identity_at(folder_fd, temporary, identity); err != 0) {
    ::unlinkat(folder_fd, temporary, 0);
    return err;
  }
  *fd = file.release();
  return 0;
}

int GitLockFile::fill(int fd, std::string_view contents) {
  if (const int err = write_all(fd, contents); err != 0) return err;
  return ::fsync(fd) != 0 ? errno : 0;
}

// Both names share one inode after the link, so the temporary's identity fits the lock too. On
// failure the temporary stays, for the caller to retry or remove.
int GitLockFile::place(const char* temporary) const {
  // A link fails where the name is taken: git's own lock is made exclusively the same way.
  if (::linkat(folder_fd, temporary, folder_fd, lock_name(name).c_str(), 0) != 0) return errno;
  ::unlinkat(folder_fd, temporary, 0);
  return 0;
}

// A missing lock, or any failure to look it up, counts as not held.
bool GitLockFile::holds(const FileIdentity& ours) const {
  FileIdentity found;
  return file_identity_at(folder_fd, lock_name(name).c_str(), &found) == 0 && same_file(found, ours);
}

int GitLockFile::put(const FileIdentity& ours) const {
  if (!holds(ours)) return ESTALE;
  if (::renameat(folder_fd, lock_name(name).c_str(), folder_fd, name) != 0) return errno;
  // An error here comes after the rename: `name` already has the new contents and the lock is
  // gone, so a second `put` would answer ESTALE.
  if (::fsync(folder_fd) != 0) return errno;
  return 0;
}

int GitLockFile::drop(const FileIdentity& ours) const {
  // A lock that is already gone gives ESTALE too, not 0.
  if (!holds(ours)) return ESTALE;
  if (::unlinkat(folder_fd, lock_name(name).c_str(), 0) != 0) return errno;
  return 0;
}

}  // namespace tavrin::platform
