#include "cli/daemon_standins.h"

#include "base/log.h"

namespace tavrin::cli::standin {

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
