// How a finished GPU job's error becomes its outcome: "skipped" when nothing was wrong with the
// asset or the job may simply be tried later, "failed" otherwise. The tests read fixed phrases
// of the error texts, which the job steps and the engines' clients make.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "workers/gpu_scheduler_completion.h"

namespace tavrin::workers {

// A caption error: the reason is its outermost message alone. Skipped when the engine is not
// there at all, or the message tells of a passing state or of the asset's own state.
GpuJobOutcome caption_error_outcome(const Error& error);

struct TriageErrorOutcome {
  GpuJobOutcome outcome;
  bool reindex = true;  // false when the model server could not be reached
};
// A triage error: the reason is its whole chain. Skipped, without touching the index, when the
// model server could not be reached.
TriageErrorOutcome triage_error_outcome(const Error& error);

// The statuses published for a speech job that ended with the worker's error, chosen by the
// first marker word its debug text holds.
struct SpeechErrorStatus {
  std::string_view status;
  std::string_view audio_status;
  std::string_view detail;
};
SpeechErrorStatus speech_error_status(std::string_view debug_text);
// Skipped when the debug text tells of a preempted or stalled run, or of a note that is no
// longer pending or is locked; the reason is the whole debug text.
GpuJobOutcome speech_error_outcome(const std::string& debug_text);

}  // namespace tavrin::workers
