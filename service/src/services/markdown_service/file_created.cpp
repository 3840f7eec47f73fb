/*
 * Asks the kernel for a file's birth time through statx, by path or by open descriptor, and turns
 * its seconds and nanoseconds into text with one shared formatter.
 */
#include "services/markdown_service/file_created.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "time/rfc3339.h"

namespace tavrin::services {

std::string file_time_rfc3339(std::int64_t unix_seconds, std::uint32_t nanos) {
  return timefmt::config_timestamp_text(timefmt::Instant{unix_seconds, nanos});
}

namespace {

std::optional<std::string> created_at(int dir, const char* path, int flags) {
  struct statx stx {};
  if (::statx(dir, path, flags, STATX_BTIME, &stx) != 0) return std::nullopt;
  // File systems without birth times (and some network mounts) leave the bit clear.
  if (!(stx.stx_mask & STATX_BTIME)) return std::nullopt;
  return file_time_rfc3339(stx.stx_btime.tv_sec, static_cast<std::uint32_t>(stx.stx_btime.tv_nsec));
}

}  // namespace

std::optional<std::string> file_created_rfc3339(const std::filesystem::path& path) {
  return created_at(AT_FDCWD, path.c_str(), 0);
}

std::optional<std::string> file_created_rfc3339(int fd) {
  // AT_EMPTY_PATH lets statx describe the open descriptor itself, so renaming the file after it
  // was opened does not change which file is asked.
  return created_at(fd, "", AT_EMPTY_PATH);
}

}  // namespace tavrin::services
