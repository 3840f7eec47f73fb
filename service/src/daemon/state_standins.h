// Declarations of the handles that DaemonState holds but other modules own (speech service,
// sidecars, the follow-up consents); the header named beside each defines it.
#pragma once

namespace tavrin::integrations::transcription {
struct TranscriptionEngine;  // integrations/transcription/whisper.h
}
namespace tavrin::integrations::ollama {
class OllamaSidecar;  // integrations/ollama/sidecar.h
}
namespace tavrin::integrations::swiftlm {
class SwiftlmSidecar;  // integrations/other_editions/swiftlm/sidecar.h
}
namespace tavrin::daemon::support {
class FollowUpApprovals;  // daemon/support/follow_up_approvals.h
}
