#include "services/registry_index/store/note_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "utils/beneath.h"

namespace tavrin::services {

Result<NoteFile> read_note_file(const char* path) {
  // Non-blocking, so the open itself returns at once for a pipe without a writer; the type is
  // then checked on the open descriptor, not on a name that could change in between. Inside the
  // vault no link is followed.
  auto opened = utils::open_guarded(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened) return fail(std::move(opened.error()));
  const int fd = opened->release();
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(std::generic_category().message(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  NoteFile out;
  out.mtime = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(st.st_mtim.tv_sec);
  out.mtime_nsec = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  out.size = static_cast<std::int64_t>(st.st_size);
  // The size is a hint: read until end of file, growing when the file grew meanwhile.
  out.text.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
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
  }
  out.text.resize(used);
  return out;
}

}  // namespace tavrin::services
