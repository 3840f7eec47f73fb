/*
 * Publishes the service's port as decimal text in the vault's cache folder and reads it back. The
 * functions that take a path do the work, and the daemon variants apply them to
 * daemon_port_file_path. Reading gives an empty result on failure, while writing reports an error.
 * Removal reads the file first, so that a different port found there is left in place.
 */
#include "daemon/discovery/port_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

#include "base/log.h"
#include "text/trim.h"
#include "utils/io_error.h"
#include "services/vault_cache_dir.h"
#include "utils/paths.h"
#include "utils/utf8.h"

namespace tavrin::daemon {

namespace {
constexpr std::string_view kLog = "tavrin::daemon::port_file";
}

std::filesystem::path daemon_port_file_path() { return services::vault_cache_dir() / kPortFileName; }

std::optional<std::uint16_t> parse_port_text(std::string_view bytes) {
  if (!utils::is_valid_utf8(bytes)) return std::nullopt;
  std::string_view digits = text::trim(bytes);
  // One plus sign is accepted: +8080 gives 8080, while ++8080 fails the digit check below.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint16_t port = 0;
  // from_chars reports a value that does not fit instead of wrapping it: 65535 passes, 65536 gives
  // no port.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return port;
}

std::optional<std::uint16_t> read_port_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return parse_port_text(bytes);
}

std::optional<std::uint16_t> read_daemon_port() { return read_port_file(daemon_port_file_path()); }

Result<> write_port_file(const std::filesystem::path& path, std::uint16_t port) {
  const std::string digits = std::to_string(port);
  // O_TRUNC clears the old number; otherwise writing 90 over 8080 would leave 9080.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(utils::io_error(errno));
  std::size_t done = 0;
  while (done < digits.size()) {
    // A write may take fewer bytes than asked, so the loop goes on from `done`.
    ssize_t n = ::write(fd, digits.data() + done, digits.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The error is saved first because close can change errno.
      int err = errno;
      ::close(fd);
      return fail(utils::io_error(err));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some write errors show up only at close, so success is reported after it.
  if (::close(fd) != 0) return fail(utils::io_error(errno));
  return {};
}

Result<> write_daemon_port_file(std::uint16_t port) { return write_port_file(daemon_port_file_path(), port); }

void remove_port_file(const std::filesystem::path& path, std::uint16_t own_port) {
  // Only a readable port that differs from our own stops the removal; a file with unusable content
  // is removed too.
  if (auto file_port = read_port_file(path); file_port && *file_port != own_port) {
    TV_INFO(kLog, "Not removing daemon.port: it names port {} and we are {} — a newer daemon owns this vault",
            *file_port, own_port);
    return;
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

void remove_daemon_port_file(std::uint16_t own_port) { remove_port_file(daemon_port_file_path(), own_port); }

}  // namespace tavrin::daemon
