// What /status and /health read of the speech engine: the device its sidecar runs on, read
// without waiting for the engine lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "daemon/state_standins.h"
#include "daemon/status/whisper_backend.h"
#include "integrations/transcription/whisper.h"
#include "services/vault/sync_status_record.h"

namespace tavrin::daemon::standin {

enum class EngineDevice { cpu, gpu };

// Where the speech engine runs, tried without waiting for its lock: none while another task
// holds the lock or when no model is loaded.
inline std::optional<EngineDevice> try_transcription_engine_device(
    const integrations::transcription::TranscriptionEngine& engine) {
  auto no_gpu = integrations::transcription::try_engine_no_gpu(engine);
  if (!no_gpu) return std::nullopt;
  return *no_gpu ? EngineDevice::cpu : EngineDevice::gpu;
}

}  // namespace tavrin::daemon::standin
