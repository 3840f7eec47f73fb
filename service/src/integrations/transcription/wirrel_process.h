// The speech sidecar `wirrel` as a child process: finding it beside our executable, starting it,
// learning its port from its ready line, draining its two output streams on threads of their
// own, keeping the start of its error output, telling whether it runs, and stopping it.
//
// The sidecar leads a process group of its own and is killed with it when its record goes away,
// and when the service ends, however it ends (platform::SidecarChild).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "platform/sidecar_child.h"

namespace tavrin::platform {
class ThreadGroup;
}  // namespace tavrin::platform

namespace tavrin::integrations::transcription {

// The error-output capture keeps whole lines while it holds fewer than this many bytes.
inline constexpr std::size_t kWirrelStderrCaptureBytes = 8192;
// On a failed start, at most this many bytes of the first error-output line are shown.
inline constexpr std::size_t kWirrelFirstStderrLineBytes = 4096;

// The first lines the sidecar wrote to its error output; shared with the thread that reads it.
struct WirrelStderrCapture {
  std::mutex mu;  // held only to append, copy or scan `text`
  std::string text;

  // What the reader has seen so far, for a failed start and for whoever waits for the end.
  std::mutex progress_mu;
  std::condition_variable progress_cv;
  std::string first_line;  // at most kWirrelFirstStderrLineBytes, empty when not text
  bool first_done = false;
  bool ended = false;  // the stream is at its end: nothing more will be captured
};

// One running sidecar. Not copyable; going away runs kill_wirrel.
struct WirrelProcess {
  WirrelProcess(platform::SidecarChild child, std::optional<platform::ProcessGroupKill> job,
                std::shared_ptr<WirrelStderrCapture> captured_stderr, std::uint16_t port, bool no_gpu,
                std::unique_ptr<platform::ThreadGroup> readers);
  ~WirrelProcess();
  WirrelProcess(const WirrelProcess&) = delete;
  WirrelProcess& operator=(const WirrelProcess&) = delete;

  platform::SidecarChild child;
  // Present when the sidecar was tied to the kill-on-close group; going away ends the group.
  std::optional<platform::ProcessGroupKill> job;
  std::shared_ptr<WirrelStderrCapture> captured_stderr;
  std::uint16_t port = 0;
  // Started CPU-only; model loading sends it on.
  bool no_gpu = false;
  // The threads draining the two streams. Last, so that they are stopped and joined once the
  // sidecar is killed, before what they read into goes.
  std::unique_ptr<platform::ThreadGroup> readers;
};

struct WirrelSpawnOptions {
  // A sidecar that prints no ready line within this is killed and the start fails.
  std::chrono::milliseconds ready_limit{60'000};
  // How long a failed start waits for the first error-output line once the sidecar is stopped
  // (a grandchild may still hold the stream).
  std::chrono::milliseconds first_stderr_line_limit{5'000};
  // Ties the child to the service; empty means tie_to_kill_on_close_job.
  std::function<Result<platform::ProcessGroupKill>(platform::SidecarChild&)> tie;
};

// The program "wirrel" beside the running executable. Errors: "Failed to get executable path:
// {os error}", "No parent directory for executable", "Bundled wirrel not found beside the
// executable in {folder}".
Result<std::filesystem::path> find_wirrel_binary();

// Starts `wirrel serve --port 0` (with WIRREL_FFMPEG_PATH when `ffmpeg` is given) and waits
// for its ready line. Blocks the calling thread: call it on the blocking pool. Errors: "Failed to
// spawn wirrel binary at {path}: {os error}", "Failed to get wirrel stdout", "Failed to read
// wirrel ready signal: {error}", "Failed to parse wirrel ready signal: {error}"; the last two end
// with "\n\nwirrel stderr: " and the first error-output line when the sidecar wrote one. A failed
// start leaves no sidecar running.
Result<std::unique_ptr<WirrelProcess>> spawn_wirrel(const std::filesystem::path& executable,
                                                    const std::optional<std::filesystem::path>& ffmpeg,
                                                    bool no_gpu, const WirrelSpawnOptions& options = {});

// Ties the child so that it ends with the service: it must lead a process group of its own,
// which the handle kills when it goes away.
Result<platform::ProcessGroupKill> tie_to_kill_on_close_job(platform::SidecarChild& child);

// "http://127.0.0.1:{port}", without a trailing slash.
std::string wirrel_base_address(const WirrelProcess& process);

// True only while the sidecar is known to run; asks without waiting.
bool wirrel_process_is_alive(WirrelProcess& process);

// The captured error output, trimmed; the capture is left as it is.
std::string wirrel_stderr_text(const WirrelProcess& process);

// The first word after "auto-detected language:" on a captured error-output line, if any;
// the capture is emptied either way.
std::optional<std::string> take_detected_language(WirrelProcess& process);

// Waits until the sidecar's error output has ended (it closes when the sidecar ends), so that
// the capture holds all it will hold; false when `limit` passed first.
bool wait_for_wirrel_stderr_end(const WirrelProcess& process, std::chrono::milliseconds limit);

// Kills the sidecar (with its group) and waits for it to end; a sidecar already ended counts
// as stopped.
void kill_wirrel(WirrelProcess& process);

}  // namespace tavrin::integrations::transcription
