// How a running `daemon` ends itself: on a stop signal (SIGINT as Ctrl-C, SIGHUP as the console
// closing, SIGTERM as system shutdown) or, with --idle-shutdown, after a spell with no jobs and
// no event-stream listener. Either way it sets the shutting-down flag, removes the port file,
// gives blocking work in progress a short bounded grace, and ends the process with exit code 0.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "daemon/state.h"

namespace tavrin::daemon {

struct StopActions {
  // Removes the port file if it still names this service's port.
  std::function<void()> remove_port_file;
  // Ends the process; the default flushes the standard streams and exits with `code` at once.
  std::function<void(int code)> end_process;
};

// Waits for a stop signal, then logs "[DAEMON_SHUTDOWN] ...", prints "\nShutting down (...)...",
// stops and ends the process within about 3.2 seconds. Never returns normally.
boost::asio::awaitable<void> run_console_control_handler(std::shared_ptr<daemon::DaemonState> state,
                                                         StopActions actions);

// Checks every `period` whether the service is idle; after `requested_secs` (at least 1 second)
// of idleness prints the self-reaping line and ends the process. Returns when it sees the
// shutting-down flag (another path is stopping the service).
boost::asio::awaitable<void> run_idle_shutdown(std::shared_ptr<daemon::DaemonState> state,
                                               std::uint64_t requested_secs, StopActions actions,
                                               std::chrono::milliseconds period = std::chrono::seconds(5));

// The idle accounting: each check adds one period of idleness, any activity starts it again.
class IdleClock {
 public:
  IdleClock(std::uint64_t requested_secs, std::chrono::milliseconds period);
  // Records one check; true when the idle time has reached the limit.
  bool check(bool busy);
  std::chrono::milliseconds idle() const { return idle_; }

 private:
  std::chrono::milliseconds limit_;
  std::chrono::milliseconds period_;
  std::chrono::milliseconds idle_{0};
};

// The console event name a stop signal stands for: CTRL_C, CTRL_CLOSE, CTRL_SHUTDOWN; empty for
// other signals.
std::string_view console_event_name(int signal_number);

// True when the service has something to do or someone listening: an event-stream receiver,
// queued or running GPU work, or a transcription in progress.
bool service_busy(daemon::DaemonState& state);

}  // namespace tavrin::daemon
