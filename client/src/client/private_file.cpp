/*
 * Opens the app's private folder and reads, appends to, locks and writes files in it by name.
 * Names are resolved from the open folder's descriptor, so moving or replacing the folder's path
 * later does not redirect them. Reads and appends turn the caller's rules into platform checks and
 * word a refusal the same way. Reading, appending and writing take no lock themselves, so a caller
 * that reads, changes and writes back must take the lock first. Making a secret needs no lock: it
 * relies on placing a file only where none stands.
 */
#include "client/private_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/crypto.h"
#include "base/random.h"
#include "client/person_stamp.h"
#include "platform/file_beneath.h"
#include "platform/owned_fd.h"
#include "platform/private_folder.h"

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
  // Runs on every way out, so the early returns of private_secret wipe their bytes too.
  ~Wiped() { crypto::wipe(bytes.data(), bytes.size()); }
};

}  // namespace

Result<PrivateFolder> PrivateFolder::open() {
  const fs::path dir = person_stamp_key_path().parent_path();
  std::error_code ec;
  // Makes only the parents; the private folder itself is left to open_private_folder, which sees
  // to its mode. `ec` is not read, because without the parent the next call cannot succeed and its
  // fault is the one reported.
  fs::create_directories(dir.parent_path(), ec);
  platform::PrivateFolderOpen opened = platform::open_private_folder(dir, true);
  switch (opened.fault) {
    case platform::FolderFault::none:
      return PrivateFolder(std::move(opened.fd));
    case platform::FolderFault::cannot_make:
      return fail(os_error("cannot make the private folder", opened.err));
    case platform::FolderFault::cannot_open:
      return fail(os_error("cannot open the private folder", opened.err));
    case platform::FolderFault::cannot_close:
      return fail(os_error("cannot close the private folder to others", opened.err));
    case platform::FolderFault::not_own:
    case platform::FolderFault::open_to_others:
      // Both leave the switch for the one message below, which shows no system error.
      break;
  }
  return fail(Error(ErrorKind::io, "the private folder is not the user's own"));
}

namespace {

Result<void> lock_exclusive(int fd, std::string_view what) {
  // flock waits until the lock is free. A signal may end that wait with EINTR, which only means
  // trying again; any other error is returned.
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return fail(os_error(fmt::format("cannot lock {}", what), errno));
  return {};
}

}  // namespace

Result<void> PrivateFolder::lock() const {
  // flock ties the lock to this open of the folder, so it goes when the descriptor is closed.
  // Another PrivateFolder is another open: a thread that locks one while holding the other's lock
  // waits on itself for ever.
  return lock_exclusive(fd(), "the private folder");
}

