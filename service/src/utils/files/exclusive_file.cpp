/*
 * Creates, copies, publishes, replaces and renames files by a bare name inside an opened folder.
 * For the writers, place_of turns a path, with or without an open folder, into a folder descriptor
 * and a name, which go to the platform calls; rename_new gets the same pair for each side from
 * open_entry_folder. The functions that make new files answer false for a taken name and an error
 * for other failures, which is what create_with_free_name needs from its callback to decide
 * whether to try the next name.
 */
#include "utils/files/exclusive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/atomic_file.h"
#include "utils/files/beneath.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"
#include "utils/files/remove_beneath.h"
#include "utils/nul_text.h"

namespace tavrin::utils {
namespace {

constexpr int kMaxNames = 1000;

// The open folder a new file is made in and its name there: `folder` itself when the caller
// gives one (a round's world), else `path`'s own folder, reached through no link below a guarded
// folder (open_folder_guarded). Opened for reading, so the platform's writer can flush the
// folder once the file is in it.
struct NewFilePlace {
  OwnedFd folder;
  std::string name;
};

Result<NewFilePlace> place_of(const std::filesystem::path& path, int folder) {
  // A NUL would cut the name short where it is passed on as a C string, and a different file from
  // the one asked for would be made.
  if (auto whole = refuse_nul(path.native()); !whole) return fail(std::move(whole.error()));
  OwnedFd opened;
  if (folder < 0) {
    std::filesystem::path parent = path.parent_path();
    // A bare name such as note.md has no parent part and means the current folder.
    if (parent.empty()) parent = ".";
    auto dir = open_folder_guarded(parent, false);
    if (!dir) return fail(std::move(dir.error()).context(path.string()));
    opened = std::move(*dir);
    folder = opened.get();
  }
  // The folder is opened again through its own ".", since a caller's descriptor may be path-only
  // (O_PATH), which can be neither read nor flushed. The caller's descriptor is not closed here.
  OwnedFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable) return fail(io_error(errno).context(path.string()));
  return NewFilePlace{std::move(readable), path.filename().string()};
}

}  // namespace

Result<std::filesystem::path> create_with_free_name(
    const std::filesystem::path& dir, std::string_view stem, std::string_view ext,
    const std::function<Result<bool>(const std::filesystem::path&)>& create) {
  for (int n = 1; n <= kMaxNames; ++n) {
    // With stem "a" and ext ".md" the names run a.md, a-2.md and so on up to a-1000.md.
    std::string name = n == 1 ? fmt::format("{}{}", stem, ext) : fmt::format("{}-{}{}", stem, n, ext);
    std::filesystem::path path = dir / name;
    auto made = create(path);
    if (!made) return fail(std::move(made.error()));
    if (*made) return path;
  }
  return fail(fmt::format("No free name for {} in {}", stem, dir.string()));
}

Result<bool> write_new_file(const std::filesystem::path& path, std::string_view bytes, int folder) {
  auto place = place_of(path, folder);
  if (!place) return fail(std::move(place.error()));
  const int err = platform::write_new_file_at(place->folder.get(), place->name.c_str(), bytes, {});
  if (err == EEXIST) return false;
  if (err != 0) return fail(io_error(err).context(path.string()));
  return true;
}

Result<bool> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  // A FIFO or device given as the source must not hang the copy or fill the disk.
  struct stat st {};
  auto source_fd = file_io::open_regular_file(source, st);
  if (!source_fd) return fail(std::move(source_fd.error()));
  return copy_opened_to_new_file(source_fd->get(), target);
}

Result<bool> copy_opened_to_new_file(int in, const std::filesystem::path& target, int folder) {
  auto place = place_of(target, folder);
  if (!place) return fail(std::move(place.error()));
  const int dir = place->folder.get();
  const char* name = place->name.c_str();
  OwnedFd out(platform::open_new_file_at(dir, name, {}));
  if (!out) {
    if (errno == EEXIST) return false;
    return fail(io_error(errno).context(target.string()));
  }
  std::vector<char> buffer(1 << 20);
  int err = 0;
  // `at` counts the bytes read so far; an interrupted read repeats at the same offset, and a read
  // of zero bytes is the end.
  for (off_t at = 0;;) {
    ssize_t n = ::pread(in, buffer.data(), buffer.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    at += n;
    err = platform::write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (err != 0) break;
  }
  // The flush and the close can be the first to report a failed write, so both count before the
  // copy is called done; the earliest error is the one kept.
  if (err == 0 && ::fsync(out.get()) != 0) err = errno;
  // release() gives up ownership, so the descriptor is closed once, here, where the result can be
  // checked.
  if (::close(out.release()) != 0 && err == 0) err = errno;
  // After a failure the new file is removed by its name in the same open folder, so that no
  // partial copy keeps the name taken.
  if (err == 0) return true;
  ::unlinkat(dir, name, 0);
  return fail(io_error(err));
}

Result<bool> publish_new_file(const std::filesystem::path& path, std::string_view bytes, int folder) {
  auto place = place_of(path, folder);
  if (!place) return fail(std::move(place.error()).context("Failed to write to temporary file"));
  // A taken name is not an error from the platform call: err is 0 and `placed` stays false.
  bool placed = false;
  if (const int err = platform::write_file_atomically_at(place->folder.get(), place->name.c_str(), bytes, {},
                                                         platform::Put::only_new, &placed);
      err != 0)
    return fail(io_error(err).context(fmt::format("Failed to create {}", path.string())));
  return placed;
}

Result<void> replace_file_in(int folder, const std::filesystem::path& path, std::string_view bytes) {
  auto place = place_of(path, folder);
  if (!place) return fail(std::move(place.error()));
  if (const int err = platform::write_file_atomically_at(place->folder.get(), place->name.c_str(), bytes, {},
                                                         platform::Put::replace);
      err != 0)
    return fail(io_error(err).context(fmt::format("Failed to write {}", path.string())));
  return {};
}

Result<bool> rename_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  const auto failed = [&](Error e) {
    return fail(std::move(e).context(fmt::format("Failed to rename {} to {}", from.string(), to.string())));
  };
  // Both folders opened through no link: a folder swapped for a link after the caller looked
  // never carries the move out of its place.
  auto source = open_entry_folder(from);
  if (!source) return failed(std::move(source.error()));
  auto target = open_entry_folder(to);
  if (!target) return failed(std::move(target.error()));
  if (::renameat2(source->folder.get(), source->name.c_str(), target->folder.get(), target->name.c_str(),
                  RENAME_NOREPLACE) == 0)
    return true;
  // errno is saved before another call can change it. EEXIST comes from RENAME_NOREPLACE, which
  // makes the check for a taken name and the move one step in the kernel.
  const int e = errno;
  if (e == EEXIST) return false;
  return failed(io_error(e));
}

}  // namespace tavrin::utils
