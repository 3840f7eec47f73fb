// Stand-ins for what /status and /health read from subsystems not built yet: the GPU
// scheduler's queue count and the speech engine's device. Each answers the value the report gives when that
// subsystem has nothing to say; each moves to its subsystem when that is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "daemon/state_standins.h"
#include "daemon/status/whisper_backend.h"
#include "services/vault/sync_status_record.h"

namespace tavrin::daemon::standin {

// Entries in the scheduler's queue, all kinds together.
inline std::uint64_t gpu_scheduler_pending_items(const workers::GpuSchedulerHandle&) { return 0; }

enum class EngineDevice { cpu, gpu };

// Where the speech engine runs, tried without waiting for its lock: none while another task
// holds the lock or when no model is loaded.
inline std::optional<EngineDevice> try_transcription_engine_device(const integrations::TranscriptionService&) {
  return std::nullopt;
}

}  // namespace tavrin::daemon::standin
