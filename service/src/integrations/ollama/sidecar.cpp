/*
 * Runs one Ollama server for the service or settles for one that already listens. A start first
 * resolves a reachable port and adopts that server, unless it is our own program with a different
 * version; otherwise it spawns on the first free candidate and publishes the port. Start, check
 * and stop share the child slot of the holder and keep its lock for their whole run, so they never
 * overlap on one holder. Only a spawned child goes into the slot, which is why a stop leaves an
 * adopted server alone.
 */
#include "integrations/ollama/sidecar.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/log.h"
#include "platform/child_process.h"
#include "platform/host.h"
#include "platform/owned_fd.h"
#include "platform/program_lookup.h"
#include "platform/tcp_listeners.h"
#include "text/utf8.h"
#include "utils/files/paths.h"

namespace tavrin::integrations::ollama {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kLog = "tavrin::integrations::ollama::sidecar";
// The pause times a probe count gives each wait: 20 probes are 5 s for readiness, 40 are 10 s
// after SIGTERM, 20 are 5 s after SIGKILL. The "within 5s" text in the start depends on the first
// product.
constexpr auto kProbePause = 250ms;
constexpr int kReadyProbes = 20;
constexpr int kTermProbes = 40;
constexpr int kKillProbes = 20;

// Waits until the port is free, at most `probes` pauses; true once it is.
bool port_freed(std::uint16_t port, int probes) {
  for (int i = 0; i < probes; ++i) {
    // The pause comes before the probe, so even a port freed at once costs 250 ms.
    std::this_thread::sleep_for(kProbePause);
    if (!ollama_port_in_use(port)) return true;
  }
  return false;
}

// Signals `pid` only while it still runs our program: the id may have been reused since.
void signal_if_ours(int pid, int sig, const fs::path& binary) {
  auto program = platform::process_program(pid);
  if (program && platform::program_is(*program, binary)) ::kill(pid, sig);
}

// `adopt` leaves the server running and ends the start; `replaced` means the port was seen free
// again and the start goes on to spawn.
enum class Found { adopt, replaced };

// A candidate port already serves Ollama: adopt it, unless it is our own program serving an
// older version, which is stopped so the installed one can start.
Found settle_running_server(std::uint16_t port, const fs::path& binary) {
  // The first listener whose socket can be traced to a process decides. When none can, there is
  // nothing to identify or signal, so the server is adopted.
  std::optional<int> pid;
  for (const auto& listener : platform::tcp_listeners_on(port)) {
    pid = platform::process_holding_socket(listener.inode);
    if (pid) break;
  }
  if (!pid) return Found::adopt;
  auto command = platform::process_program(*pid);
  if (!command || command->empty()) return Found::adopt;
  // Only a process running `binary` may be stopped. The match has to hold even after the file at
  // that path was replaced, since that is the state an upgrade leaves behind.
  if (!platform::program_is(*command, binary)) {
    TV_INFO(kLog,
            "ollama: :{} (pid {}, {}) — cannot tell whether this is ours on this platform, so it will not be "
            "evicted. See `sidecar_ownership_on`.",
            port, *pid, *command);
    return Found::adopt;
  }
  auto running = ollama_server_version(port);
  if (!running) {
    TV_WARN(
        kLog,
        "ollama: :{} is one of ours (pid {}, {}) but would not report /api/version — adopting it rather than "
        "evicting something we cannot identify",
        port, *pid, *command);
    return Found::adopt;
  }
  auto ours = ollama_binary_version(binary);
  if (!ours) {
    TV_WARN(kLog,
            "ollama: cannot read the version of our own binary at {} — adopting :{} (running {}) rather than "
            "evicting on a guess",
            binary.string(), port, *running);
    return Found::adopt;
  }
  // Compared for equality, not order: 0.2.0 running against 0.1.0 installed is replaced too.
  if (*running == *ours) return Found::adopt;
  TV_WARN(kLog,
          "ollama: :{} is serving {} but our bundled binary is {} — this is our own sidecar from a previous "
          "build "
          "(pid {}, {}). Stopping it so the upgrade takes effect.",
          port, *running, *ours, *pid, *command);
  // SIGTERM gets about 10 s and SIGKILL 5 s more, so this can hold the start for some 15 s.
  // Success is judged by the port, not by the exit of the process.
  signal_if_ours(*pid, SIGTERM, binary);
  if (port_freed(port, kTermProbes)) {
    TV_INFO(kLog, "ollama: obsolete sidecar on :{} stopped", port);
    return Found::replaced;
  }
  signal_if_ours(*pid, SIGKILL, binary);
  if (port_freed(port, kKillProbes)) {
    TV_INFO(kLog, "ollama: obsolete sidecar on :{} stopped (SIGKILL)", port);
    return Found::replaced;
  }
  TV_ERROR(
      kLog,
      "ollama: could not stop the obsolete sidecar on :{} (pid {}) — adopting it, so this user stays on {} "
      "until the process goes. Spawning a second server would put two copies of every loaded model in "
      "memory.",
      port, *pid, *running);
  return Found::adopt;
}

// Candidates 40001 and 40002 give ":40001 or any of 40002..40003", as the upper end is one past
// the last port. It is unsigned so that 65535 gives 65536 and does not wrap. A single candidate
// stands in for the second as well, and an empty list prints zeros.
std::string bind_failure(const OllamaSidecarOptions& options, const std::string& last_error) {
  const auto& c = options.ports.candidates;
  const std::uint16_t first = c.empty() ? 0 : c.front();
  const std::uint16_t second = c.size() > 1 ? c[1] : first;
  const unsigned past_last = c.empty() ? 0u : c.back() + 1u;
  // `last_error` is set only when a spawned server stayed silent; empty means no candidate was
  // free to try.
  const std::string reason = !last_error.empty()
                                 ? last_error
                                 : "every candidate was already in use (another macOS account's sidecar?)";
  return "Ollama sidecar could not bind :" + std::to_string(first) + " or any of " + std::to_string(second) +
         ".." + std::to_string(past_last) + " — " + reason + ". See " + options.log_file.string();
}

}  // namespace