Result<OwnedFd> PrivateFolder::lock_file(std::string_view name) const {
  const std::string file(name);
  // O_CLOEXEC matters to the lock as well: a program started from here would otherwise inherit the
  // descriptor and keep the lock held after this holder has closed its own.
  OwnedFd held(::openat(fd(), file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!held) return fail(os_error(fmt::format("cannot open the lock {}", file), errno));
  if (auto locked = lock_exclusive(held.get(), "the lock " + file); !locked)
    return fail(std::move(locked.error()));
  // Closing the descriptor frees the lock, and the file stays. If it were removed, one program
  // could hold the old file while another locked a new one of the same name.
  return held;
}

Result<std::optional<std::string>> PrivateFolder::read(std::string_view name,
                                                       const PrivateFileRules& rules) const {
  return read_file_at(fd(), name, rules);
}

namespace {

// `own` is set for every caller, so no rules can ask for another user's file. `what` is not passed
// on, as it serves only the error messages.
platform::FileRules platform_rules(const PrivateFileRules& rules) {
  return {.limit = rules.limit,
          .exact_size = rules.exact_size,
          .text = rules.text,
          .own = true,
          .closed_to_others = rules.closed_to_others};
}

// Why the file `rules.what` names was not had, in the words the person reads; never its bytes.
Error refused_file(const PrivateFileRules& rules, const platform::FileRead& read) {
  switch (read.fault) {
    case platform::FileFault::link:
      return refusal(rules.what, "is a link, which holds nothing");
    case platform::FileFault::not_plain:
      return refusal(rules.what, "is not a plain file");
    case platform::FileFault::not_own:
      return refusal(rules.what, "is not the user's own");
    case platform::FileFault::open_to_others:
      return refusal(rules.what, "is open to others");
    case platform::FileFault::too_large:
      return refusal(rules.what, fmt::format("is larger than {} bytes", rules.limit));
    case platform::FileFault::cut_short:
      return refusal(rules.what, "is cut short");
    case platform::FileFault::holds_nul:
      return refusal(rules.what, "holds a NUL byte");
    case platform::FileFault::cannot_read:
      return os_error(fmt::format("cannot read {}", rules.what), read.err);
    // Any fault without words of its own is told as a failed open. read_file_at takes out
    // `missing` and `none` before it asks.
    default:
      return os_error(fmt::format("cannot open {}", rules.what), read.err);
  }
}

}  // namespace

Result<std::optional<std::string>> read_file_at(int folder_fd, std::string_view name,
                                                const PrivateFileRules& rules) {
  platform::FileRead read = platform::read_file_beneath(folder_fd, fs::path(name), platform_rules(rules));
  // Success with an empty optional, so a caller can tell a file that is not there from one that is
  // refused. private_secret makes a new file only in the first case.
  if (read.fault == platform::FileFault::missing) return std::optional<std::string>();
  if (read.fault != platform::FileFault::none) return fail(refused_file(rules, read));
  return std::optional<std::string>(std::move(read.bytes));
}

Result<void> PrivateFolder::append(std::string_view name, const PrivateFileRules& rules,
                                   std::string_view bytes) const {
  // Never waiting on a FIFO standing there, as a read would not.
  platform::Opened file =
      platform::open_beneath(fd(), fs::path(name), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK, 0600);
  if (!file.fd) return fail(refused_file(rules, platform::open_refusal(file.err)));
  // Checks the descriptor already open, so the file checked is the file written even if the name
  // is replaced in between. The check is not told how much will be added, so keeping the sum
  // within the limit is the caller's part.
  if (const platform::FileRead checked = platform::check_opened_file(file.fd.get(), platform_rules(rules));
      checked.fault != platform::FileFault::none)
    return fail(refused_file(rules, checked));
  // The folder too, for a file this call made.
  int err = platform::write_all(file.fd.get(), bytes);
  // The first failing call stops the chain, so errno is still that call's own.
  if (err == 0 && (::fsync(file.fd.get()) != 0 || ::fsync(fd()) != 0)) err = errno;
  if (err != 0) return fail(os_error(fmt::format("cannot write {}", rules.what), err));
  return {};
}

Result<bool> PrivateFolder::write(std::string_view name, std::string_view what, std::string_view contents,
                                  Put how) const {
  return write_file_at(fd(), name, what, contents, how);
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
  // With `exact_size` the limit is the smallest size as well as the largest. `text` is off so that
  // a secret may be raw bytes, NULs among them.
  const PrivateFileRules rules{
      .what = what, .limit = size, .exact_size = true, .text = false, .closed_to_others = true};
  auto kept = folder->read(name, rules);
  if (!kept) return fail(std::move(kept.error()));
  if (*kept) return std::move(**kept);
  Wiped random{std::string(size, '\0')};
  if (!os_random_bytes(random.bytes.data(), random.bytes.size()))
    return fail(os_error(fmt::format("no random bytes for {}", what), errno));
  Wiped secret{make(random.bytes)};
  // Checked before anything is placed, since every later read would refuse a file of another size.
  if (secret.bytes.size() != size) return fail(Error(fmt::format("{} was made with the wrong size", what)));
  // Of two programs that both found no file, only one can place its own. The other gets false and
  // reads the winner's below, so both return the same secret.
  auto placed = folder->write(name, what, secret.bytes, PrivateFolder::Put::only_new);
  if (!placed) return fail(std::move(placed.error()));
  // Moves the bytes out to the caller and leaves an empty string behind, so the wipe on return
  // does not touch the answer.
  if (*placed) return std::exchange(secret.bytes, std::string());
  // Another program made it first: theirs is the secret.
  auto theirs = folder->read(name, rules);
  if (!theirs) return fail(std::move(theirs.error()));
  // The file may have been removed since the write found it there; that is an error, not a second
  // try.
  if (!*theirs) return fail(Error(ErrorKind::io, fmt::format("cannot read {}", what)));
  return std::move(**theirs);
}

}  // namespace tavrin::client
