// The worker manager: the one place that knows which background worker names exist and what
// each starts. It decides nothing about whether a worker should run (the service's start-up
// does, from the feature switches) and keeps no state: asking twice for a name starts two tasks.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "utils/async/notify.h"
#include "utils/async/rw_lock.h"
#include "workers/worker_task.h"

namespace tavrin::services {
struct RegistryIndex;
}

namespace tavrin::workers {

// Publishes one event on the service's bus; never fails towards the caller.
using WorkerEventFn = std::function<void(std::string_view name, const nlohmann::json& payload)>;
// The same for a payload whose keys are published in the order given.
using WorkerOrderedEventFn =
    std::function<void(std::string_view name, const nlohmann::ordered_json& payload)>;
using RegistryIndexSlotHandle = std::shared_ptr<utils::AsyncSlot<std::shared_ptr<services::RegistryIndex>>>;

// What every worker may be given. The caller builds it once and passes copies; each started
// task keeps the parts of its row alive for as long as it runs.
struct WorkerContext {
  std::filesystem::path registry_dir;  // the asset notes
  std::filesystem::path notes_dir;     // rollups, time logs, the Obsidian plug-in settings
  std::filesystem::path vault_dir;     // the configured vault path: the git work tree
  std::string claude_program;          // empty when the agent program was not found
  WorkerEventFn emit;
  WorkerOrderedEventFn emit_ordered;
  RegistryIndexSlotHandle registry_index;           // empty until the index is open; workers cope
  std::shared_ptr<utils::AsyncNotify> speech_work;  // new audio or video to transcribe
  std::shared_ptr<std::atomic<bool>> transcription_active;
};

enum class WorkerAvailability {
  starts,           // the name starts its worker
  not_on_platform,  // a known name that starts nothing here
  not_built,        // a known name whose worker this build does not have yet
  unknown,          // not a worker name
};

// Names compare byte for byte: no case folding, no trimming.
WorkerAvailability worker_availability(std::string_view name);

// Starts the named worker on the runtime of the calling thread (which must be a runtime worker)
// and returns its handle without waiting for it; nothing for a name that starts nothing. An
// unknown name logs "Unknown worker name: <name>" at error level. Never fails.
std::optional<WorkerHandle> start_worker_by_name(std::string_view name, const WorkerContext& context);

}  // namespace tavrin::workers
