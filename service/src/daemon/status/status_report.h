// The service's status report, the answer of GET /status: built fresh from the shared state
// for every request, never failing. Every wait is timed; a report slower than 2 seconds logs
// which step the time went to.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "daemon/status/daemon_status.h"
#include "daemon/status/status_standins.h"
#include "models/app_config.h"

namespace tavrin::daemon {

struct DaemonState;

inline constexpr std::string_view kCpuFallbackReason =
    "Transcription is running on the CPU because the GPU could not load the model — usually memory pressure. "
    "It "
    "is several times slower. The GPU is retried automatically; closing some apps helps it succeed sooner.";

// The agent sessions' terminal multiplexer.
inline constexpr std::string_view kSessionHost = "tmux";

boost::asio::awaitable<DaemonStatus> build_daemon_status(std::shared_ptr<DaemonState> state);

// The device word for an engine on `device`: on the CPU by the configuration's choice
// ("cpu-by-config") or after the GPU failed ("cpu-fallback", also when the configuration cannot
// be read); otherwise "cpu-build", as the engine is built without a GPU backend.
WhisperBackend whisper_backend_for(standin::EngineDevice device, const Result<models::AppConfig>& config);

// "codex" or "claude-code" (also when the configuration cannot be read).
std::string agent_harness_word(const Result<models::AppConfig>& config);

using StepTimes = std::vector<std::pair<std::string, std::chrono::duration<double>>>;
// "/status took 2.4s; cumulative after each step: worker_names 0.0s, ..." when `total` is over
// 2 seconds; none otherwise.
std::optional<std::string> slow_status_line(std::chrono::duration<double> total, const StepTimes& steps);

}  // namespace tavrin::daemon
