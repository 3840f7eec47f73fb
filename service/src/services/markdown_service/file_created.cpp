#include "services/markdown_service/file_created.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "time/rfc3339.h"

namespace tavrin::services {

std::string file_time_rfc3339(std::int64_t unix_seconds, std::uint32_t nanos) {
  return timefmt::config_timestamp_text(timefmt::Instant{unix_seconds, nanos});
}

std::optional<std::string> file_created_rfc3339(const std::filesystem::path& path) {
  struct statx stx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &stx) != 0) return std::nullopt;
  // File systems without birth times (and some network mounts) leave the bit clear.
  if (!(stx.stx_mask & STATX_BTIME)) return std::nullopt;
  return file_time_rfc3339(stx.stx_btime.tv_sec, static_cast<std::uint32_t>(stx.stx_btime.tv_nsec));
}

}  // namespace tavrin::services
