// What the GPU dispatch loop and the scanners are given by the GPU scheduler's start: the
// folders, the queue, the event bus, the index slot and, when the service runs them, the few
// pieces of its shared state they read and write. The job steps are reached through narrow
// function seams so a test can script them; empty ones fall back to the real steps.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "integrations/transcription/whisper.h"
#include "integrations/transcription/whisper_model_download.h"
#include "integrations/transcription/wirrel_failure.h"
#include "integrations/vlm.h"
#include "models/app_config.h"
#include "utils/async/notify.h"
#include "utils/async/rw_lock.h"
#include "workers/gpu_scheduler.h"
#include "workers/gpu_scheduler_completion.h"
#include "workers/gpu_scheduler_loop/speech_retries.h"
#include "workers/manager.h"
#include "workers/vlm_processor/caption_status.h"
#include "workers/whisper_processor/asset_status_update.h"

namespace tavrin::workers {

struct TriageJob;  // workers/triage_processor/triage_asset.h

using SpeechEngineSlot = utils::AsyncSlot<std::shared_ptr<integrations::transcription::TranscriptionEngine>>;

// The service's shared state as these tasks see it. `owner` keeps the state alive; every
// pointer points into it.
struct GpuServiceHooks {
  std::shared_ptr<void> owner;
  std::atomic<std::uint64_t>* heartbeat_secs = nullptr;
  SpeechEngineSlot* speech_engine = nullptr;
  std::atomic<bool>* vlm_circuit_open = nullptr;
  std::shared_ptr<GpuCompletionSink> completions;
  // Starts another Ollama server when the service's own is gone, or a first one.
  std::function<boost::asio::awaitable<void>()> ensure_ollama;
};

// The speech engine context handed unchanged to every speech job.
struct SpeechEngineContext {
  std::shared_ptr<const std::filesystem::path> registry_folder;
  std::shared_ptr<std::atomic<bool>> token;  // an empty shared token, passed on
  integrations::transcription::TranscriptionEngine engine;
};

// One speech job as the speech worker receives it.
struct SpeechJob {
  std::filesystem::path note_path;
  bool is_video = false;
  bool app_recorded = false;
  std::string path_text;
  std::string language;
  bool translate = false;
  SpeechEngineContext engine;
  StatusEventFn emit;
};

using SpeechWorkerFn = std::function<boost::asio::awaitable<Result<AssetStatusUpdate>>(SpeechJob)>;
using CaptionJobFn = std::function<boost::asio::awaitable<Result<CaptionStatusUpdate>>(
    std::filesystem::path note, std::string model, integrations::VlmClient client, WorkerEventFn events)>;
using TriageJobFn = std::function<boost::asio::awaitable<Result<>>(TriageJob job)>;

// The steps a job runs; an empty member is the real one.
struct GpuJobSteps {
  SpeechWorkerFn speech;
  CaptionJobFn caption;
  TriageJobFn triage;
  std::function<Result<bool>(std::string_view variant)> whisper_model_ready;
  // Starts fetching a missing speech model (when none runs) and tells how fetching stands;
  // none: a missing model is only waited for.
  std::function<integrations::transcription::WhisperModelFetchState(const std::string& variant)>
      fetch_whisper_model;
  std::function<std::optional<std::uint16_t>()> ollama_port;  // Ollama's resolved port, if any
};

struct GpuLoopInputs {
  std::filesystem::path registry_dir;
  std::filesystem::path notes_dir;
  std::shared_ptr<GpuScheduler> scheduler;
  WorkerEventFn emit;
  RegistryIndexSlotHandle registry_index;  // never null; empty until the index is open
  std::shared_ptr<std::atomic<bool>> speech_busy;
  std::shared_ptr<utils::AsyncNotify> speech_work;  // the speech scanner's wake-up
  // Shared by the copies the tasks hold: the dispatch loop writes it, the speech scanner reads it.
  std::shared_ptr<SpeechRetries> speech_retries = std::make_shared<SpeechRetries>();
  std::optional<GpuServiceHooks> service;  // none: no shared state
  GpuJobSteps steps;
};

inline constexpr std::uint16_t kDefaultOllamaPort = 21434;
inline constexpr std::uint16_t kSwiftLmPort = 5413;

inline constexpr std::string_view kGpuLoopLog = "tavrin::workers::gpu_scheduler_loop";

// The path as UTF-8 text for log lines; empty when it is not valid UTF-8.
std::string gpu_display_path(const std::filesystem::path& path);

// The configuration as it stands now, read on the blocking pool.
Result<models::AppConfig> load_gpu_config();

// "http://localhost:{port}" with the resolved port, 21434 when none.
std::string local_ollama_url(const GpuJobSteps& steps);
// "http://127.0.0.1:5413".
std::string local_swiftlm_url();

}  // namespace tavrin::workers
