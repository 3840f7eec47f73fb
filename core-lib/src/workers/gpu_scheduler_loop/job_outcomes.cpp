#include "workers/gpu_scheduler_loop/job_outcomes.h"

#include <array>
#include <span>

#include "workers/vlm_engine_errors.h"

namespace tavrin::workers {
namespace {

bool contains_any(std::string_view text, std::span<const std::string_view> words) {
  for (auto word : words)
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

}  // namespace

GpuJobOutcome caption_error_outcome(const Error& error) {
  static constexpr std::array<std::string_view, 8> kPassing = {
      "still downloading",   "no longer pending",     "locked",
      "Failed to POST to SwiftLM", "SwiftLM API error", "Failed to fetch image",
      "Failed to fetch high-res",  "Asset not found"};
  std::string reason = error.outermost();
  if (is_engine_unavailable_error(reason) || contains_any(reason, kPassing))
    return GpuJobOutcome::skipped(std::move(reason));
  return GpuJobOutcome::failed(std::move(reason));
}

TriageErrorOutcome triage_error_outcome(const Error& error) {
  static constexpr std::array<std::string_view, 2> kUnreachable = {"Failed to send request", "connection"};
  std::string reason = error.to_string();
  if (contains_any(reason, kUnreachable)) return {GpuJobOutcome::skipped(std::move(reason)), false};
  return {GpuJobOutcome::failed(std::move(reason)), true};
}

SpeechErrorStatus speech_error_status(std::string_view debug_text) {
  if (debug_text.find("Preempted") != std::string_view::npos) return {"pending", "pending", "preempted"};
  if (debug_text.find("Stalled") != std::string_view::npos) return {"pending", "pending", "stalled"};
  if (debug_text.find("NotApplicable") != std::string_view::npos) return {"done", "not_applicable", "not_applicable"};
  return {"failed", "failed", "failed"};
}

GpuJobOutcome speech_error_outcome(const std::string& debug_text) {
  static constexpr std::array<std::string_view, 4> kPassing = {"Preempted", "Stalled", "no longer pending", "locked"};
  if (contains_any(debug_text, kPassing)) return GpuJobOutcome::skipped(debug_text);
  return GpuJobOutcome::failed(debug_text);
}

}  // namespace tavrin::workers
