/*
 * Takes one item at a time from the GPU queue, runs it by work type and passes its outcome to the
 * completion step. Start-up builds a carry with the Ollama client, the speech context and the
 * breaker count, and each job borrows it by reference. Caption and triage jobs load the
 * configuration afresh, while the carry's Ollama client stays the one built at start. Each
 * dispatch must mark the current item finished before it reports the completion and takes the next
 * one.
 */
#include "workers/gpu_scheduler_loop/dispatch_loop.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "base/log.h"
#include "integrations/ollama/client.h"
#include "integrations/ollama/port_discovery.h"
#include "integrations/transcription/whisper_model_files.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/timeline_service/reindex.h"
#include "text/utf8.h"
#include "utils/async/blocking_bridge.h"
#include "workers/gpu_scheduler_loop/job_outcomes.h"
#include "workers/gpu_scheduler_loop/whisper_dispatch.h"
#include "workers/triage_processor/triage_asset.h"
#include "workers/vlm_processor/caption_asset.h"

namespace tavrin::workers {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace speech = integrations::transcription;

// A clock set before 1970 gives 0; casting the negative count to unsigned would give a huge
// number.
std::uint64_t unix_now_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0
             ? 0
             : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// The duration's debug form: "1.5s", "250ms", "12µs".
std::string waited_text(std::chrono::steady_clock::duration d) {
  using namespace std::chrono;
  // A double keeps the fraction, and "{}" prints its shortest form: 1,500,000,000 ns becomes
  // "1.5s" and 250,000,000 ns "250ms".
  const double ns = static_cast<double>(duration_cast<nanoseconds>(d).count());
  // The largest unit is tested first, so the value printed is at least 1 in its unit, except for
  // waits below one nanosecond.
  if (ns >= 1e9) return fmt::format("{}s", ns / 1e9);
  if (ns >= 1e6) return fmt::format("{}ms", ns / 1e6);
  if (ns >= 1e3) return fmt::format("{}µs", ns / 1e3);
  return fmt::format("{}ns", ns);
}

// Bytes of the path that are not valid UTF-8 are replaced before it goes to the index. No result
// comes back, so a caller's outcome does not depend on the refresh.
asio::awaitable<void> reindex_item(const GpuLoopInputs& in, const fs::path& path) {
  auto task = services::reindex_asset_and_notify(*in.registry_index, in.emit,
                                                 fs::path(text::utf8_lossy(path.native())));
  co_await std::move(task);
}

// Clears the speech-busy flag on every way out of a speech job, a thrown error included.
struct SpeechBusy {
  // May be null, in which case the guard does nothing.
  std::atomic<bool>* flag;
  explicit SpeechBusy(std::atomic<bool>* f) : flag(f) {
    if (flag) flag->exchange(true);
  }
  ~SpeechBusy() {
    if (flag) flag->exchange(false);
  }
  // A copy would clear the flag in its own destructor while the job is still running.
  SpeechBusy(const SpeechBusy&) = delete;
  SpeechBusy& operator=(const SpeechBusy&) = delete;
};

asio::awaitable<GpuJobOutcome> run_speech_job(const GpuWorkItem& item, const GpuLoopInputs& in,
                                              GpuLoopCarry& carry) {
  // The guard lives in the coroutine frame, so the flag stays set while the job is suspended and
  // is cleared only after the awaited result is there or an exception passes through.
  SpeechBusy busy(in.speech_busy.get());
  auto job = dispatch_whisper_job(item.asset_path, carry.speech, in.emit, in.registry_index, in.steps,
                                  in.speech_retries.get());
  co_return co_await std::move(job);
}

// Picks the client for the configured backend, runs the caption step and refreshes the index
// whether it succeeded or not. Only a configuration that fails to load returns before the refresh.
asio::awaitable<GpuJobOutcome> run_caption_job(const GpuWorkItem& item, const GpuLoopInputs& in,
                                               GpuLoopCarry& carry) {
  auto config = load_gpu_config();
  if (!config) {
    TV_ERROR(kGpuLoopLog, "VLM dispatch: failed to load config: {}", config.error().outermost());
    // A plain failure: engine_fault stays false, so configuration trouble does not count towards
    // the caption breaker.
    co_return GpuJobOutcome::failed("config load: " + config.error().outermost());
  }
  integrations::VlmClient client;
  if (config->vlm_backend == models::VlmBackend::swiftlm) {
    // For this backend the client is built again for each job, with the Ollama port looked up
    // anew; otherwise the standing client is shared.
    const std::string ollama_url = utils::run_blocking([&] { return local_ollama_url(in.steps); });
    client = integrations::vlm_client_for_backend(true, ollama_url, local_swiftlm_url());
  } else {
    client.backend = carry.ollama;
  }
  // Kept in a local because a coroutine lambda reaches its captures through the closure, which
  // must therefore live until the job has been awaited.
  CaptionJobFn caption = in.steps.caption;
  if (!caption)
    caption = [](fs::path note, std::string model, integrations::VlmClient c, WorkerEventFn events) {
      return process_visual_asset(std::move(note), std::move(model), std::move(c), std::move(events));
    };
  auto job = caption(item.asset_path, item.model_name, std::move(client), in.emit);
  Result<CaptionStatusUpdate> result = co_await std::move(job);
  if (result) {
    TV_INFO(kGpuLoopLog, "GPU scheduler: VLM completed {}", gpu_display_path(item.asset_path));
    auto refresh = reindex_item(in, item.asset_path);
    co_await std::move(refresh);
    // Sent after the refresh, so a listener that reads the index on this event does not get there
    // before it. The check matters because calling an empty std::function throws.
    if (in.emit) in.emit("asset-status-updated", nlohmann::json(caption_status_json(*result)));
    co_return GpuJobOutcome::completed();
  }
  // The error alone decides between skipped and failed. Both are logged as a warning and both
  // refresh the index.
  GpuJobOutcome outcome = caption_error_outcome(result.error());
  TV_WARN(kGpuLoopLog, "GPU scheduler: VLM failed {}: {}", gpu_display_path(item.asset_path), outcome.reason);
  auto refresh = reindex_item(in, item.asset_path);
  co_await std::move(refresh);
  co_return outcome;
}

// Like the caption job, but it can be switched off in the configuration, and after an error it
// refreshes the index only if the error's outcome asks for it.
asio::awaitable<GpuJobOutcome> run_triage_job(const GpuWorkItem& item, const GpuLoopInputs& in,
                                              GpuLoopCarry& carry) {
  auto config = load_gpu_config();
  if (!config) {
    TV_ERROR(kGpuLoopLog, "Triage dispatch: failed to load config: {}", config.error().outermost());
    co_return GpuJobOutcome::failed("config load: " + config.error().outermost());
  }
  // Tested before the job is built, so a disabled triage calls no model and leaves the index
  // alone.
  if (!config->triage_enabled) co_return GpuJobOutcome::skipped("triage disabled in config");
  TriageJob job;
  job.note_path = item.asset_path;
  job.model = config->triage_model;
  // Only the names of the life domains are passed on to the job.
  for (const auto& domain : config->life_domains) job.life_domains.push_back(domain.name);
  job.auto_reminders = config->triage_auto_reminders;
  job.client = carry.ollama;
  job.notes_dir = in.notes_dir;
  job.events = in.emit;
  TriageJobFn triage = in.steps.triage
                           ? in.steps.triage
                           : TriageJobFn([](TriageJob j) { return triage_asset_note(std::move(j)); });
  auto run = triage(std::move(job));
  Result<> result = co_await std::move(run);
  if (result) {
    TV_INFO(kGpuLoopLog, "GPU scheduler: Triage completed {}", gpu_display_path(item.asset_path));
    auto refresh = reindex_item(in, item.asset_path);
    co_await std::move(refresh);
    co_return GpuJobOutcome::completed();
  }
  TriageErrorOutcome failed = triage_error_outcome(result.error());
  TV_WARN(kGpuLoopLog, "GPU scheduler: Triage failed {}: {}", gpu_display_path(item.asset_path),
          failed.outcome.reason);
  // Unlike a caption error, a triage error carries its own decision about the refresh.
  if (failed.reindex) {
    auto refresh = reindex_item(in, item.asset_path);
    co_await std::move(refresh);
  }
  co_return failed.outcome;
}

}  // namespace

