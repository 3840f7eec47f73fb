// The one long-lived connection to the service's event stream (GET /progress): keeps the
// latest progress of every asset in a process-wide table and tells the pages that something
// changed ("progress:changed" with the service event's name). The forwarder reconnects by itself
// when the service restarts, moves to another port or is not there yet, and when a stream stays
// silent for 45 s (the service pings every 15 s, so a silent stream is a dead one).
//
// The application owns the forwarder: it is installed at set-up for the application's own shell
// (never a page caller's, which lasts one call), started on first need, and stopped and joined at
// shutdown. The stream is read through the loopback client on an event loop of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::desktop {

class Shell;

struct LiveProgress {
  std::string file_path;
  std::optional<std::string> item_type;
  std::string status;
  std::optional<std::string> detail;
  std::optional<double> progress_percent;
  std::optional<double> transcribed_secs;
  std::optional<std::string> partial_text;
  std::chrono::steady_clock::time_point updated_at;
};

// A copy of the latest record for `file_path`.
std::optional<LiveProgress> live_progress_for(std::string_view file_path);
// The same, else the first record whose key names `file_path` once "\\" is read as "/" in both.
std::optional<LiveProgress> live_progress_for_path(std::string_view file_path);

// One line of the stream: a "data:" line with an asset report replaces that asset's record;
// the name of a forwarded event is returned for the pages. Other lines give none.
std::optional<std::string> handle_progress_line(std::string_view line);

// The longest line the stream may carry; a longer one ends the connection as a read error.
inline constexpr std::size_t kLongestProgressLine = std::size_t{4} << 20;

// Reads GET /progress on 127.0.0.1:`port` line by line (a CR before the LF dropped) until it
// ends, or nothing arrived for `idle_limit`; `on_open` hears that the service answered. Blocking,
// for tests. Success: the service ended the stream. A failure's text begins with the stream's
// URL: the transport's error, "status code N", a line that is not UTF-8 or is too long.
Result<> read_progress_stream(std::uint16_t port, const std::function<void(std::string_view line)>& on_line,
                              std::chrono::milliseconds idle_limit = std::chrono::seconds(45),
                              const std::function<void()>& on_open = {});

// Test hooks: `connected` hears that the service answered a connection on its port; a shorter
// silence limit and pause between connections keep tests quick.
struct ProgressHooks {
  std::function<void(std::uint16_t port)> connected;
  std::chrono::milliseconds idle_limit{std::chrono::seconds(45)};
  std::chrono::milliseconds retry_pause{std::chrono::seconds(2)};
};

// The forwarder's thread: `emit` hears each forwarded event's name. Not copyable; ends and joins
// its thread when it goes.
class ProgressForwarder {
 public:
  using Emit = std::function<void(const std::string& event_name)>;
  explicit ProgressForwarder(Emit emit, ProgressHooks hooks = {});
  ~ProgressForwarder();
  ProgressForwarder(const ProgressForwarder&) = delete;
  ProgressForwarder& operator=(const ProgressForwarder&) = delete;

  // Starts the thread the first time; later calls do nothing. Any thread.
  void start();
  // Ends the thread, wherever it is waiting, and joins it. Any thread but its own.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Installs the application's forwarder, emitting to every page of `app_shell` (which outlives
// it). Set-up, once.
void install_progress_forwarder(Shell& app_shell);
// Starts the installed forwarder once per process; nothing when none is installed.
void ensure_progress_forwarder();
// Stops and joins the installed forwarder; at shutdown, after the event loop ended.
void stop_progress_forwarder();

}  // namespace tavrin::desktop
