// The service's own Ollama server (the sidecar): the `ollama` program found beside our
// executable or on PATH, started as `ollama serve` on the first free candidate port with its
// output appended to "ollama-sidecar.log", its port published in the port file. A usable server
// that already listens is adopted instead (and never stopped by us), unless it is our own
// program serving an older version than the one installed now, which is stopped and replaced.
//
// Start, check and stop block for up to seconds: call them from the blocking pool. They
// serialise on the holder's lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "integrations/ollama/port_discovery.h"
#include "platform/sidecar_child.h"

namespace tavrin::integrations::ollama {

struct OllamaSidecarOptions {
  std::filesystem::path log_file;   // the server's output, appended across restarts
  std::filesystem::path port_file;  // where the chosen port is published
  OllamaPorts ports;
};

// "ollama-sidecar.log" in the logs folder, this process's port file and ports.
OllamaSidecarOptions ollama_sidecar_default_options();

// Holds the server this service spawned, if any. Going away stops it. Not copyable.
class OllamaSidecar {
 public:
  explicit OllamaSidecar(OllamaSidecarOptions options = ollama_sidecar_default_options());
  ~OllamaSidecar();
  OllamaSidecar(const OllamaSidecar&) = delete;
  OllamaSidecar& operator=(const OllamaSidecar&) = delete;

  const OllamaSidecarOptions& options() const { return options_; }
  // The process id of the held child; none while the slot is empty.
  std::optional<int> child_pid();

 private:
  friend Result<> ollama_sidecar_start(OllamaSidecar&, const std::filesystem::path&);
  friend bool ollama_sidecar_check(OllamaSidecar&);
  friend Result<> ollama_sidecar_stop(OllamaSidecar&);

  OllamaSidecarOptions options_;
  std::mutex mu_;  // held for a whole start, check or stop
  std::optional<platform::SidecarChild> child_;
};

// The `ollama` program: <exe dir>/ollama/ollama, <exe dir>/ollama, else `ollama` on PATH.
std::optional<std::filesystem::path> ollama_bundled_binary_path();

// What `<binary> --version` reports after "version is "; none when it cannot be run or says no
// version.
std::optional<std::string> ollama_binary_version(const std::filesystem::path& binary);

// Succeeds when a server is reachable: the one held, one adopted or one spawned now. Errors:
// "Failed to open ollama log <path>: <why>", "Failed to start Ollama: <why>", "Ollama sidecar
// could not bind :<first> or any of <second>..<last + 1> — <reason>. See <log>".
Result<> ollama_sidecar_start(OllamaSidecar& sidecar, const std::filesystem::path& binary);

// A held child still runs, or (with none, or once it has exited and been let go) some Ollama
// server's port can be resolved.
bool ollama_sidecar_check(OllamaSidecar& sidecar);

// Stops the held child and waits for it; an empty slot succeeds without a log line. The port
// file stays.
Result<> ollama_sidecar_stop(OllamaSidecar& sidecar);

}  // namespace tavrin::integrations::ollama