std::string local_ollama_url(const GpuJobSteps& steps) {
  auto port = steps.ollama_port ? steps.ollama_port() : integrations::ollama::ollama_resolve_port();
  return fmt::format("http://localhost:{}", port.value_or(kDefaultOllamaPort));
}

// Returns the path unchanged if it is valid UTF-8, else an empty string. A log line with no path
// therefore means a name that could not be shown, not a missing item.
std::string gpu_display_path(const fs::path& path) {
  const std::string& bytes = path.native();
  return text::utf8_lossy(bytes) == bytes ? bytes : std::string();
}

Result<models::AppConfig> load_gpu_config() {
  return utils::run_blocking([] { return services::load_app_config(); });
}

std::string local_swiftlm_url() {
  return fmt::format("http://127.0.0.1:{}", kSwiftLmPort);
}

asio::awaitable<GpuLoopCarry> start_gpu_dispatch(const GpuLoopInputs& in) {
  GpuLoopCarry carry;
  const std::string ollama_url = utils::run_blocking([&] { return local_ollama_url(in.steps); });
  carry.ollama = integrations::ollama::ollama_client_new(ollama_url);
  auto config = load_gpu_config();
  // An unreadable configuration does not stop the loop from starting: the speech engine is set up
  // from default settings. The caption and triage jobs, by contrast, fail when their own load
  // fails.
  const models::AppConfig settings = config ? *config : models::AppConfig{};
  std::string model_path;
  // If no path is found, model_path stays empty and the engine is still created.
  if (auto path = speech::whisper_model_file_path(settings.whisper_model))
    model_path = text::utf8_lossy(path->native());
  carry.speech.registry_folder = std::make_shared<const fs::path>(in.registry_dir);
  carry.speech.token = std::make_shared<std::atomic<bool>>(false);
  carry.speech.engine = speech::transcription_engine_new(settings.whisper_model, model_path);
  // The slot receives a shared pointer to a copy of the carry's engine object; without a service
  // or a slot this step is left out.
  if (in.service && in.service->speech_engine) {
    auto shared = std::make_shared<speech::TranscriptionEngine>(carry.speech.engine);
    co_await in.service->speech_engine->set(std::move(shared));
  }
  co_return carry;
}

