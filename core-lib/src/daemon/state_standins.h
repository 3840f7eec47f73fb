// Stand-ins for records and handles that DaemonState holds but other modules own (GPU
// scheduler, speech service, sidecars, Voice Memos capture). The handles are
// only declared here; the two records carry the fields those modules describe. Each moves to
// its own module when that module is built.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tavrin::workers {
class GpuSchedulerHandle;
}
namespace tavrin::integrations {
class TranscriptionService;
}  // namespace tavrin::integrations
namespace tavrin::integrations::ollama {
class OllamaSidecar;  // integrations/ollama/sidecar.h
}
namespace tavrin::integrations::swiftlm {
class SwiftlmSidecar;  // integrations/swiftlm/sidecar.h
}

namespace tavrin::daemon {

// One finished GPU job, newest first in DaemonState::recent_gpu_completions.
struct GpuCompletion {
  std::string work_type;
  std::string model_name;
  std::string asset_path;
  std::string completed_at;
  std::uint64_t wall_ms = 0;
  std::string outcome;
  std::optional<std::string> reason;
  std::optional<std::string> preview;
  std::optional<std::string> photo_uuid;
  std::optional<std::string> media_type;
};

// The Voice Memos live-capture state, as the recording routes and the live watcher share it.
struct VoiceMemoCaptureState {
  std::string capture_dir;
  std::optional<std::string> current_recording;
  std::optional<std::string> snapshot_file;
  double processed_secs = 0.0;
  double chunk_secs = 5.0;
  double third_duration = 1.0;
  std::shared_ptr<std::atomic<bool>> recording_active = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tavrin::daemon
