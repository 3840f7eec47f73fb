// The start of everything that runs beside the HTTP server once the service may work on the
// vault: the vault's folder scaffold, the local vision-model server when something will use it,
// the named background workers that the feature switches enable, the GPU scheduler and the
// resource monitor; and a watcher that starts, every 5 seconds, the workers whose switch has
// been turned on since. Each step says its outcome in one console line ("  [worker] {} — ...").
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "daemon/sidecars/ollama_on_demand.h"
#include "models/app_config.h"
#include "utils/console.h"
#include "workers/gpu_scheduler.h"
#include "workers/gpu_scheduler_run.h"
#include "workers/manager.h"

namespace tavrin::daemon {

struct DaemonState;

struct WorkerListEntry {
  std::string_view name;
  bool enabled = false;
};

// The sixteen workers the start-up considers, in start order, each with its switch.
std::array<WorkerListEntry, 16> default_worker_list(const models::AppFeatures& features);

// What the start uses from outside; every member has the service's own default.
struct BackgroundWorkerSetup {
  OllamaOnDemandSetup ollama = default_ollama_on_demand_setup();
  utils::ConsoleWrite console = utils::stderr_console();
  std::function<std::optional<workers::WorkerHandle>(std::string_view, const workers::WorkerContext&)>
      start_named = workers::start_worker_by_name;
  std::function<workers::WorkerAvailability(std::string_view)> availability = workers::worker_availability;
  // The GPU scheduler's tasks for one scheduler.
  std::function<workers::GpuSchedulerTasks(const workers::WorkerContext&, std::shared_ptr<DaemonState>,
                                           std::shared_ptr<workers::GpuScheduler>)>
      gpu_tasks;
  std::function<boost::asio::awaitable<void>()> resource_monitor;
  // The watcher's configuration reading and its period.
  std::function<Result<models::AppConfig>()> load_config;
  std::chrono::milliseconds watch_interval{std::chrono::seconds(5)};
};
BackgroundWorkerSetup default_background_worker_setup();

// Called once per run on a runtime worker, after the index is in place. Returns the handles of
// the started workers in list order, then the resource monitor's. Fills the state's worker
// names, sets workers_running and publishes "daemon-workers-starting".
std::vector<workers::WorkerHandle> start_background_workers(
    const models::AppConfig& config, const std::filesystem::path& registry_dir, const std::string& identity,
    std::shared_ptr<DaemonState> state,
    const BackgroundWorkerSetup& setup = default_background_worker_setup());

}  // namespace tavrin::daemon
