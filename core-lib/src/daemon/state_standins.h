// Stand-ins for records and handles that DaemonState holds but other modules own (speech
// service, sidecars, Voice Memos capture). The handles are only declared here; the record
// carries the fields its module describes. Each moves to its own module when that module is
// built.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tavrin::integrations::transcription {
struct TranscriptionEngine;  // integrations/transcription/whisper.h
}
namespace tavrin::integrations::ollama {
class OllamaSidecar;  // integrations/ollama/sidecar.h
}
namespace tavrin::integrations::swiftlm {
class SwiftlmSidecar;  // integrations/swiftlm/sidecar.h
}

namespace tavrin::daemon {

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
