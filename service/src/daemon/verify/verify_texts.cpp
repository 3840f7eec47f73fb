/*
 * Builds the values that self-test messages carry and probes whether a file can be opened.
 */
#include "daemon/verify/verify_texts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "text/truncate.h"

namespace tavrin::daemon::verify {

std::map<std::string, std::string> verify_args(std::vector<std::pair<std::string, std::string>> pairs) {
  std::map<std::string, std::string> args;
  // A name given twice keeps its last value.
  for (auto& [name, value] : pairs) args.insert_or_assign(std::move(name), std::move(value));
  return args;
}

std::string short_asset_label(std::string_view identifier) {
  // Without a "/" the whole identifier is taken. "ABCDEFGHIJ/L0/001" gives "ABCDEFGH".
  return std::string(text::first_chars(identifier.substr(0, identifier.find('/')), 8));
}

std::uint64_t verify_latency_ms(std::chrono::steady_clock::time_point started) {
  const auto spent = std::chrono::steady_clock::now() - started;
  // Clamped before the cast, since a negative count would turn into a huge unsigned number.
  return static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()));
}

bool path_opens_for_reading(const std::filesystem::path& path) {
  // Non-blocking, so a FIFO with no writer answers at once instead of holding the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // A missing path and a refused one give the same answer.
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace tavrin::daemon::verify
