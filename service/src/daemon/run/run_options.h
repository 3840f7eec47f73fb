// How the service is asked to run: the options of the `daemon` command.
#pragma once

#include <cstdint>
#include <optional>

namespace tavrin::daemon {

struct RunOptions {
  bool once = false;
  std::uint16_t port = 0;  // 0: the edition's default port, falling back to an OS-assigned one
  bool force_migrate = false;
  std::optional<std::uint64_t> idle_shutdown;  // seconds
};

}  // namespace tavrin::daemon
