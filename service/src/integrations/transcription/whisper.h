// The speech engine handle: one whisper model served by a `wirrel` sidecar that is started on
// first use, kept while it lives, replaced when it dies, and moved back to the GPU after a CPU
// fallback once the retry interval has passed and no transcription is running.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "integrations/transcription/wirrel_process.h"
#include "utils/async/rw_lock.h"

namespace tavrin::integrations::transcription {

inline constexpr std::chrono::seconds kGpuRetryInterval{600};

// What copies of one handle share.
struct TranscriptionEngineShared {
  // The engine lock is the slot's own lock; dropping the record stops the sidecar.
  utils::AsyncShared<std::unique_ptr<WirrelProcess>> sidecar;
  // One transcription at a time per engine (taken for writing).
  utils::AsyncRwLock transcription_permit;
  std::mutex mu;  // guards the two fields below; held only to read or replace them
  std::string model_path;
  std::optional<std::chrono::steady_clock::time_point> last_gpu_attempt;
  std::optional<std::chrono::steady_clock::time_point> last_use;
};

struct TranscriptionEngine {
  std::string model_name;
  std::shared_ptr<TranscriptionEngineShared> shared;
  // Test seams: where the sidecar program comes from, how it starts, the GPU retry interval.
  std::function<Result<std::filesystem::path>()> find_program;
  WirrelSpawnOptions spawn_options;
  std::chrono::seconds gpu_retry_interval = kGpuRetryInterval;
};

// A handle with its own, empty shared state. No I/O.
TranscriptionEngine transcription_engine_new(std::string model_name, std::string model_path);

// Starts the sidecar and loads the model when needed (fetching a missing model first). A caller
// that stops waiting midway gives back what it holds and stops a sidecar it started but did not
// store yet.
boost::asio::awaitable<Result<>> whisper_ensure_engine_ready(TranscriptionEngine engine);

// True when a stored sidecar runs.
boost::asio::awaitable<bool> whisper_engine_is_running(TranscriptionEngine engine);

// Empties the slot from a detached task on the current runtime; the next ensure-ready starts a
// fresh sidecar.
void whisper_engine_reset(const TranscriptionEngine& engine);

// Whether the stored sidecar runs without the GPU, read without waiting: none while the engine
// lock is taken or no sidecar is stored.
std::optional<bool> try_engine_no_gpu(const TranscriptionEngine& engine);

void record_gpu_attempt(const TranscriptionEngine& engine);
std::optional<std::chrono::steady_clock::duration> time_since_gpu_attempt(const TranscriptionEngine& engine);

}  // namespace tavrin::integrations::transcription