OllamaSidecarOptions ollama_sidecar_default_options() {
  return {utils::app_logs_dir() / "ollama-sidecar.log", ollama_port_file(), ollama_ports()};
}

OllamaSidecar::OllamaSidecar(OllamaSidecarOptions options) : options_(std::move(options)) {}

OllamaSidecar::~OllamaSidecar() {
  // A destructor cannot return the error, so it is logged.
  if (auto stopped = ollama_sidecar_stop(*this); !stopped)
    TV_ERROR(kLog, "Error stopping Ollama on drop: {}", stopped.error().to_string());
}

// Waits for the lock, so it can block while a start is under way. A child that has exited is still
// reported until a check empties the slot.
std::optional<int> OllamaSidecar::child_pid() {
  std::lock_guard lock(mu_);
  if (!child_) return std::nullopt;
  return child_->pid();
}

std::optional<fs::path> ollama_bundled_binary_path() {
  std::error_code ec;
  auto exe = platform::current_executable_path(ec);
  if (!ec && exe.has_parent_path()) {
    if (auto p = platform::program_name_candidates(exe.parent_path() / "ollama", "ollama")) return p;
    if (auto p = platform::program_name_candidates(exe.parent_path(), "ollama")) return p;
  }
  // Also reached when the path of our own executable cannot be read.
  return platform::find_trusted_program("ollama");
}

std::optional<std::string> ollama_binary_version(const fs::path& binary) {
  platform::ChildSpec spec;
  spec.argv = {binary.string(), "--version"};
  spec.time_limit = 30s;  // a program that hangs here must not hold the start forever
  auto ran = platform::run_child(spec);
  if (!ran) return std::nullopt;
  // Both streams are searched, so it does not matter which one the program prints its version to.
  const std::string text = text::utf8_lossy(ran->out) + text::utf8_lossy(ran->err);
  constexpr std::string_view kMarker = "version is ";
  const auto at = text.find(kMarker);
  if (at == std::string::npos) return std::nullopt;
  std::size_t end = at + kMarker.size();
  // Takes digits and dots only: "version is 0.6.8-rc1" gives "0.6.8". The cast is needed because
  // isdigit is undefined for negative char values.
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
    ++end;
  if (end == at + kMarker.size()) return std::nullopt;
  return text.substr(at + kMarker.size(), end - at - kMarker.size());
}

