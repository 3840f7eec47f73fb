#include "daemon/run/background_workers.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <set>

#include "base/log.h"
#include "daemon/sidecars/ollama_on_demand.h"
#include "daemon/sidecars/ollama_startup.h"
#include "daemon/state.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/session_repository.h"
#include "integrations/agents/sweeper/session_sweeper.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/setup_answer_clip/setup_answer_clip.h"
#include "services/vault_layout/vault_structure.h"
#include "utils/async/blocking_bridge.h"
#include "utils/async/runtime.h"
#include "workers/gpu_scheduler_loop/dispatch_loop.h"
#include "workers/gpu_scheduler_loop/scanners.h"
#include "workers/resource_monitor.h"

namespace tavrin::daemon {
namespace {

constexpr std::string_view kLog = "tavrin::daemon::background_workers";
constexpr std::string_view kGpuScheduler = "gpu_scheduler";

using workers::WorkerAvailability;
using workers::WorkerContext;
using workers::WorkerHandle;

// The pieces of the service's state the GPU tasks read and write; the hooks keep it alive.
workers::GpuServiceHooks gpu_service_hooks(const std::shared_ptr<DaemonState>& state) {
  workers::GpuServiceHooks hooks;
  hooks.owner = state;
  hooks.heartbeat_secs = &state->heartbeat_secs;
  hooks.speech_engine = &state->transcription_service;
  hooks.vlm_circuit_open = &state->vlm_circuit_open;
  hooks.completions = std::make_shared<workers::GpuCompletionSink>(gpu_completion_sink(*state));
  DaemonState* raw = state.get();
  hooks.ensure_ollama = [raw]() -> boost::asio::awaitable<void> {
    auto start = ensure_ollama_on_demand(*raw);
    co_await std::move(start);
  };
  return hooks;
}

// The scanners, the dispatch loop and the status logger, all on the one queue.
workers::GpuSchedulerTasks service_gpu_tasks(const WorkerContext& context, std::shared_ptr<DaemonState> state,
                                             std::shared_ptr<workers::GpuScheduler> scheduler) {
  workers::GpuSchedulerTasks tasks;
  tasks.resume_answer_clips = [registry = context.registry_dir]() -> boost::asio::awaitable<void> {
    utils::run_blocking([&] { services::resume_answer_clip_links(registry); });
    co_return;
  };
  workers::GpuLoopInputs in;
  in.registry_dir = context.registry_dir;
  in.notes_dir = context.notes_dir;
  in.scheduler = scheduler;
  in.emit = context.emit;
  in.registry_index = context.registry_index;
  in.speech_busy = context.transcription_active;
  in.speech_work = context.speech_work;
  in.service = gpu_service_hooks(state);
  // A missing speech model is fetched on first use; the scanner runs again once it is there.
  in.steps.fetch_whisper_model = [wake = context.speech_work](const std::string& variant) {
    integrations::transcription::start_whisper_model_fetch(variant, [wake] {
      if (wake) wake->notify_one();
    });
    return integrations::transcription::whisper_model_fetch_state(variant);
  };
  tasks.vlm_scanner = [in] { return workers::run_vlm_scanner(in); };
  tasks.whisper_scanner = [in] { return workers::run_whisper_scanner(in); };
  tasks.triage_scanner = [in] { return workers::run_triage_scanner(in); };
  tasks.dispatch_loop = [in] { return workers::run_gpu_dispatch_loop(in); };
  tasks.status_reporter = [scheduler] { return workers::run_queue_status_logger(scheduler); };
  return tasks;
}

WorkerContext worker_context(const models::AppConfig& config, const std::filesystem::path& registry_dir,
                             const std::shared_ptr<DaemonState>& state) {
  WorkerContext c;
  c.registry_dir = registry_dir;
  c.notes_dir = models::app_config_notes_dir(config);
  // The folder that holds Registry and Notes: the data folder, or the vault itself in vault mode.
  c.vault_dir = models::app_config_vault_dir(config);
  c.emit = [emitter = state->emitter](std::string_view name, const nlohmann::json& payload) {
    if (emitter) emitter->emit(name, payload);
  };
  c.emit_ordered = [emitter = state->emitter](std::string_view name, const nlohmann::ordered_json& payload) {
    if (emitter) emitter->emit_ordered(name, payload);
  };
  c.registry_index = state->registry_index;
  // The speech wake-up of the recording routes; the media watcher and other workers that create
  // audio or video notes share it.
  c.speech_work = state->transcription_wakeup;
  c.transcription_active = state->transcription_active;
  return c;
}

boost::asio::awaitable<void> install_gpu_scheduler(std::shared_ptr<DaemonState> state,
                                                   std::shared_ptr<workers::GpuScheduler> scheduler) {
  co_await state->gpu_scheduler.set(std::move(scheduler));
}

// The GPU scheduler is the start-up's own; every other name goes to the worker manager.
std::optional<WorkerHandle> start_worker(std::string_view name, const WorkerContext& context,
                                         const std::shared_ptr<DaemonState>& state,
                                         const BackgroundWorkerSetup& setup, boost::asio::io_context& io) {
  if (name != kGpuScheduler) return setup.start_named(name, context);
  auto scheduler = workers::gpu_scheduler_new();
  boost::asio::co_spawn(io, install_gpu_scheduler(state, scheduler), boost::asio::detached);
  auto tasks = setup.gpu_tasks ? setup.gpu_tasks(context, state, scheduler) : workers::GpuSchedulerTasks{};
  return workers::spawn_worker_task(io, workers::run_gpu_scheduler(std::move(tasks)));
}

std::string unavailable_line(std::string_view name, WorkerAvailability availability) {
  if (availability == WorkerAvailability::not_built)
    return fmt::format("  [worker] {} — not available in this build yet\n", name);
  return fmt::format("  [worker] {} — not available on this platform\n", name);
}

void append_worker_name(DaemonState& state, std::string name) {
  std::lock_guard lock(state.worker_names_mu);
  state.worker_names.push_back(std::move(name));
}

struct WatcherInputs {
  boost::asio::io_context* io;
  WorkerContext context;
  std::shared_ptr<DaemonState> state;
  BackgroundWorkerSetup setup;
  std::set<std::string, std::less<>> tried;  // started or tried once; never tried again
};

// Starts the workers whose switch was turned on since; a switch turned off only takes effect
// at the next start.
boost::asio::awaitable<void> watch_enabled_workers(WatcherInputs in) {
  boost::asio::io_context& io = *in.io;
  boost::asio::steady_timer timer(io);
  std::vector<WorkerHandle> handles;
  std::set<std::string, std::less<>> reported_disabled;
  for (;;) {
    timer.expires_after(in.setup.watch_interval);
    co_await timer.async_wait(boost::asio::use_awaitable);
    if (in.state->shutting_down.load()) co_return;  // the handles go with the frame
    auto config = in.setup.load_config();
    if (!config) continue;
    for (const auto& entry : default_worker_list(models::effective_app_features(*config))) {
      const bool known = in.tried.contains(entry.name);
      if (entry.enabled && !known) {
        in.tried.emplace(entry.name);
        if (auto handle = start_worker(entry.name, in.context, in.state, in.setup, io)) {
          handles.push_back(std::move(*handle));
          in.setup.console(fmt::format("  [worker] {} — started (enabled after daemon start)\n", entry.name));
          append_worker_name(*in.state, std::string(entry.name));
        } else {
          in.setup.console(unavailable_line(entry.name, in.setup.availability(entry.name)));
        }
      } else if (!entry.enabled && known && !reported_disabled.contains(entry.name)) {
        reported_disabled.emplace(entry.name);
        in.setup.console(
            fmt::format("  [worker] {} — now disabled in config, but already running; it keeps going until "
                        "the next daemon "
                        "start\n",
                        entry.name));
      }
    }
  }
}

}  // namespace

std::array<WorkerListEntry, 16> default_worker_list(const models::AppFeatures& f) {
  return {{
      {"voice_watcher", f.capture_voice_memos},
      {"media_watcher", true},
      {"vault_sync", true},
      {"photo_watcher", f.capture_photos || f.capture_videos},
      {"gpu_scheduler", f.caption_photos || f.transcribe_audio},
      {"reconciler", true},
      {"geocoding_processor", f.capture_photos},
      {"metadata_enrichment_processor", f.capture_photos},
      {"time_logs_watcher", f.capture_time_logs},
      // Keeps the data files current when a log is edited outside the editor plug-in.
      {"time_logs_source_watcher", f.capture_time_logs},
      {"time_rollup_processor", f.time_reporting},
      {"dreamer_cron", f.claude_code},
      {"rollup_watcher", f.generate_rollups},
      {"rollup_processor", f.generate_rollups},
      {"questions_watcher", true},
      {"breadcrumb_processor", true},
  }};
}

BackgroundWorkerSetup default_background_worker_setup() {
  BackgroundWorkerSetup setup;
  setup.gpu_tasks = service_gpu_tasks;
  setup.resource_monitor = [] { return workers::run_resource_monitor(); };
  setup.load_config = [] { return utils::run_blocking([] { return services::load_app_config(); }); };
  return setup;
}

std::vector<WorkerHandle> start_background_workers(const models::AppConfig& config,
                                                   const std::filesystem::path& registry_dir,
                                                   const std::string&, std::shared_ptr<DaemonState> state,
                                                   const BackgroundWorkerSetup& setup) {
  utils::Runtime* runtime = utils::Runtime::current();
  if (!runtime) {
    TV_ERROR(kLog, "the background workers must be started on the service runtime");
    return {};
  }
  boost::asio::io_context& io = runtime->io();
  const models::AppFeatures features = models::effective_app_features(config);

  if (!config.tavrin_path.empty()) {
    const std::filesystem::path data(config.tavrin_path);
    auto scaffold = utils::run_blocking([&] {
      return services::ensure_vault_structure(data, features, services::vault_notes_is_symlink(data));
    });
    if (!scaffold) TV_WARN(kLog, "Folder scaffold failed: {}", scaffold.error().to_string());
  }

  // What rounds' takes told the person is kept with their records, so a restart keeps it.
  utils::run_blocking([] { integrations::agents::keep_round_take_notices(); });

  // The sweeper watches the agent sessions whatever the switches say; a service that cannot
  // watch them must not start rounds it could never reap.
  if (auto sweeper = integrations::agents::start_session_sweeper(); !sweeper) {
    // A stop that came while the service was starting has already stopped the agents' threads,
    // so the sweeper cannot start: nothing more starts, and the stop ends the process with its code.
    if (state && state->shutting_down.load()) return {};
    TV_ERROR(kLog, "{}", sweeper.error().to_string());
    std::fflush(nullptr);
    std::_Exit(1);
  }

  // The agent program: the configured engine's, looked up once for the workers' run.
  const std::string agent_program =
      utils::run_blocking([] { return integrations::agents::find_agent_cli_binary(); }).value_or("");

  start_ollama_sidecar_for_workers(config, state, setup.ollama, setup.console);

  WorkerContext context = worker_context(config, registry_dir, state);
  context.claude_program = agent_program;
  std::vector<WorkerHandle> handles;
  std::vector<std::string> started;
  std::set<std::string, std::less<>> tried;
  for (const auto& entry : default_worker_list(features)) {
    if (!entry.enabled) {
      setup.console(fmt::format("  [worker] {} — disabled\n", entry.name));
      continue;
    }
    if (auto handle = start_worker(entry.name, context, state, setup, io)) {
      handles.push_back(std::move(*handle));
      started.emplace_back(entry.name);
      tried.emplace(entry.name);
      setup.console(fmt::format("  [worker] {} — started\n", entry.name));
    } else {
      setup.console(unavailable_line(entry.name, setup.availability(entry.name)));
    }
  }

  if (setup.resource_monitor) {
    handles.push_back(workers::spawn_worker_task(io, setup.resource_monitor()));
    started.emplace_back("resource_monitor");
    tried.emplace("resource_monitor");
    setup.console("  [worker] resource_monitor — started\n");
  }

  set_worker_names(*state, started);
  state->workers_running.store(true);
  if (state->emitter) state->emitter->emit("daemon-workers-starting", nlohmann::json::object());

  boost::asio::co_spawn(io,
                        watch_enabled_workers(WatcherInputs{&io, context, state, setup, std::move(tried)}),
                        boost::asio::detached);
  return handles;
}

}  // namespace tavrin::daemon
