// The one long-lived connection to the service's event stream (GET /progress): keeps the
// latest progress of every asset in a process-wide table and tells the pages that something
// changed ("progress:changed" with the service event's name). The forwarder reconnects by itself
// when the service restarts, moves to another port or is not there yet, and when a stream stays
// silent for 45 s (the service pings every 15 s, so a silent stream is a dead one).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// How one connection ended: cleanly (the service closed the stream) or with the error's text.
struct StreamEnd {
  bool clean = false;
  std::string error;
};
// Reads GET /progress on 127.0.0.1:`port` line by line (a CR before the LF dropped) until it
// ends, or nothing arrived for `idle_limit`; `on_open` hears that the service answered. Blocking.
StreamEnd read_progress_stream(std::uint16_t port, const std::function<void(std::string_view line)>& on_line,
                               std::chrono::milliseconds idle_limit = std::chrono::seconds(45),
                               const std::function<void()>& on_open = {});

// Test hooks: `connected` hears that the service answered a connection on its port; `stop`
// ends the loop before the next connection; a shorter silence limit keeps tests quick.
struct ProgressHooks {
  std::function<void(std::uint16_t port)> connected;
  std::function<bool()> stop;
  std::chrono::milliseconds idle_limit{std::chrono::seconds(45)};
};
// The thread body: returns only when `hooks.stop` says so.
void forward_progress_events(Shell& shell, const ProgressHooks& hooks = {});
// Starts the forwarder once per process.
void ensure_progress_forwarder(Shell& shell);

}  // namespace tavrin::desktop
