/*
 * Computes XXH3 64-bit hashes of bytes in memory and of files. hash_file_xxh3 opens the path and
 * hands the descriptor to hash_opened_file_xxh3, which feeds the hash piece by piece; its digest
 * equals the one-shot hash of the same bytes, so results from both ways can be compared.
 */
#include "utils/files/file_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "utils/files/file_io.h"
#include "utils/files/io_error.h"

namespace tavrin::utils {
namespace {

// The padding keeps the length at 16 digits: 0x1f becomes 000000000000001f.
std::string hex16(XXH64_hash_t h) {
  return fmt::format("{:016x}", static_cast<unsigned long long>(h));
}

}  // namespace

std::uint64_t xxh3_64(std::string_view bytes) {
  return XXH3_64bits(bytes.data(), bytes.size());
}

std::string xxh3_hex(std::string_view bytes) {
  return hex16(xxh3_64(bytes));
}

Result<std::string> hash_file_xxh3(const std::filesystem::path& path) {
  // Regular files only, opened without blocking: a FIFO or device must not hang the worker.
  auto opened = file_io::open_regular_file(AT_FDCWD, path.c_str());
  if (!opened) return fail(std::move(opened.error()));
  const OwnedFd fd(*opened);
  return hash_opened_file_xxh3(fd.get());
}

Result<std::string> hash_opened_file_xxh3(int fd) {
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  std::vector<char> buffer(1 << 20);
  for (off_t at = 0;;) {
    // The offset is kept in `at`, not in the descriptor, so an interrupted read repeats at the
    // same place.
    ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error(errno));
    }
    if (n == 0) break;
    at += n;
    XXH3_64bits_update(&state, buffer.data(), static_cast<std::size_t>(n));
  }
  return hex16(XXH3_64bits_digest(&state));
}

}  // namespace tavrin::utils
