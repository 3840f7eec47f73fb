// How a finished GPU job's error becomes its outcome: "skipped" when nothing was wrong with the
// asset or the job may simply be tried later, "failed" otherwise. They read the kind the job
// steps and the engines' clients give their errors, never the wording.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "integrations/transcription/wirrel_failure.h"
#include "workers/gpu_scheduler_completion.h"

namespace tavrin::workers {

// A caption error: the reason is its outermost message alone. Skipped when the engine or the
// image is not ready (unavailable), the note is held (busy) or no longer pending (superseded);
// a failure of the engine itself (server_error) feeds the circuit breaker; the rest fail.
GpuJobOutcome caption_error_outcome(const Error& error);

struct TriageErrorOutcome {
  GpuJobOutcome outcome;
  bool reindex = true;  // false when the model server could not be reached
};
// A triage error: the reason is its whole chain. Skipped, without touching the index, when the
// exchange with the model server never completed.
TriageErrorOutcome triage_error_outcome(const Error& error);

// The statuses published for a speech job that ended with the worker's error, by its kind.
struct SpeechErrorStatus {
  std::string_view status;
  std::string_view audio_status;
  std::string_view detail;
};
// The error is a transcription's failure (wirrel_failure.h).
SpeechErrorStatus speech_error_status(const Error& failure);
// Skipped for a preempted or stalled run; the reason is the failure's log text.
GpuJobOutcome speech_error_outcome(const Error& failure);

}  // namespace tavrin::workers
