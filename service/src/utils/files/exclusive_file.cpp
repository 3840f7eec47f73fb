#include "utils/files/exclusive_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "utils/files/atomic_write.h"
#include "utils/files/beneath.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::utils {
namespace {

constexpr int kMaxNames = 1000;

Result<void> write_all(int fd, std::string_view bytes) {
  if (const int err = platform::write_all(fd, bytes); err != 0) return fail(io_error(err));
  return {};
}

// Opens a new file exclusively: the descriptor, -1 when the name is taken, or the error. In the
// open folder `folder` (when not -1) by `path`'s file name, never through a link.
Result<int> open_new(const std::filesystem::path& path, int folder) {
  if (folder >= 0) {
    const int fd =
        ::openat(folder, path.filename().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno == EEXIST) return -1;
    return fail(io_error(errno).context(path.string()));
  }
  auto opened = open_guarded(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (opened) return opened->release();
  if (errno == EEXIST) return -1;
  return fail(std::move(opened.error()));
}

void remove_new(const std::filesystem::path& path, int folder) {
  if (folder >= 0)
    ::unlinkat(folder, path.filename().c_str(), 0);
  else
    ::unlink(path.c_str());
}

// Closes `fd`; on a failed step (or a failed close) removes the file it named.
Result<bool> finish(int fd, const std::filesystem::path& path, Result<void> written, int folder) {
  if (written && ::fsync(fd) != 0) written = fail(io_error(errno));
  if (::close(fd) != 0 && written) written = fail(io_error(errno));
  if (!written) {
    remove_new(path, folder);
    return fail(std::move(written.error()));
  }
  return true;
}

}  // namespace

Result<std::filesystem::path> create_with_free_name(
    const std::filesystem::path& dir, std::string_view stem, std::string_view ext,
    const std::function<Result<bool>(const std::filesystem::path&)>& create) {
  for (int n = 1; n <= kMaxNames; ++n) {
    std::string name = n == 1 ? fmt::format("{}{}", stem, ext) : fmt::format("{}-{}{}", stem, n, ext);
    std::filesystem::path path = dir / name;
    auto made = create(path);
    if (!made) return fail(std::move(made.error()));
    if (*made) return path;
  }
  return fail(fmt::format("No free name for {} in {}", stem, dir.string()));
}

Result<bool> write_new_file(const std::filesystem::path& path, std::string_view bytes, int folder) {
  auto fd = open_new(path, folder);
  if (!fd) return fail(std::move(fd.error()));
  if (*fd < 0) return false;
  return finish(*fd, path, write_all(*fd, bytes), folder);
}

Result<bool> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  // A FIFO or device given as the source must not hang the copy or fill the disk.
  struct stat st {};
  auto source_fd = file_io::open_regular_file(source, st);
  if (!source_fd) return fail(std::move(source_fd.error()));
  return copy_opened_to_new_file(source_fd->get(), target);
}

Result<bool> copy_opened_to_new_file(int in, const std::filesystem::path& target, int folder) {
  auto fd = open_new(target, folder);
  if (!fd) return fail(std::move(fd.error()));
  if (*fd < 0) return false;
  std::vector<char> buffer(1 << 20);
  Result<void> copied;
  for (off_t at = 0;;) {
    ssize_t n = ::pread(in, buffer.data(), buffer.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      copied = fail(io_error(errno));
      break;
    }
    if (n == 0) break;
    at += n;
    copied = write_all(*fd, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (!copied) break;
  }
  return finish(*fd, target, std::move(copied), folder);
}

namespace {

// `bytes` written whole to a new temporary sibling of `path` (in `folder` when not -1): its path.
Result<std::filesystem::path> write_temporary_sibling(const std::filesystem::path& path,
                                                      std::string_view bytes, int folder) {
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = path.parent_path() / temporary_name_for(path.filename().string());
    auto opened = open_new(temp, folder);
    if (!opened) return fail(std::move(opened.error()).context("Failed to write to temporary file"));
    fd = *opened;
  }
  if (fd < 0) return fail("Failed to write to temporary file");
  if (auto w = finish(fd, temp, write_all(fd, bytes), folder); !w)
    return fail(std::move(w.error()).context("Failed to write to temporary file"));
  return temp;
}

}  // namespace

Result<bool> publish_new_file(const std::filesystem::path& path, std::string_view bytes, int folder) {
  auto temp = write_temporary_sibling(path, bytes, folder);
  if (!temp) return fail(std::move(temp.error()));
  // link() fails with EEXIST instead of replacing, unlike rename().
  int linked = folder >= 0 ? ::linkat(folder, temp->filename().c_str(), folder, path.filename().c_str(), 0)
                           : ::link(temp->c_str(), path.c_str());
  int e = errno;
  remove_new(*temp, folder);
  if (linked == 0) return true;
  if (e == EEXIST) return false;
  return fail(io_error(e).context(fmt::format("Failed to create {}", path.string())));
}

Result<void> replace_file_in(int folder, const std::filesystem::path& path, std::string_view bytes) {
  auto temp = write_temporary_sibling(path, bytes, folder);
  if (!temp) return fail(std::move(temp.error()));
  if (::renameat(folder, temp->filename().c_str(), folder, path.filename().c_str()) != 0) {
    const int e = errno;
    remove_new(*temp, folder);
    return fail(io_error(e).context(fmt::format("Failed to write {}", path.string())));
  }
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
  const int e = errno;
  if (e == EEXIST) return false;
  return failed(io_error(e));
}

}  // namespace tavrin::utils
