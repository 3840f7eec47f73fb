#include "services/daemon_port_file.h"

#include <charconv>
#include <string>

#include "services/vault_cache_dir.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"

namespace tavrin::services {

std::filesystem::path daemon_port_file_path() {
  return vault_cache_dir() / kPortFileName;
}

std::optional<std::uint16_t> parse_port_text(std::string_view bytes) {
  if (!text::is_valid_utf8(bytes)) return std::nullopt;
  std::string_view digits = text::trim(bytes);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return port;
}

std::optional<std::uint16_t> read_port_file(const std::filesystem::path& path) {
  // A regular file only, opened without blocking: a FIFO in its place must not hang the service's
  // start or a command looking for it. No port file comes near this size.
  constexpr std::size_t kLargestPortFile = 4096;
  auto bytes = utils::file_io::read_text(path, kLargestPortFile);
  if (!bytes) return std::nullopt;
  return parse_port_text(*bytes);
}

std::optional<std::uint16_t> read_daemon_port() {
  return read_port_file(daemon_port_file_path());
}

}  // namespace tavrin::services
