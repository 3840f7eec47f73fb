/*
 * Turns job errors into outcomes for GPU jobs, keeping the error's text as the reason. Speech
 * failures are mapped twice, and a preempted or stalled one must stay pending in the status and
 * skipped in the outcome.
 */
#include "workers/gpu_scheduler_loop/job_outcomes.h"

namespace tavrin::workers {

GpuJobOutcome caption_error_outcome(const Error& error) {
  std::string reason = error.outermost();
  switch (error.kind()) {
    case ErrorKind::unavailable:
    case ErrorKind::busy:
    case ErrorKind::superseded:
      return GpuJobOutcome::skipped(std::move(reason));
    case ErrorKind::server_error:
      return GpuJobOutcome::engine_failed(std::move(reason));
    // Kinds not listed above count as a failure of the job itself, not of the engine.
    default:
      return GpuJobOutcome::failed(std::move(reason));
  }
}

TriageErrorOutcome triage_error_outcome(const Error& error) {
  std::string reason = error.to_string();
  // Only a connection failure is skipped, and the flag is false just for that case.
  if (is_connection_failure(error)) return {GpuJobOutcome::skipped(std::move(reason)), false};
  return {GpuJobOutcome::failed(std::move(reason)), true};
}

SpeechErrorStatus speech_error_status(const integrations::transcription::TranscribeFailure& failure) {
  using Kind = integrations::transcription::TranscribeFailure::Kind;
  switch (failure.kind) {
    case Kind::Preempted:
      return {"pending", "pending", "preempted"};
    case Kind::Stalled:
      return {"pending", "pending", "stalled"};
    case Kind::NotApplicable:
      return {"done", "not_applicable", "not_applicable"};
    // Named without a default, so the compiler can warn when a new kind is left out.
    case Kind::Timeout:
    case Kind::Failed:
      break;
  }
  return {"failed", "failed", "failed"};
}

GpuJobOutcome speech_error_outcome(const integrations::transcription::TranscribeFailure& failure) {
  using Kind = integrations::transcription::TranscribeFailure::Kind;
  std::string reason = failure.to_string();
  if (failure.kind == Kind::Preempted || failure.kind == Kind::Stalled)
    return GpuJobOutcome::skipped(std::move(reason));
  return GpuJobOutcome::failed(std::move(reason));
}

}  // namespace tavrin::workers