Result<> ollama_sidecar_start(OllamaSidecar& sidecar, const fs::path& binary) {
  // Held to the end, so a second caller waits and then finds the child in the slot. The mutex is
  // not recursive: calling child_pid, check or stop on this holder from here would deadlock.
  std::lock_guard lock(sidecar.mu_);
  const OllamaSidecarOptions& options = sidecar.options_;
  // Only the slot is looked at, not whether the child still runs; ollama_sidecar_check is what
  // clears out an exited one.
  if (sidecar.child_) {
    TV_WARN(kLog, "Ollama sidecar already running");
    return {};
  }
  TV_INFO(kLog, "Starting Ollama sidecar from: {}", binary.string());

  std::error_code ec;
  // The error code is not read: if the folder is missing, the open below fails and reports it.
  fs::create_directories(options.log_file.parent_path(), ec);
  // Opened before the search for a server, so an unusable log path fails the start even where
  // adoption would have worked. O_APPEND keeps the output of earlier runs.
  platform::OwnedFd log(::open(options.log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!log)
    return fail("Failed to open ollama log " + options.log_file.string() + ": " + std::strerror(errno));

  if (auto port = ollama_resolve_port(options.ports, options.port_file)) {
    bool adopt = true;
    // Only a server on a candidate port can be replaced; one on the user's port is adopted without
    // looking at its process.
    if (is_candidate(options.ports, *port)) adopt = settle_running_server(*port, binary) == Found::adopt;
    if (adopt) {
      TV_INFO(kLog, "Ollama already reachable on :{} — adopting it, not spawning", *port);
      (void)write_ollama_port_file(options.port_file, *port);
      return {};
    }
  }

  std::string last_error;
  // Begins at the first candidate even after a replacement, so the new server may land on an
  // earlier free port than the one just vacated.
  for (std::uint16_t port : options.ports.candidates) {
    if (ollama_port_in_use(port)) {
      TV_INFO(kLog, "ollama: :{} already in use, trying next", port);
      continue;
    }
    platform::SidecarSpec spec{binary,
                               {"serve"},
                               {{"OLLAMA_HOST", "127.0.0.1:" + std::to_string(port)},
                                {"OLLAMA_KEEP_ALIVE", "5m"},
                                {"OLLAMA_NUM_PARALLEL", "2"},
                                {"OLLAMA_MAX_LOADED_MODELS", "2"}}};
    spec.output_fd = log.get();
    auto child = platform::SidecarChild::start(spec);
    // A program that cannot be started ends the whole attempt, while one that starts but stays
    // silent moves on to the next port.
    if (!child) return fail(child.error().flattened("Failed to start Ollama"));
    bool ready = false;
    for (int i = 0; i < kReadyProbes && !ready; ++i) {
      std::this_thread::sleep_for(kProbePause);
      ready = ollama_port_in_use(port);
    }
    if (!ready) {
      last_error = "spawned on :" + std::to_string(port) + " (pid " + std::to_string(child->pid()) +
                   ") but nothing answered within 5s";
      TV_WARN(kLog, "ollama: {}", last_error);
      // Stopped before the next port is tried, so a slow starter cannot come up later beside its
      // successor.
      child->kill_and_wait();
      continue;
    }
    // A failed publish is only logged, since the server itself is up.
    if (auto written = write_ollama_port_file(options.port_file, port); !written)
      TV_WARN(kLog, "could not publish {}: {}", options.port_file.string(), written.error().to_string());
    TV_INFO(kLog, "Ollama sidecar started on port {} (pid={}, log={})", port, child->pid(),
            options.log_file.string());
    // The child enters the slot only once its port answers. The move comes after the log line
    // above, which still reads its pid.
    sidecar.child_.emplace(std::move(*child));
    return {};
  }
  return fail(bind_failure(options, last_error));
}

bool ollama_sidecar_check(OllamaSidecar& sidecar) {
  std::lock_guard lock(sidecar.mu_);
  if (sidecar.child_) {
    if (sidecar.child_->running()) return true;
    // Lets go of the exited child, so the next start can spawn again; the answer then depends on
    // whether another server is reachable.
    sidecar.child_.reset();
  }
  return ollama_resolve_port(sidecar.options_.ports, sidecar.options_.port_file).has_value();
}

Result<> ollama_sidecar_stop(OllamaSidecar& sidecar) {
  std::lock_guard lock(sidecar.mu_);
  // Empties the slot before the kill, so a repeated stop finds nothing to do.
  std::optional<platform::SidecarChild> child = std::exchange(sidecar.child_, std::nullopt);
  if (!child) return {};
  TV_INFO(kLog, "Stopping Ollama sidecar");
  child->kill_and_wait();
  TV_INFO(kLog, "Ollama sidecar stopped");
  return {};
}

}  // namespace tavrin::integrations::ollama
