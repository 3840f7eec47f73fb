/*
 * Keeps one sidecar process per engine ready with its model loaded. A ready call first looks at
 * the stored process under the slot lock and returns if it can stay; otherwise it releases the
 * lock, fetches a missing model, starts and loads a new process, and takes the lock again to store
 * it. Loading is tried with the GPU first and then without, unless the settings forbid one of the
 * two. The slot has its own asynchronous lock, while the plain mutex guards the model path and the
 * time of the last GPU attempt.
 */
#include "integrations/transcription/whisper.h"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <cmath>

#include "base/log.h"
#include "integrations/transcription/whisper_model_download.h"
#include "integrations/transcription/whisper_model_files.h"
#include "integrations/transcription/wirrel_load.h"
#include "services/config_service.h"
#include "utils/async/runtime.h"
#include "utils/ffmpeg.h"

namespace tavrin::integrations::transcription {
namespace {

namespace asio = boost::asio;
constexpr std::string_view kLog = "tavrin::integrations::transcription::whisper";

struct Switches {
  bool cpu_only = false;
  bool gpu_only = false;
};

// A configuration that cannot be loaded leaves both switches off.
Switches load_switches() {
  // Asked for on each call, so the switches are not remembered in the engine.
  auto config = services::load_app_config();
  if (!config) return {};
  return {config->cpu_only_transcription, config->gpu_only_transcription};
}

std::string since_text(std::optional<std::chrono::steady_clock::duration> elapsed) {
  if (!elapsed) return "never in this process";
  return fmt::format("{}s ago", std::llround(std::chrono::duration<double>(*elapsed).count()));
}

// True for an empty path, a negative status and a status that could not be read, so all three lead
// to the download step. The status is looked up by model name; the stored path is tested just for
// being empty.
bool model_missing(const TranscriptionEngine& engine) {
  std::string path;
  {
    std::lock_guard lock(engine.shared->mu);
    path = engine.shared->model_path;
  }
  if (path.empty()) return true;
  auto status = whisper_model_status(engine.model_name);
  return !status || !*status;
}

// Loads the model into a fresh sidecar; the sidecar is stopped again when that fails.
asio::awaitable<Result<std::unique_ptr<WirrelProcess>>> start_and_load(
    const TranscriptionEngine& engine, const std::filesystem::path& program,
    const std::optional<std::filesystem::path>& ffmpeg, bool no_gpu, const std::string& model_path,
    std::string& load_error) {
  auto process = co_await start_wirrel(program, ffmpeg, no_gpu, engine.spawn_options);
  if (!process) co_return std::unexpected(std::move(process.error()));
  auto loaded = co_await wirrel_load_model(**process, model_path);
  if (!loaded) {
    // Filled just when loading fails. A sidecar that did not start leaves it empty, and the caller
    // tells the two failures apart by that.
    load_error = loaded.error().to_string();
    kill_wirrel(**process);
    co_return fail(load_error);
  }
  co_return std::move(*process);
}

}  // namespace

TranscriptionEngine transcription_engine_new(std::string model_name, std::string model_path) {
  TranscriptionEngine engine;
  engine.model_name = std::move(model_name);
  // Copies of the handle point to this one state, so they use the same sidecar and locks. The
  // other functions use the pointer without a check, so a handle must be made here.
  engine.shared = std::make_shared<TranscriptionEngineShared>();
  engine.shared->model_path = std::move(model_path);
  return engine;
}

void record_gpu_attempt(const TranscriptionEngine& engine) {
  std::lock_guard lock(engine.shared->mu);
  // The steady clock is not moved by changes to the system time, so the measured interval stays
  // right.
  engine.shared->last_gpu_attempt = std::chrono::steady_clock::now();
}

std::optional<std::chrono::steady_clock::duration> time_since_gpu_attempt(const TranscriptionEngine& engine) {
  std::lock_guard lock(engine.shared->mu);
  if (!engine.shared->last_gpu_attempt) return std::nullopt;
  return std::chrono::steady_clock::now() - *engine.shared->last_gpu_attempt;
}

// The handle is taken by value: the coroutine keeps its own copy, and with it the shared state,
// while it is suspended.
asio::awaitable<Result<>> whisper_ensure_engine_ready(TranscriptionEngine engine) {
  {
    // Held for this block and not during the download or load, which can take long. Two callers
    // may therefore both start a sidecar, and the later one to finish replaces the record.
    auto slot = co_await engine.shared->sidecar.write();
    if (*slot) {
      WirrelProcess& process = **slot;
      if (wirrel_process_is_alive(process)) {
        const bool cpu_only = load_switches().cpu_only;
        const auto elapsed = time_since_gpu_attempt(engine);
        // The cast drops fractions: with the interval of 600, 599.9 s counts as 599 and is not
        // due, 600 s is due. If no attempt was recorded, the retry is due at once.
        const bool retry_not_due =
            elapsed && std::chrono::duration_cast<std::chrono::seconds>(*elapsed) < engine.gpu_retry_interval;
        // A live process stays when the settings want the CPU, when it was started with the GPU
        // allowed, or when the retry is not due yet.
        if (cpu_only || !process.no_gpu || retry_not_due) {
          TV_INFO(kLog, "Wirrel process already initialized and alive");
          co_return Result<>{};
        }
        // Tried without waiting, because the slot lock is held here. The permit lives to the end
        // of the enclosing block, so a transcription that needs it cannot begin while the process
        // is stopped and removed.
        auto permit = engine.shared->transcription_permit.try_write();
        if (!permit) {
          TV_DEBUG(
              kLog,
              "Wirrel is running on the CPU without the GPU but a transcription is in flight; the GPU is "
              "tried again after it");
          co_return Result<>{};
        }
        TV_WARN(
            kLog,
            "Wirrel is running on the CPU without the GPU (last GPU attempt: {}); restarting it to try the "
            "GPU again",
            since_text(elapsed));
        // process refers into the record that reset destroys, so the kill must come first and
        // process must not be used afterwards.
        kill_wirrel(process);
        slot->reset();
      } else {
        TV_WARN(kLog, "Wirrel process was initialized but is no longer alive, reinitializing...");
        slot->reset();
      }
    }
  }

  if (model_missing(engine)) {
    std::string stored;
    {
      // The path is copied in a short scope of its own so that the mutex is released before the
      // co_await below; a suspended coroutine would keep it locked.
      std::lock_guard lock(engine.shared->mu);
      stored = engine.shared->model_path;
    }
    TV_INFO(kLog, "Whisper model not found at: {}, attempting auto-download...", stored);
    auto fetched = co_await download_whisper_model_if_needed(engine.model_name);
    if (!fetched) co_return std::unexpected(std::move(fetched.error()));
    {
      std::lock_guard lock(engine.shared->mu);
      engine.shared->model_path = fetched->string();
    }
    TV_INFO(kLog, "Model {} ready at: {}", engine.model_name, fetched->string());
  }
  std::string model_path;
  {
    std::lock_guard lock(engine.shared->mu);
    model_path = engine.shared->model_path;
  }

  auto program = engine.find_program ? engine.find_program() : find_wirrel_binary();
  if (!program) co_return std::unexpected(std::move(program.error()));
  TV_INFO(kLog, "Using wirrel binary at: {}", program->string());
  std::optional<std::filesystem::path> ffmpeg;
  // A missing ffmpeg is no error here: the sidecar is started with an empty option.
  if (auto found = utils::ffmpeg_binary_path()) ffmpeg = std::filesystem::path(*found);

  // Read again, since the settings may have changed while a model was being downloaded.
  const Switches switches = load_switches();
  std::unique_ptr<WirrelProcess> process;
  std::string load_error;
  // Tested before gpu_only, so the CPU wins when both switches are on. There is no second attempt
  // in this branch.
  if (switches.cpu_only) {
    TV_INFO(kLog, "CPU-only transcription enabled; skipping GPU attempt");
    auto started = co_await start_wirrel(*program, ffmpeg, true, engine.spawn_options);
    if (!started) co_return std::unexpected(std::move(started.error()));
    process = std::move(*started);
    if (auto loaded = co_await wirrel_load_model(*process, model_path); !loaded)
      co_return fail(loaded.error().flattened("Failed to load model in CPU-only mode"));
    TV_INFO(kLog, "Wirrel model loaded successfully (CPU-only by config)");
  } else {
    // Recorded before the start, so a failed attempt counts as well. After a fall back to the CPU,
    // the retry interval runs from this moment.
    record_gpu_attempt(engine);
    auto started = co_await start_wirrel(*program, ffmpeg, false, engine.spawn_options);
    if (!started) co_return std::unexpected(std::move(started.error()));
    process = std::move(*started);
    if (auto loaded = co_await wirrel_load_model(*process, model_path); loaded) {
      // This build's engine has no GPU backend: the model runs on the processor either way.
      TV_INFO(kLog,
              "Wirrel model loaded successfully (on the CPU: this build of the engine has no GPU backend)");
    } else {
      const std::string first = loaded.error().to_string();
      // The failed sidecar is stopped and dropped before another one starts, so this call does not
      // run two at once.
      kill_wirrel(*process);
      process.reset();
      if (switches.gpu_only)
        co_return fail(
            fmt::format("GPU-only transcription is enabled but wirrel failed to load the model with GPU: "
                        "{}. Disable 'GPU-only transcription' in Settings to allow CPU fallback.",
                        first));
      TV_WARN(kLog, "Failed to load model with GPU: {}. Retrying without GPU...", first);
      auto again = co_await start_and_load(engine, *program, ffmpeg, true, model_path, load_error);
      if (!again) {
        // Empty means that the second sidecar did not even start, and its own error is passed on
        // unchanged.
        if (load_error.empty()) co_return std::unexpected(std::move(again.error()));
        co_return fail(fmt::format("Failed to load model even without GPU: {}", load_error));
      }
      process = std::move(*again);
      TV_INFO(kLog, "Wirrel model loaded successfully without GPU (CPU-only fallback)");
    }
  }

  auto slot = co_await engine.shared->sidecar.write();
  *slot = std::move(process);  // a record another caller stored meanwhile is dropped, stopping it
  co_return Result<>{};
}

asio::awaitable<bool> whisper_engine_is_running(TranscriptionEngine engine) {
  // Waits while another caller holds the slot. A dead process gives false but stays stored until
  // ensure-ready or a reset removes it.
  auto slot = co_await engine.shared->sidecar.write();
  co_return *slot&& wirrel_process_is_alive(**slot);
}

void whisper_engine_reset(const TranscriptionEngine& engine) {
  utils::Runtime* rt = utils::Runtime::current();
  // Without a current runtime there is nothing to run the task on, and the slot stays as it is.
  if (!rt) return;
  // The task owns a copy of the shared pointer, so the state outlives the handle if need be. The
  // call returns without waiting, so the old sidecar may still be stored for a moment.
  asio::co_spawn(
      rt->io(),
      [shared = engine.shared]() -> asio::awaitable<void> {
        auto slot = co_await shared->sidecar.write();
        if (*slot) {
          TV_INFO(kLog, "Resetting Wirrel process (killing for fresh recreation)");
          slot->reset();
        }
      },
      asio::detached);
}

std::optional<bool> try_engine_no_gpu(const TranscriptionEngine& engine) {
  auto seen = engine.shared->sidecar.try_with(
      [](const std::unique_ptr<WirrelProcess>& process) -> std::optional<bool> {
        if (!process) return std::nullopt;
        return process->no_gpu;
      });
  // The outer optional is empty when the lock is taken, the inner one when no sidecar is stored;
  // both come out as none.
  return seen ? *seen : std::nullopt;
}

}  // namespace tavrin::integrations::transcription
