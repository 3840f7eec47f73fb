// Stand-in for what /status and /health read from a subsystem not built yet: the speech
// engine's device. It answers the value the report gives when that subsystem has nothing to
// say, and moves to its subsystem when that is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "daemon/state_standins.h"
#include "daemon/status/whisper_backend.h"
#include "services/vault/sync_status_record.h"

namespace tavrin::daemon::standin {

enum class EngineDevice { cpu, gpu };

// Where the speech engine runs, tried without waiting for its lock: none while another task
// holds the lock or when no model is loaded.
inline std::optional<EngineDevice> try_transcription_engine_device(const integrations::TranscriptionService&) {
  return std::nullopt;
}

}  // namespace tavrin::daemon::standin
