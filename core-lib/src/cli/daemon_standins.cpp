#include "cli/daemon_standins.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "base/log.h"
#include "utils/paths.h"

namespace tavrin::cli::standin {

std::filesystem::path daemon_port_file_path() { return utils::vault_cache_dir() / "daemon.port"; }

Result<> write_port_file(const std::filesystem::path& path, std::uint16_t port) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << port;
  out.close();
  if (!out) return fail("Failed to write " + path.string());
  return {};
}

void remove_port_file(const std::filesystem::path& path, std::uint16_t own_port) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size() && value != own_port) return;
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

boost::asio::awaitable<Result<>> startup_registry_index(const std::filesystem::path& registry_dir,
                                                        daemon::DaemonState& state) {
  TV_INFO("tavrin::cli::daemon", "Registry index start-up is not in this build; {} stays unindexed",
          registry_dir.string());
  co_await daemon::set_startup_stage(state, std::nullopt);
  co_return Result<>{};
}

}  // namespace tavrin::cli::standin

namespace tavrin::cli {
std::atomic<std::uint16_t>& runtime_watch_port_standin() {
  static std::atomic<std::uint16_t> port{0};
  return port;
}
}  // namespace tavrin::cli
