// What the dispatch loop does after every GPU job: it feeds the caption circuit breaker (which
// pauses automatic captioning after a run of fatal vision-backend failures), then records the
// job as a GpuCompletion in the service's shared state, counts it and announces it with
// "gpu-scheduler-completed". Nothing here fails.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "codec/describe.h"
#include "utils/async/rw_lock.h"
#include "workers/gpu_scheduler.h"

namespace tavrin::workers {

// How a job ended. Skipped: nothing was wrong with the asset, or it may be tried again later.
struct GpuJobOutcome {
  enum class Kind { completed, skipped, failed } kind = Kind::completed;
  std::string reason;         // empty for completed
  bool engine_fault = false;  // failed because the engine itself broke: feeds the caption circuit breaker

  static GpuJobOutcome completed() { return {}; }
  static GpuJobOutcome skipped(std::string why) { return {Kind::skipped, std::move(why)}; }
  static GpuJobOutcome failed(std::string why) { return {Kind::failed, std::move(why)}; }
  static GpuJobOutcome engine_failed(std::string why) { return {Kind::failed, std::move(why), true}; }
};
// "success", "skipped", "failed".
std::string_view gpu_job_outcome_text(GpuJobOutcome::Kind kind);

// One finished job; fields in their JSON key order, absent ones written as null.
struct GpuCompletion {
  std::string work_type;
  std::string model_name;
  std::string asset_path;     // invalid UTF-8 replaced
  std::string completed_at;   // UTC, "+00:00", the fewest fraction digits
  std::uint64_t wall_ms = 0;  // from enqueued_at, waiting included
  std::string outcome;
  std::optional<std::string> reason;      // none for "success"
  std::optional<std::string> preview;     // "success" only
  std::optional<std::string> photo_uuid;  // "success" only
  std::optional<std::string> media_type;  // "success" only
};
template <class V>
void describe(V& v, GpuCompletion& r) {
  v.record("GpuCompletion");
  v(codec::field("work_type", r.work_type));
  v(codec::field("model_name", r.model_name));
  v(codec::field("asset_path", r.asset_path));
  v(codec::field("completed_at", r.completed_at));
  v(codec::field("wall_ms", r.wall_ms));
  v(codec::field("outcome", r.outcome));
  v(codec::field("reason", r.reason));
  v(codec::field("preview", r.preview));
  v(codec::field("photo_uuid", r.photo_uuid));
  v(codec::field("media_type", r.media_type));
}

inline constexpr std::size_t kRecentGpuCompletions = 30;
inline constexpr std::uint32_t kVlmCircuitThreshold = 5;

// The parts of the service's shared state that this step writes; they outlive the step.
struct GpuCompletionSink {
  utils::AsyncShared<std::vector<GpuCompletion>>& recent;  // newest first, at most 30
  std::atomic<std::uint64_t>& session_success;
  std::atomic<std::uint64_t>& session_skipped;
  std::atomic<std::uint64_t>& session_failed;
  std::atomic<bool>& vlm_circuit_open;
  utils::AsyncShared<std::optional<std::string>>& vlm_circuit_reason;
};

// Puts `completion` at the front of the recent list and keeps the newest 30.
void push_recent_completion(std::vector<GpuCompletion>& recent, GpuCompletion completion);

// Publishes one event on the service's bus; never fails towards the caller.
using GpuEventFn = std::function<void(std::string_view name, const nlohmann::json& payload)>;

// The completion step, run by the dispatch loop after gpu_scheduler_finish_current. The loop
// keeps `fatal_streak` (the breaker's count of consecutive fatal caption failures, 0 at start)
// across jobs. Without a sink only the count changes: no record, counter, event or trip.
boost::asio::awaitable<void> complete_gpu_job(const GpuWorkItem& item, const GpuJobOutcome& outcome,
                                              const GpuEventFn& emit, GpuCompletionSink* sink,
                                              std::uint32_t& fatal_streak);

// `text` when it has at most `max_bytes` bytes; else its longest prefix of whole characters
// within `max_bytes`, followed by "…".
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_bytes);

// The words of `text` (split at Unicode white space) joined by single blanks; past 160
// characters the first 160 followed by "…".
std::string completion_preview(std::string_view text);

}  // namespace tavrin::workers
