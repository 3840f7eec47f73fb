#include "daemon/discovery/fda_token.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "base/random.h"
#include "utils/files/atomic_write.h"
#include "utils/files/io_error.h"

namespace fs = std::filesystem;

namespace tavrin::daemon {

std::string make_fda_token() {
  std::array<unsigned char, 32> bytes{};
  // No random source means no safe token; running on with a guessable one is worse.
  if (!os_random_bytes(bytes.data(), bytes.size()))
    throw std::runtime_error("the operating system's random source is unavailable");
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) fmt::format_to(std::back_inserter(out), "{:02x}", b);
  return out;
}

Result<fs::path> write_fda_token(const fs::path& scratch_dir, const std::string& token) {
  if (::mkdir(scratch_dir.c_str(), 0700) != 0 && errno != EEXIST) {
    std::error_code ec;
    fs::create_directories(scratch_dir, ec);  // missing parents; a failure shows at the write
    if (!ec) ::chmod(scratch_dir.c_str(), 0700);
  }
  fs::path file = scratch_dir / ".fda-token";
  if (auto r = utils::atomic_write_file_blocking(file, token, 0600); !r) return fail(std::move(r.error()));
  return file;
}

}  // namespace tavrin::daemon
