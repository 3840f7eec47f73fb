/*
 * Turns the error kinds of caption, triage and speech jobs into job outcomes, and for speech also
 * into the statuses to publish. Kinds without a case of their own end as failed.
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
    // A refused connection lands here too, so a caption job fails where the same kind makes a
    // triage job skipped.
    default:
      return GpuJobOutcome::failed(std::move(reason));
  }
}

TriageErrorOutcome triage_error_outcome(const Error& error) {
  std::string reason = error.to_string();
  if (is_connection_failure(error)) return {GpuJobOutcome::skipped(std::move(reason)), false};
  return {GpuJobOutcome::failed(std::move(reason)), true};
}

SpeechErrorStatus speech_error_status(const Error& failure) {
  switch (failure.kind()) {
    case ErrorKind::cancelled:
      return {"pending", "pending", "preempted"};
    case ErrorKind::unavailable:
      return {"pending", "pending", "stalled"};
    // Published as done and not applicable, yet speech_error_outcome counts the same error as
    // failed.
    case ErrorKind::invalid_input:
      return {"done", "not_applicable", "not_applicable"};
    default:
      return {"failed", "failed", "failed"};
  }
}

GpuJobOutcome speech_error_outcome(const Error& failure) {
  std::string reason = integrations::transcription::transcribe_failure_log_text(failure);
  if (failure.is(ErrorKind::cancelled) || failure.is(ErrorKind::unavailable))
    return GpuJobOutcome::skipped(std::move(reason));
  return GpuJobOutcome::failed(std::move(reason));
}

}  // namespace tavrin::workers