asio::awaitable<GpuJobOutcome> run_gpu_job(const GpuWorkItem& item, const GpuLoopInputs& in,
                                           GpuLoopCarry& carry) {
  switch (item.work_type) {
    case GpuWorkType::whisper: {
      auto job = run_speech_job(item, in, carry);
      co_return co_await std::move(job);
    }
    case GpuWorkType::vlm: {
      auto job = run_caption_job(item, in, carry);
      co_return co_await std::move(job);
    }
    case GpuWorkType::triage: {
      auto job = run_triage_job(item, in, carry);
      co_return co_await std::move(job);
    }
  }
  // Reached only by a value outside the three cases. A new work type ends here as a failed job
  // until it gets its own case.
  co_return GpuJobOutcome::failed("unknown work type");
}

// Carry must be the same object on each call, since the breaker count in it spans jobs.
asio::awaitable<void> dispatch_next_gpu_job(const GpuLoopInputs& in, GpuLoopCarry& carry) {
  GpuScheduler& queue = *in.scheduler;
  std::optional<GpuWorkItem> item = co_await gpu_scheduler_take_next(queue);
  // Being woken does not guarantee an item, so the take is repeated until it yields one.
  while (!item) {
    co_await gpu_scheduler_wait_for_work(queue);
    item = co_await gpu_scheduler_take_next(queue);
  }
  // Set once per taken job; neither waiting on an empty queue nor a long job moves it in this
  // function.
  if (in.service && in.service->heartbeat_secs) in.service->heartbeat_secs->store(unix_now_secs());
  TV_INFO(kGpuLoopLog, "GPU scheduler: dispatching {} item {} (model: {}, waited {})",
          gpu_work_type_text(item->work_type), gpu_display_path(item->asset_path), item->model_name,
          waited_text(std::chrono::steady_clock::now() - item->enqueued_at));
  // An asio awaitable starts only when it is awaited, so the job begins on the next line.
  auto job = run_gpu_job(*item, in, carry);
  GpuJobOutcome outcome = co_await std::move(job);
  // Must come before the completion step, so that whoever reacts to the completion event finds
  // this job already finished in the queue.
  co_await gpu_scheduler_finish_current(queue);
  // Null without a service; the completion step then updates only the breaker count.
  GpuCompletionSink* sink = in.service ? in.service->completions.get() : nullptr;
  auto complete = complete_gpu_job(*item, outcome, in.emit, sink, carry.fatal_streak);
  co_await std::move(complete);
  // Only logs. Which item goes next is settled by the next take from the queue.
  if (co_await gpu_scheduler_has_immediate(queue))
    TV_INFO(kGpuLoopLog, "GPU scheduler: immediate item detected, switching");
}

// Takes the inputs by value: the coroutine outlives the call that spawned it, and the functions
// below hold references to this copy.
asio::awaitable<void> run_gpu_dispatch_loop(GpuLoopInputs in) {
  TV_INFO(kGpuLoopLog, "GPU dispatch loop started");
  auto starting = start_gpu_dispatch(in);
  GpuLoopCarry carry = co_await std::move(starting);
  for (;;) {
    auto next = dispatch_next_gpu_job(in, carry);
    co_await std::move(next);
  }
}

}  // namespace tavrin::workers
