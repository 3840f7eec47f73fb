#include "services/registry_index/store/note_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/owned_fd.h"
#include "utils/files/beneath.h"

namespace tavrin::services {

namespace {

constexpr int kNoteFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

// The note open as `fd` (opened with kNoteFlags): its type is checked on the descriptor, not on
// a name that could change in between.
Result<NoteFile> read_open_note(int fd) {
  const platform::OwnedFd closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(std::generic_category().message(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  NoteFile out;
  out.mtime = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(st.st_mtim.tv_sec);
  out.mtime_nsec = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  out.size = static_cast<std::int64_t>(st.st_size);
  // The size is a hint: read until end of file, growing when the file grew meanwhile. Once the
  // size the stat gave is read, the text matches the stamp kept with it and the read stops there
  // (one call fewer per note); a file that grew since is stamped newer and read again later.
  const auto stated = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  out.text.resize(stated > 0 ? stated + 1 : 4096);
  std::size_t used = 0;
  for (;;) {
    if (used == out.text.size()) out.text.resize(out.text.size() * 2);
    const auto n = ::read(fd, out.text.data() + used, out.text.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::generic_category().message(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    if (used == stated) break;
  }
  out.text.resize(used);
  return out;
}

}  // namespace

Result<NoteFile> read_note_file(const char* path) {
  // Non-blocking, so the open itself returns at once for a pipe without a writer. Inside the
  // vault no link is followed.
  auto opened = utils::open_guarded(path, kNoteFlags);
  if (!opened) return fail(std::move(opened.error()));
  return read_open_note(opened->release());
}

NoteFolderReader::~NoteFolderReader() {
  if (dir_ >= 0) ::close(dir_);
}

Result<NoteFile> NoteFolderReader::read(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == path.size())
    return read_note_file(path.c_str());
  const std::string_view folder(path.data(), slash);
  if (folder != folder_) {
    if (dir_ >= 0) ::close(dir_);
    dir_ = -1;
    folder_.assign(folder);
    const std::filesystem::path dir(folder_);
    if (auto opened = utils::open_folder_guarded(dir, false)) dir_ = opened->release();
    // In a guarded vault a link in a note's place is refused, as read_note_file refuses it.
    note_flags_ = kNoteFlags | O_CLOEXEC | (utils::guarded_split(dir) ? O_NOFOLLOW : 0);
  }
  if (dir_ < 0) return read_note_file(path.c_str());
  const int fd = ::openat(dir_, path.c_str() + slash + 1, note_flags_);
  if (fd < 0) return read_note_file(path.c_str());
  return read_open_note(fd);
}

}  // namespace tavrin::services
